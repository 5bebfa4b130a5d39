/*
 * Turns UTF-16 text into the bytes stored in the file, either two bytes per character or in the
 * compressed one-byte form.
 */
#include "dbengine/writer/text_writer.h"

#include <algorithm>

#include "common/utf8.h"

namespace tabfix::jet {
namespace {

bool Compressible(std::u16string_view text) {
  namespace C = text_compression;
  // The length counts UTF-16 units. U+0000 rules out compression just as characters above U+00FF
  // do.
  return text.size() >= C::kShortest && text.size() <= C::kLongest &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x01 && c <= 0xFF; });
}

}  // namespace

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> out;
  out.reserve(2 * text.size());
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// With compression allowed, "abc" becomes FF FE 61 62 63, while "ab" is too short and becomes 61
// 00 62 00.
std::vector<uint8_t> EncodeJet4Text(std::u16string_view text, bool may_compress) {
  if (!may_compress || !Compressible(text)) return Utf16LeBytes(text);
  std::vector<uint8_t> out;
  out.reserve(std::size(text_compression::kMarker) + text.size());
  out.assign(std::begin(text_compression::kMarker), std::end(text_compression::kMarker));
  for (char16_t c : text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

}  // namespace tabfix::jet
