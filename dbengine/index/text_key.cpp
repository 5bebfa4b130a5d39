#include "dbengine/index/text_key.h"

#include <algorithm>
#include <span>
#include <vector>

#include "dbengine/index/text_code_tables.h"

namespace tabfix::jet {
namespace {

constexpr size_t kMaxKeyChars = 255;
constexpr uint8_t kEndText = 0x01;
constexpr uint8_t kEndValue = 0x00;
constexpr uint8_t kExtraFiller = 0x02;  // extra byte of a character without accent
constexpr uint8_t kUnprintableMark = 0x06;
constexpr uint8_t kCrazyDroppedFlag = 0x03;
constexpr uint8_t kCrazyByteStart = 0x80;
constexpr uint8_t kCrazySuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kCrazyBeforeUnprintable = 0xFF;

// The run of every code unit of a table, listed once on first use (128 KiB)
// instead of a binary search over the runs for each character.
template <const CodeTable& kTable>
const CodeRun& RunOf(char16_t unit) {
  static const std::vector<uint16_t> runs = [] {
    std::vector<uint16_t> index(0x10000);
    for (size_t run = 0; run < kTable.run_count; ++run) {
      const CodeRun& r = kTable.runs[run];
      std::fill_n(index.begin() + r.first, r.count, static_cast<uint16_t>(run));
    }
    return index;
  }();
  return kTable.runs[runs[unit]];
}

bool Covers(const CodeRun& run, char16_t unit) { return unit >= run.first && unit - run.first < run.count; }

// A sort order may give a few code units codes of their own.
template <const CodeTable& kTable>
const CodeRun& RunOf(char16_t unit, std::span<const CodeRun> own) {
  for (const CodeRun& run : own)
    if (Covers(run, unit)) return run;
  return RunOf<kTable>(unit);
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int length) {
  for (int k = length - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

void InvertFrom(std::vector<uint8_t>& out, size_t start) {
  for (size_t k = start; k < out.size(); ++k) out[k] = static_cast<uint8_t>(~out[k]);
}

// The trailing sections of a UTF-16 text key, built while the inline bytes are
// written. `inline_chars` counts the characters that wrote inline bytes, a
// ligature as the letters it stands for.
class TrailingSections {
 public:
  // Starts the next key, keeping the buffers' room.
  void Clear() {
    has_extra_ = false;
    extra_.clear();
    extra_chars_ = 0;
    unprintable_prefix_ = 0;
    unprintable_.clear();
    crazy_.clear();
  }

  void AddExtra(size_t inline_chars, const uint8_t* extra, size_t length, size_t letters) {
    FillExtra(inline_chars);
    extra_.insert(extra_.end(), extra, extra + length);
    extra_chars_ += letters;
  }

  // A modifier changes the extra byte before it instead of describing a character.
  void AddModifier(size_t inline_chars, uint8_t modifier) {
    FillExtra(inline_chars);
    if (extra_.empty()) {
      extra_.push_back(modifier);
      unprintable_prefix_ = 1;
    } else {
      extra_.back() = static_cast<uint8_t>(extra_.back() + modifier);
    }
  }

  void AddUnprintable(size_t inline_chars, uint8_t code) {
    size_t place =
        has_extra_ ? extra_.size() + (inline_chars - extra_chars_) - unprintable_prefix_ : inline_chars;
    AppendBigEndian(unprintable_, 0x8000 | static_cast<uint32_t>(7 + 4 * place), 2);
    unprintable_.push_back(kUnprintableMark);
    unprintable_.push_back(code);
  }

  void AddCrazyFlag(uint8_t flag) { crazy_.push_back(flag); }

  void WriteTo(std::vector<uint8_t>& out) {
    while (!extra_.empty() && extra_.back() <= kExtraFiller) extra_.pop_back();
    out.insert(out.end(), extra_.begin(), extra_.end());
    if (unprintable_.empty() && crazy_.empty()) return;
    out.push_back(kEndText);
    out.push_back(kEndText);
    if (!crazy_.empty()) {
      WriteCrazyFlags(out);
      if (!unprintable_.empty()) out.push_back(kCrazyBeforeUnprintable);
    }
    if (!unprintable_.empty()) {
      out.push_back(kEndText);
      out.insert(out.end(), unprintable_.begin(), unprintable_.end());
    }
  }

 private:
  void FillExtra(size_t inline_chars) {
    has_extra_ = true;
    for (; extra_chars_ < inline_chars; ++extra_chars_) extra_.push_back(kExtraFiller);
  }

  // Flags pack three to a byte, two bits each from bit 5 down; the suffix is
  // written even when every flag was dropped.
  void WriteCrazyFlags(std::vector<uint8_t>& out) {
    while (!crazy_.empty() && crazy_.back() == kCrazyDroppedFlag) crazy_.pop_back();
    for (size_t k = 0; k < crazy_.size(); k += 3) {
      uint8_t byte = kCrazyByteStart;
      for (size_t j = 0; j < 3 && k + j < crazy_.size(); ++j) {
        byte |= static_cast<uint8_t>(crazy_[k + j] << (2 * (2 - j)));
      }
      out.push_back(byte);
    }
    out.insert(out.end(), std::begin(kCrazySuffix), std::end(kCrazySuffix));
  }

  bool has_extra_ = false;
  std::vector<uint8_t> extra_;
  size_t extra_chars_ = 0;
  size_t unprintable_prefix_ = 0;
  std::vector<uint8_t> unprintable_;
  std::vector<uint8_t> crazy_;
};

template <typename Text>
Text KeyPart(Text text) {
  text = text.substr(0, kMaxKeyChars);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The characters a code unit counts for when accent and unprintable positions
// are recorded. Access counts ß as the two letters it expands to (Northwind's
// "NuNuCa Nuß-Nougat-Creme", 53 keys of warhammer_german_armybuilder.accdb),
// but as one right before a character with an extra byte (the key over
// U+0001-U+00FF in jackcess_testUnicodeCompV2003.mdb, "ßà").
template <const CodeTable& kTable>
size_t LettersOf(const CodeRun& run, char16_t unit, std::u16string_view rest, std::span<const CodeRun> own) {
  constexpr char16_t kSharpS = u'\u00DF';
  if (unit != kSharpS || rest.empty()) return run.letters;
  const CodeRun& next = RunOf<kTable>(rest.front(), own);
  const bool next_has_extra = next.extra_len > 0 && next.cls != CodeClass::kModifier;
  return next_has_extra ? 1 : run.letters;
}

// The algorithm every UTF-16 order shares; only the table differs, and the
// code units an order codes otherwise (`own`).
template <const CodeTable& kTable>
void AppendUtf16Text(std::u16string_view text, bool ascending, std::vector<uint8_t>& out,
                     std::vector<char16_t>* ignored, std::span<const CodeRun> own = {}) {
  const size_t start = out.size();
  // One per thread, reused: a section buffer allocated per key costs more
  // than the key's own bytes.
  thread_local TrailingSections sections;
  sections.Clear();
  size_t inline_chars = 0;
  const std::u16string_view part = KeyPart(text);
  for (size_t at = 0; at < part.size(); ++at) {
    const char16_t unit = part[at];
    const CodeRun& run = RunOf<kTable>(unit, own);
    const size_t before = inline_chars;
    switch (run.cls) {
      case CodeClass::kIgnored:
        if (ignored && unit != 0) ignored->push_back(unit);
        break;
      case CodeClass::kUnprintable:
        sections.AddUnprintable(before, static_cast<uint8_t>(run.inline_value + (unit - run.first)));
        break;
      case CodeClass::kModifier:
        sections.AddModifier(before, run.Extra(kTable.bytes)[0]);
        break;
      case CodeClass::kSimple:
      case CodeClass::kInternational:
      case CodeClass::kCrazy: {
        const int high = run.HighInlineLength();
        out.insert(out.end(), run.HighInline(kTable.bytes), run.HighInline(kTable.bytes) + high);
        AppendBigEndian(out, run.inline_value + (unit - run.first), run.inline_len - high);
        const size_t letters = LettersOf<kTable>(run, unit, part.substr(at + 1), own);
        inline_chars += letters;
        if (run.extra_len > 0) sections.AddExtra(before, run.Extra(kTable.bytes), run.extra_len, letters);
        if (run.cls == CodeClass::kCrazy) sections.AddCrazyFlag(run.crazy_flag);
        break;
      }
    }
  }
  out.push_back(kEndText);
  sections.WriteTo(out);
  out.push_back(kEndValue);
  if (!ascending) {
    InvertFrom(out, start);
    out.push_back(kEndValue);
  }
}

// The code units of every text the corpus's indexes in the order hold, whose
// keys are all General legacy's (Turkish: once 'I' has its own code).
struct PartlyKnownOrder {
  uint16_t collation;
  std::u16string_view legacy_units;
  std::span<const CodeRun> own_runs;
};

// Turkish 'I', the capital of the dotless i: 58 06, between the codes of H and i.
constexpr CodeRun kTurkishRuns[] = {{.inline_value = 0x5806, .first = u'I', .count = 1, .bytes_at = 0,
                                     .cls = CodeClass::kSimple, .extra_len = 0, .crazy_flag = 0,
                                     .inline_len = 2, .letters = 1}};

constexpr PartlyKnownOrder kPartlyKnownOrders[] = {
    {1041, u"\u0003 -./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~\u00E9\u2019", {}},
    {2052, u"\u0003 .0123456789ABCDEFGHIJLMNOPQRSTUVWX_abcdefghijklmnopqrstuvwxy~", {}},
    {1055, u"\u0003 .0123456789ABCDEFGHJLMNOPQRSTUV_abcdefghijlmnoprstuvwxy", kTurkishRuns},
};

const PartlyKnownOrder* FindPartlyKnownOrder(uint16_t collation) {
  for (const PartlyKnownOrder& order : kPartlyKnownOrders)
    if (order.collation == collation) return &order;
  return nullptr;
}

bool IsKnown(const PartlyKnownOrder& order, char16_t unit) {
  if (order.legacy_units.find(unit) != std::u16string_view::npos) return true;
  return std::any_of(order.own_runs.begin(), order.own_runs.end(),
                     [unit](const CodeRun& run) { return Covers(run, unit); });
}

}  // namespace

bool IsPartlyKnownSortOrder(uint16_t collation) { return FindPartlyKnownOrder(collation) != nullptr; }

std::optional<char16_t> AppendPartlyKnownText(uint16_t collation, std::u16string_view text, bool ascending,
                                              std::vector<uint8_t>& out) {
  const PartlyKnownOrder* order = FindPartlyKnownOrder(collation);
  if (!order) return u'\0';
  for (char16_t unit : text)
    if (!IsKnown(*order, unit)) return unit;
  AppendUtf16Text<kGeneralLegacy>(text, ascending, out, nullptr, order->own_runs);
  return std::nullopt;
}

void AppendGeneralLegacyText(std::u16string_view text, bool ascending, std::vector<uint8_t>& out,
                             std::vector<char16_t>* ignored) {
  AppendUtf16Text<kGeneralLegacy>(text, ascending, out, ignored);
}

void AppendGeneralText(std::u16string_view text, bool ascending, std::vector<uint8_t>& out,
                       std::vector<char16_t>* ignored) {
  AppendUtf16Text<kGeneral>(text, ascending, out, ignored);
}

void AppendGeneral97Text(std::string_view bytes, bool ascending, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  std::vector<uint8_t> nibbles;
  size_t significant = 0;
  for (char c : KeyPart(bytes)) {
    const Code3& code = kGeneral97Codes[static_cast<uint8_t>(c)];
    AppendBigEndian(out, code.inline_value, code.inline_len);
    significant += code.significant;
    if (code.cls != CodeClass3::kInternational) continue;
    if (nibbles.empty()) nibbles.push_back(0);
    nibbles.insert(nibbles.end(), significant, kExtraFiller);
    significant = 0;
    nibbles.push_back(code.extra_nibble);
  }
  if (nibbles.empty()) {
    out.push_back(kEndValue);
  } else {
    nibbles.push_back(0);
    if (nibbles.size() % 2 != 0) nibbles.push_back(0);
    for (size_t k = 0; k < nibbles.size(); k += 2) {
      out.push_back(static_cast<uint8_t>(nibbles[k] << 4 | nibbles[k + 1]));
    }
  }
  if (!ascending) InvertFrom(out, start);
}

}  // namespace tabfix::jet
