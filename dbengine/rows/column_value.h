// Turning the stored bytes of a column into a Value.
//
// Fixed-size encodings (little-endian):
//   Byte 1 unsigned; Integer 2, Long 4 two's complement; Currency 8 = amount
//   x 10000; Single 4 / Double 8 IEEE; Date 8 = OLE date double; GUID 16 in
//   Windows memory order; Decimal 17 = sign byte (0x80 negative) + 128-bit
//   magnitude as four 32-bit words, most significant word first.
//   Boolean has no bytes: its null-mask bit is the value.
#pragma once

#include <vector>

#include "dbengine/pages/page_source.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/value.h"

namespace tabfix::jet {

// The value of `column` in a parsed row. Memo and OLE values read their
// long-value rows through `pages`. Fails when the column's bytes are damaged.
Result<Value> DecodeColumnValue(const RowLayout& row, const Column& column, const TextEncoding& text,
                                PageSource& pages);

// Every column of `table`, in stored order, each with its own result. Fails
// as a whole only when the row's layout cannot be parsed.
Result<std::vector<Result<Value>>> DecodeRow(ByteView row, const TableDefinition& table, const TextEncoding& text,
                                             PageSource& pages);

}  // namespace tabfix::jet
