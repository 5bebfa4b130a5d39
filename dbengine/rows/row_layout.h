// The layout of one stored row: which columns it holds, its fixed area, its
// variable offsets and its null mask. n = row length, C = column slots in the
// row, M = ceil(C / 8), V = variable slots in the row.
//
// Jet4:
//   0            2      C
//   2            ..     fixed area: a fixed column at 2 + its fixed offset
//   ..           ..     variable values, in variable-index order
//   n-M-4-2V     2(V+1) offsets from high to low address: slot k's start at
//                       n-M-4-2k, the end of the variable data at n-M-4-2V
//   n-M-2        2      V
//   n-M          M      null mask
//
// Jet3:
//   0            1      C
//   1            ..     fixed area: a fixed column at 1 + its fixed offset
//   ..           ..     variable values
//   ..           V+1    1-byte offsets: end of data, slots V-1 .. 0
//   ..           J      jump table (J = (n-1)/256 bytes, one of them possibly a
//                       filler): offsets are 1 byte, so each jump byte names
//                       the first slot whose offset lies past the next 256
//   n-M-1        1      V
//   n-M          M      null mask
//
// Tables without variable columns store neither offsets nor V. The null
// mask bit of column c is byte c/8, bit c%8: 1 = value present (Boolean: the
// value itself). Rows written before columns were added hold fewer slots
// (C, V); the missing columns are null. Offsets are checked per column, so a
// bad offset costs that column, not the row's other values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/result.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

class RowLayout {
 public:
  // Fails when the row is too short for its column count, null mask or
  // offset table.
  static Result<RowLayout> Parse(ByteView row, const TableDefinition& table);

  JetVersion version() const { return version_; }
  uint16_t column_slots() const { return column_slots_; }
  // The null-mask bit; false for a column the row has no slot for.
  bool Present(uint16_t column_number) const;
  // The column's bytes in the fixed area; fails when they pass its end.
  Result<ByteView> FixedBytes(const Column& column, size_t length) const;
  // The column's variable value; nullopt when the row has no such slot.
  Result<std::optional<ByteView>> VariableBytes(const Column& column) const;

 private:
  static Result<RowLayout> ParseJet4(ByteView row, const TableDefinition& table);
  static Result<RowLayout> ParseJet3(ByteView row, const TableDefinition& table);
  void SetFixedEnd();

  ByteView row_;
  JetVersion version_ = JetVersion::kJet4;
  uint16_t column_slots_ = 0;
  size_t null_mask_ = 0;
  size_t fixed_start_ = 0;
  size_t fixed_end_ = 0;
  size_t offsets_start_ = 0;  // lowest byte of the offset table
  std::vector<uint16_t> offsets_;  // V + 1: slot starts, then the end of data
};

}  // namespace tabfix::jet
