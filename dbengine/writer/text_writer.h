// Text as a Jet 4 file stores it: UTF-16LE, and for Text and Memo values of
// columns that allow it the "Unicode compression" (marker FF FE, then one
// byte per character U+0001..U+00FF), the form Access itself writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"  // Utf8ToUtf16, with which the writer's texts begin

namespace tabfix::jet {

namespace text_compression {
// Access compresses values of 3 to 1024 characters only, and only when every
// character has a one-byte form; mixed values are stored plain.
inline constexpr size_t kShortest = 3;
inline constexpr size_t kLongest = 1024;
inline constexpr uint8_t kMarker[2] = {0xFF, 0xFE};
}  // namespace text_compression

// Plain UTF-16LE: names, property values, uncompressed text.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text);

// A Text or Memo value; compressed when `may_compress` and the value allows it.
std::vector<uint8_t> EncodeJet4Text(std::u16string_view text, bool may_compress);

}  // namespace tabfix::jet
