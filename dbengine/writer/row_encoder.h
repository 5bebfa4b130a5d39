// Encoding one Jet 4 row (layout: rows/row_layout.h) from values of the
// table's columns: column count, the whole fixed area (null values keep
// their zero bytes), variable values, the end of the variable data, the
// variable offsets from high to low address, their count and the null mask.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dbengine/pages/result.h"
#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {

namespace row_limits {
// Largest row on a Jet 4 page: the page less its header and one slot, less
// the room Jet keeps; memo and OLE count with their reference only.
inline constexpr size_t kLargestRow = 4060;
}  // namespace row_limits

// An ACE calculated column's stored result is wrapped: 16 zero bytes, the
// u32 length of the result's bytes, those bytes, 3 zero bytes. A null
// result is the empty wrapper, and its null-mask bit is set.
namespace calculated_values {
inline constexpr size_t kWrapperSize = 23;
inline constexpr size_t kLengthAt = 16;
// The length of the column entry of every result but text and memo.
inline constexpr uint16_t kFixedResultLength = 39;
// A text result of Access's 509-byte column: the characters that fit with
// the wrapper into the 510 bytes of a text column.
inline constexpr uint16_t kMaxTextChars = 243;
}  // namespace calculated_values

// Stores a memo/OLE value outside the row and returns its 12-byte reference.
using LongValueStore = std::function<std::vector<uint8_t>(const Column&, std::span<const uint8_t>)>;

// `values` holds one value per entry of `table.columns`, in that order, each
// of its column's DAO type (a calculated column's: its result type) or null. Fails with 3421 for a value of another
// type or a Date/Time Extended value out of its range, and 3047 when the row is too large for a page; long values are
// stored only when the rest of the row is valid.
Result<std::vector<uint8_t>> EncodeRow(const TableDefinition& table, std::span<const Value> values,
                                       const LongValueStore& store);

// An ACE Date/Time Extended value as stored: 19 digits of days, ':', 12
// digits of seconds and 7 of 100 ns, ':', "7" and a zero byte. `value` lies
// within 0001-01-01 and 9999-12-31.
inline constexpr size_t kDateTimeExtendedSize = 42;
std::vector<uint8_t> DateTimeExtendedBytes(const DateTimeExtended& value);

// The bytes a non-null value of a fixed-length column takes.
std::vector<uint8_t> FixedValueBytes(const Column& column, const Value& value);

}  // namespace tabfix::jet
