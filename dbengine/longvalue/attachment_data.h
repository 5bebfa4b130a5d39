// The stored form of an attachment's file (the FileData column of an
// attachment's flat table), a long value whose bytes are:
//
//  offset size  field
//  0      4     1: the content is a zlib stream (deflate); 0: stored plain
//  4      4     n = length of the content once inflated (header + file)
//  8      ..    the content
//
// Content:
//  0      4     h = header length: 12 + 2 x extension characters (NUL included)
//  4      4     1
//  8      4     extension characters, NUL included
//  12     h-12  the file's extension, UTF-16LE
//  h      n-h   the file's bytes
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

namespace attachment_layout {
inline constexpr size_t kWrapperSize = 8;
inline constexpr uint32_t kPlain = 0;
inline constexpr uint32_t kDeflated = 1;
inline constexpr size_t kContentHeaderSize = 12;
}  // namespace attachment_layout

// The file's bytes. Fails when the wrapper is cut short or of an unknown
// kind, when the stream is damaged (zlib checks its Adler-32 sum), or when
// the content's length or its header's length disagree with the bytes.
Result<std::vector<uint8_t>> UnwrapAttachmentData(ByteView stored);

// The stored form of `file`, whose name ends in `extension` (no dot, stored
// in lower case): a zlib stream of level 3 (the `78 5E` streams Access
// writes), or plain for the formats that are compressed already (jpg, jpeg,
// png, gif, zip, gz, bz2, z, 7z, cab, rar, mp3, mpg). Fails (3001) when zlib
// cannot compress or the content outgrows the 32-bit length.
Result<std::vector<uint8_t>> WrapAttachmentData(std::string_view extension, std::span<const uint8_t> file);

}  // namespace tabfix::jet
