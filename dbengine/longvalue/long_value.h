// Memo and OLE values. The row holds a 12-byte reference, for inline values
// followed by the data:
//
//  offset size  field
//  0      3     length in bytes (low 24 bits)
//  3      1     bits 0x3F: length bits 24-29; bits 0xC0: storage kind
//  4      4     row pointer to the first long-value row (0 when inline)
//  8      4     unknown
//  12     ..    inline data (kind 0x80)
//
//  kind 0x80  inline: the value follows the reference in the row
//  kind 0x40  one long-value row: the whole row pointed to is the value
//  kind 0x00  chain: each row = 4-byte row pointer to the next part (0 on the
//             last) + data; the length says how much of the last part counts
//
// Long-value rows live on data pages whose owner field reads "LVAL".
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/page_source.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::jet {

namespace long_value_layout {
inline constexpr size_t kReferenceSize = 12;
inline constexpr uint32_t kLengthMask = 0x3FFFFFFF;
inline constexpr uint8_t kInline = 0x80;
inline constexpr uint8_t kSingleRow = 0x40;
inline constexpr uint8_t kChain = 0x00;
inline constexpr size_t kChainPointerSize = 4;
}  // namespace long_value_layout

struct LongValueRef {
  uint32_t length = 0;
  uint8_t kind = 0;
  RowPointer first;
  ByteView inline_data;  // kind 0x80: the bytes after the reference
};

// Fails when the field is shorter than a reference or the kind is unknown.
Result<LongValueRef> DecodeLongValueRef(ByteView field);

// The value's bytes. A chain is followed only while it stays inside the file
// and visits no row twice, and no more is kept than the pages hold: a chain
// that loops, leaves the file or ends early fails the value.
Result<std::vector<uint8_t>> ReadLongValue(PageSource& pages, JetVersion version, const LongValueRef& ref);
// The long-value rows that hold the value, first to last (none when it is
// inline). Fails as ReadLongValue does.
Result<std::vector<RowPointer>> LongValueRows(PageSource& pages, JetVersion version, const LongValueRef& ref);

}  // namespace tabfix::jet
