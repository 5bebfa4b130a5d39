// Usage maps: sets of page numbers, stored as a row of a data page and named
// by a row pointer (a table's owned and free-space pages, an index's pages, a
// long-value column's pages).
//
// Inline map (first byte 0x00):
//   0   1   0x00
//   1   4   first page covered
//   5   ..  bitmap to the row end: bit i (byte i/8, LSB first) = page start+i
//
// Reference map (first byte 0x01):
//   0      1  0x01
//   1+4i   4  page of a bitmap page (type 0x05) covering pages i*P ..
//             (i+1)*P-1, P = 8 * (page size - 4); 0 = none of those pages
//
// Bitmap page (type 0x05):
//   0x00  1   0x05
//   0x01  1   0x01
//   0x04  ..  bitmap, bit i = page (first page of its range) + i
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/page_source.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::jet {

namespace usage_map_layout {
inline constexpr uint8_t kInline = 0x00;
inline constexpr uint8_t kReference = 0x01;
inline constexpr size_t kInlineStart = 1;
inline constexpr size_t kInlineBitmap = 5;
inline constexpr size_t kBitmapPageBitmap = 4;
}  // namespace usage_map_layout

// The pages of the map in ascending order. Fails when the map is neither
// inline nor reference, a bitmap page is missing or of another type, or a
// member page lies outside the file - unless `past_end` is given: members
// past the file's end (a cut-off file) then go there, ascending.
Result<std::vector<uint32_t>> DecodeUsageMap(ByteView row, PageSource& pages,
                                             std::vector<uint32_t>* past_end = nullptr);

// Reads the map row at `where` and decodes it.
Result<std::vector<uint32_t>> ReadUsageMap(PageSource& pages, JetVersion version, RowPointer where,
                                           std::vector<uint32_t>* past_end = nullptr);

}  // namespace tabfix::jet
