/*
 * Converts between UTF-8, UTF-32 and UTF-16 and compares text without regard to letter case. The
 * reading functions step through the bytes with NextChar, which advances at least one byte per
 * call, so their loops end on broken input too. Bad input is not reported but turned into U+FFFD;
 * IsValidUtf8 is the way to find out beforehand. Folding goes through one shared locale object,
 * apart from ASCII, which is handled directly.
 */
#include "common/utf8.h"

#include <locale.h>
#include <wctype.h>

namespace tabfix {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[i]; advances i past it.
char32_t NextChar(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  char32_t c;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    // min is the smallest value that needs this many bytes and exposes overlong forms: C1 81 would
    // give 0x41, which is below 0x80, and so becomes U+FFFD.
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // A cut-off or broken sequence uses up its lead byte only, so the next byte is decoded afresh:
  // in C3 'y' the 'y' survives.
  if (i + extra >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // The sequence is whole here, so all of it is skipped even if its value is refused: ED A0 80
  // gives one U+FFFD, not three.
  i += extra + 1;
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

locale_t Utf8Locale() {
  // Made once on first use and kept for the life of the process; folding therefore does not depend
  // on the locale the program has set.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(NextChar(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(static_cast<char16_t>(text[i++]));
      continue;
    }
    char32_t c = NextChar(text, i);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D, and the lower ten, 0x200,
      // give 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

size_t Utf16Length(std::string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i, ++length;
      continue;
    }
    length += NextChar(text, i) < 0x10000 ? 1 : 2;
  }
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    // U+FFFD may also stand in the text itself; only when the bytes consumed are not its own
    // encoding did decoding fail.
    if (NextChar(text, i) == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

size_t CharCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    NextChar(text, i);
    ++n;
  }
  return n;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = Utf8Locale();
  // Without the locale only ASCII letters are folded.
  if (loc == static_cast<locale_t>(0)) return c;
  // Lowering the upper-case form also folds title-case letters and the
  // Greek final sigma the way simple case folding does.
  return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), loc), loc));
}

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, FoldCase(NextChar(text, i)));
  return out;
}

// Letter by letter, without folded copies: the same answer as comparing
// FoldCase(a) with FoldCase(b).
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    // If either side is not ASCII, both are decoded, since a three-byte Kelvin sign must match
    // "k". This is why i and j advance separately and a difference in byte length proves nothing.
    if (x < 0x80 && y < 0x80) {
      if (FoldCase(char32_t{x}) != FoldCase(char32_t{y})) return false;
      ++i;
      ++j;
    } else if (FoldCase(NextChar(a, i)) != FoldCase(NextChar(b, j))) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  std::string t = FoldCase(text), p = FoldCase(prefix);
  // A text shorter than the prefix is compared with its full length and so comes out unequal.
  return t.compare(0, p.size(), p) == 0;
}

}  // namespace tabfix
