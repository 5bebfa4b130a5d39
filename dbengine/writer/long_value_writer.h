// Storing memo and OLE values (layout: longvalue/long_value.h). A value that
// fits a long-value row goes into one row (kind 0x40) on a page of its
// column that has room; a longer one into a chain of rows (kind 0x00), one
// full page per part. Pages are data pages owned by "LVAL" and registered in
// the column's owned map, and in its free map while they have room.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {

namespace long_value_limits {
// Largest long-value row on a Jet 4 page, and the data of one chain part.
inline constexpr size_t kLargestRow = 4076;
inline constexpr size_t kChainPart = kLargestRow - 4;
// Values up to this many bytes are stored in the row itself when they fit.
inline constexpr size_t kInlineLimit = 64;
// A long value holds at most 30 bits of length.
inline constexpr size_t kLargestValue = 0x3FFFFFFF;
}  // namespace long_value_limits

// The 12-byte reference of an inline value, followed by the value.
std::vector<uint8_t> InlineLongValue(std::span<const uint8_t> value);

// The pages of one memo/OLE column.
struct LongValueColumnMaps {
  UsageMap owned;
  UsageMap free;
};

// Writes the value onto long-value pages and returns its 12-byte reference.
std::vector<uint8_t> StoreLongValue(WritablePageFile& file, PageAllocator& allocator, LongValueColumnMaps& maps,
                                    std::span<const uint8_t> value);

}  // namespace tabfix::jet
