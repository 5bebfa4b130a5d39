/*
 * Finds the parts of a stored row by working from both ends: the column count at the front, then
 * null mask, variable count and offsets from the back. Parse picks the parser for the version and
 * afterwards sets the end of the fixed area, which depends on the offsets found. The parsers check
 * only that the tables fit into the row; FixedBytes and VariableBytes check the bounds of the
 * column they are asked for.
 */
#include "dbengine/rows/row_layout.h"

namespace tabfix::jet {
namespace {

Error Damaged(const std::string& why) { return Corrupt("Zeile beschädigt: " + why); }

}  // namespace

Result<RowLayout> RowLayout::Parse(ByteView row, const TableDefinition& table) {
  Result<RowLayout> layout = table.version == JetVersion::kJet4 ? ParseJet4(row, table) : ParseJet3(row, table);
  if (layout) layout->SetFixedEnd();
  return layout;
}

Result<RowLayout> RowLayout::ParseJet4(ByteView row, const TableDefinition& table) {
  RowLayout layout;
  layout.row_ = row;
  layout.version_ = table.version;
  size_t n = row.size();
  if (n < 2) return Damaged("die Zeile ist kürzer als ihre Spaltenzahl.");
  layout.column_slots_ = row.U16(0);
  // Rounds up to whole bytes: 10 slots need (10 + 7) / 8 = 2.
  size_t mask = (size_t{layout.column_slots_} + 7) / 8;
  layout.fixed_start_ = 2;
  if (n < 2 + mask) return Damaged("die Zeile ist kürzer als ihre Null-Maske.");
  layout.null_mask_ = n - mask;
  layout.offsets_start_ = layout.null_mask_;
  if (!table.HasVariableColumns()) return layout;
  if (n < 2 + mask + 2) return Damaged("die Zahl der variablen Spalten fehlt.");
  size_t count = row.U16(n - mask - 2);
  if (n < 2 + mask + 4 + 2 * count) return Damaged("die Tabelle der variablen Spalten ragt über den Zeilenanfang.");
  layout.offsets_start_ = n - mask - 4 - 2 * count;
  // Reads V + 1 entries, the last being the end of the data. With n = 40, a 2-byte mask and V = 2
  // they lie at 34, 32 and 30, and the table starts at 30.
  for (size_t k = 0; k <= count; ++k) layout.offsets_.push_back(row.U16(n - mask - 4 - 2 * k));
  return layout;
}

Result<RowLayout> RowLayout::ParseJet3(ByteView row, const TableDefinition& table) {
  RowLayout layout;
  layout.row_ = row;
  layout.version_ = table.version;
  // Signed arithmetic lets first - count go below zero and be caught by the check further down
  // instead of wrapping.
  int64_t n = static_cast<int64_t>(row.size());
  if (n < 1) return Damaged("die Zeile ist leer.");
  layout.column_slots_ = row.U8(0);
  int64_t mask = (layout.column_slots_ + 7) / 8;
  layout.fixed_start_ = 1;
  if (n < 1 + mask) return Damaged("die Zeile ist kürzer als ihre Null-Maske.");
  layout.null_mask_ = static_cast<size_t>(n - mask);
  layout.offsets_start_ = layout.null_mask_;
  if (!table.HasVariableColumns()) return layout;
  if (n < 2 + mask) return Damaged("die Zahl der variablen Spalten fehlt.");
  int64_t count = row.U8(static_cast<size_t>(n - mask - 1));
  int64_t jumps = (n - 1) / 256;
  int64_t first = n - 2 - mask - jumps;  // offset byte of slot 0
  // With n = 260, a 1-byte mask and V = 2, jumps is 1 and first is 256; (256 - 2) / 256 = 0, so
  // the jump byte at 257 is a filler and must not be read. first stays as it is, because the
  // filler still takes up its byte.
  if (jumps > 0 && (first - count) / 256 < jumps) --jumps;  // the byte nearest the offsets is a filler
  if (first - count < 1) return Damaged("die Tabelle der variablen Spalten ragt über den Zeilenanfang.");
  layout.offsets_start_ = static_cast<size_t>(first - count);
  int64_t jump = 0;
  // Each jump byte equal to k adds 256 to this slot and all later ones: a stored 10 after one jump
  // means offset 266. Several jump bytes may name the same slot, hence the inner loop.
  for (int64_t k = 0; k <= count; ++k) {
    while (jump < jumps && row.U8(static_cast<size_t>(n - 2 - mask - jump)) == k) ++jump;
    layout.offsets_.push_back(static_cast<uint16_t>(row.U8(static_cast<size_t>(first - k)) + 256 * jump));
  }
  return layout;
}

// The fixed area ends where the variable data begins; without variable
// data, at the offset table or null mask.
void RowLayout::SetFixedEnd() {
  // A first offset outside the plausible range is ignored, so one bad offset does not cut off the
  // fixed columns.
  fixed_end_ = offsets_start_;
  if (!offsets_.empty() && offsets_[0] >= fixed_start_ && offsets_[0] <= offsets_start_) fixed_end_ = offsets_[0];
}

bool RowLayout::Present(uint16_t column_number) const {
  if (column_number >= column_slots_) return false;
  // Column 10 is bit 2 of mask byte 1.
  return (row_.U8(null_mask_ + column_number / 8) >> (column_number % 8)) & 1;
}

Result<ByteView> RowLayout::FixedBytes(const Column& column, size_t length) const {
  size_t start = fixed_start_ + column.fixed_offset;
  // The order matters: once start is known not to pass fixed_end_, the unsigned subtraction cannot
  // wrap.
  if (start > fixed_end_ || length > fixed_end_ - start)
    return Damaged("die feste Spalte '" + column.name + "' ragt über den festen Bereich der Zeile.");
  return row_.Slice(start, length);
}

Result<std::optional<ByteView>> RowLayout::VariableBytes(const Column& column) const {
  size_t k = column.var_index;
  // The last entry is the end of the data, not a slot: three offsets serve indexes 0 and 1 only.
  if (k + 1 >= offsets_.size()) return std::optional<ByteView>();
  size_t start = offsets_[k];
  size_t end = offsets_[k + 1];
  // Equal bounds pass and give an empty value, which is different from the nullopt of a missing
  // slot.
  if (start < fixed_start_ || start > end || end > offsets_start_)
    return Damaged("ungültige Grenzen " + std::to_string(start) + ".." + std::to_string(end) +
                   " der variablen Spalte '" + column.name + "'.");
  return std::optional<ByteView>(row_.Slice(start, end - start));
}

}  // namespace tabfix::jet
