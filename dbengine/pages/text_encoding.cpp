/*
 * Turns stored text bytes into UTF-8, choosing the decoder by database format. ForDatabase settles
 * the encoding from the header and the environment; after that DecodeText and DecodeName only
 * branch on jet4_ and the marker. UTF-16 goes through AppendUtf16, which the plain and the
 * compressed path share, while code page text goes to Cp1252ToUtf8 or, when a handle was opened,
 * through Iconv. Bad text yields replacement characters, whereas an unusable code page is an error
 * raised before any text is decoded.
 */
#include "dbengine/pages/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/cp1252.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {

// Owns one iconv handle and closes it in the destructor; copying is deleted because a second owner
// would close it again.
class TextEncoding::Iconv {
 public:
  explicit Iconv(iconv_t handle) : handle_(handle) {}
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Invalid or cut sequences become U+FFFD, one per skipped byte.
  std::string Convert(std::span<const uint8_t> stored) {
    std::string out;
    // The handle keeps its conversion state between calls, so it goes back to the initial state
    // before each new value.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(stored.data()));
    size_t in_left = stored.size();
    char buffer[1024];
    while (in_left > 0) {
      char* dest = buffer;
      size_t dest_left = sizeof buffer;
      size_t done = iconv(handle_, &in, &in_left, &dest, &dest_left);
      out.append(buffer, static_cast<size_t>(dest - buffer));
      // E2BIG only means that the buffer is full; its content is already in out, and the next
      // round goes on from where in stands.
      if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
      AppendUtf8(out, 0xFFFD);
      // iconv leaves in at the start of the bad sequence, so without this skip the loop would not
      // end.
      ++in;
      --in_left;
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t handle_;
};

namespace {

constexpr uint16_t kWindows1252 = 1252;
constexpr char kCodePageOverride[] = "TABFIXER_JET3_CODEPAGE";

// pending_high carries a high surrogate over to the next call, so the caller must pass the same
// variable and write U+FFFD if it is still set at the end. Example: D83D then DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
void AppendUtf16(std::string& out, const uint8_t* data, size_t units, char16_t& pending_high) {
  for (size_t k = 0; k < units; ++k) {
    char16_t unit = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
    if (pending_high != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
        pending_high = 0;
        continue;
      }
      AppendUtf8(out, 0xFFFD);
      pending_high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      pending_high = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
      AppendUtf8(out, 0xFFFD);
    else
      AppendUtf8(out, unit);
  }
}

// Unicode compression: after FF FE, runs alternate between one byte per
// character and UTF-16LE, separated by single 0x00 bytes.
std::string DecodeCompressed(std::span<const uint8_t> body) {
  std::string out;
  out.reserve(body.size());
  char16_t pending_high = 0;
  bool compressed = true;
  size_t k = 0;
  while (k < body.size()) {
    // Example: 41 00 3B 04 00 42 gives U+0041, toggles, reads 3B 04 as U+043B, toggles back and
    // gives U+0042.
    if (body[k] == 0x00) {
      compressed = !compressed;
      ++k;
      continue;
    }
    if (compressed) {
      // A character from a one-byte run cannot complete a surrogate pair.
      if (pending_high != 0) AppendUtf8(out, 0xFFFD);
      pending_high = 0;
      if (body[k] < 0x80) {
        out.push_back(static_cast<char>(body[k]));
      } else {
        AppendUtf8(out, body[k]);
      }
      ++k;
    } else {
      if (k + 1 >= body.size()) break;
      AppendUtf16(out, body.data() + k, 1, pending_high);
      k += 2;
    }
  }
  if (pending_high != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

uint16_t ParseCodePageOverride(const char* value) {
  std::string_view text(value);
  unsigned parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The number must fill the whole string and fit uint16_t: 1252x, 0 and 70000 are all rejected.
  if (error != std::errc() || end != text.data() + text.size() || parsed == 0 || parsed > 65535)
    throw Failure(kErrInvalidArgument, std::string(kCodePageOverride) + " enthält keine gültige Codepage-Nummer.");
  return static_cast<uint16_t>(parsed);
}

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  char16_t pending_high = 0;
  AppendUtf16(out, bytes.data(), bytes.size() / 2, pending_high);
  if (pending_high != 0) AppendUtf8(out, 0xFFFD);
  return out;
}

TextEncoding TextEncoding::Jet4() { return TextEncoding(true, 0, nullptr); }

Result<TextEncoding> TextEncoding::Jet3(uint16_t code_page) {
  if (code_page == kWindows1252) return TextEncoding(false, code_page, nullptr);
  std::string name = "CP" + std::to_string(code_page);
  iconv_t handle = iconv_open("UTF-8", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1))
    return Error{kJetUnrecognizedFormat, "Die Codepage " + std::to_string(code_page) + " wird nicht unterstützt."};
  // Copies of the encoding share this handle, which is closed with the last of them.
  return TextEncoding(false, code_page, std::make_shared<Iconv>(handle));
}

TextEncoding TextEncoding::ForDatabase(const DatabaseHeader& header) {
  if (header.version == JetVersion::kJet4) return Jet4();
  uint16_t code_page = header.code_page == 0 ? kWindows1252 : header.code_page;
  // Replaces even a code page that the header names; a variable that is set but empty counts as
  // unset. Jet4 has returned above, so the override does not touch it.
  if (const char* value = std::getenv(kCodePageOverride); value != nullptr && *value != '\0')
    code_page = ParseCodePageOverride(value);
  return Jet3(code_page).ValueOrThrow();
}

std::string TextEncoding::DecodeText(std::span<const uint8_t> stored) const {
  if (!jet4_) return DecodeCodePage(stored);
  if (stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE) return DecodeCompressed(stored.subspan(2));
  return Utf16LeToUtf8(stored);
}

std::string TextEncoding::DecodeName(std::span<const uint8_t> stored) const {
  return jet4_ ? Utf16LeToUtf8(stored) : DecodeCodePage(stored);
}

std::string TextEncoding::DecodeCodePage(std::span<const uint8_t> stored) const {
  if (iconv_ == nullptr)
    return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  return iconv_->Convert(stored);
}

}  // namespace tabfix::jet
