/*
 * Turns the bytes of one table definition into a TableDefinition, given the version's offset table
 * and the counts of columns and indexes. DecodeParts reads the head by fixed offsets, then moves
 * one cursor through the variable part, where each part starts where the one before it ended. It
 * raises `reached` after each complete part and returns what it has at the first one that does not
 * fit. The counts come in from outside, so the same walk serves the head's own counts
 * (StoredCounts) and counts found in another way. Values are copied as they stand; whether they
 * make sense is for the caller to judge.
 */
#include "dbengine/tabledef/tdef_decode.h"

#include <algorithm>

#include "dbengine/pages/byte_view.h"

namespace tabfix::jet {
namespace {

// Reads entries of a definition front to back. Every read is bounds-checked
// by the view; overrun() tells that one went past the bytes.
class DefinitionCursor {
 public:
  DefinitionCursor(ByteView bytes, size_t start, const TdefLayout& layout, const TextEncoding& text)
      : bytes_(bytes), pos_(start), layout_(layout), text_(text) {}

  size_t pos() const { return pos_; }
  // The position moves on by the full length even when the bytes end earlier. It can therefore
  // pass the end, which is what the second test in overrun() looks for.
  ByteView Take(size_t length) {
    ByteView part = bytes_.Slice(pos_, length);
    pos_ += length;
    return part;
  }
  // Room for `count` entries of `size` bytes, checked before allocating them.
  bool Fits(uint64_t count, size_t size) const { return bytes_.Contains(pos_, 0) && count * size <= bytes_.size() - pos_; }
  // The length prefix counts bytes, not characters: in Jet4 the name "ID" has prefix 4 and uses 6
  // bytes in all. Because the length is itself read from the data, Fits cannot cover names in
  // advance, so callers check overrun() after reading them.
  std::string Name() {
    size_t length = layout_.name_length_size == 1 ? Take(1).U8(0) : Take(2).U16(0);
    return text_.DecodeName(Take(length).bytes());
  }
  uint16_t U16() { return Take(2).U16(0); }
  bool overrun() const { return bytes_.overrun() || pos_ > bytes_.size(); }

 private:
  ByteView bytes_;
  size_t pos_;
  const TdefLayout& layout_;
  const TextEncoding& text_;
};

Column DecodeColumn(ByteView entry, const TdefLayout& L) {
  Column column;
  column.type = entry.U8(L.col_type);
  column.number = entry.U16(L.col_number);
  column.var_index = entry.U16(L.col_var_index);
  column.fixed_offset = entry.U16(L.col_fixed_offset);
  column.length = entry.U16(L.col_length);
  column.flags = entry.U8(L.col_flags);
  column.collation = entry.U16(L.col_collation);
  // A field the version lacks has offset kNoField, which is SIZE_MAX and must not be read; the
  // column then keeps its default value.
  if (L.col_extra_flags != kNoField) column.extra_flags = entry.U8(L.col_extra_flags);
  if (L.col_collation_version != kNoField) column.collation_version = entry.U8(L.col_collation_version);
  if (L.col_code_page != kNoField) column.code_page = entry.U16(L.col_code_page);
  // In Jet4 precision and scale lie in the same two bytes as the collation. Precision 18 with
  // scale 2 would already have been read above as collation 0x0212, so it is reset to 0.
  if (column.type == kJetDecimal && L.col_precision != kNoField) {
    column.precision = entry.U8(L.col_precision);
    column.scale = entry.U8(L.col_scale);
    column.collation = 0;
  }
  // The id also starts where the collation is stored, so only the type code tells which of the two
  // the bytes hold.
  if (column.type == kJetComplex && L.col_complex_id != kNoField) column.complex_id = entry.U32(L.col_complex_id);
  return column;
}

RealIndex DecodeRealIndex(ByteView entry, const TdefLayout& L) {
  RealIndex index;
  // Slots are 3 bytes apart: in Jet4 slot 2 has its column number at 4 + 6 = 10 and its flags at
  // 12. An unused slot is skipped and does not end the list, so the used ones keep their order.
  for (size_t k = 0; k < kIndexColumnSlots; ++k) {
    uint16_t number = entry.U16(L.ri_columns + 3 * k);
    if (number == 0xFFFF) continue;
    index.columns.push_back(IndexColumn{number, (entry.U8(L.ri_columns + 3 * k + 2) & 0x01) != 0});
  }
  index.usage_map = RowPointer::FromStored(entry.U32(L.ri_usage_map));
  index.first_page = entry.U32(L.ri_first_page);
  index.flags = entry.U8(L.ri_flags);
  return index;
}

// The name stays empty here, because names are stored after the last entry; DecodeParts fills them
// in. The real index number is taken over without checking that such an index exists.
LogicalIndex DecodeLogicalIndex(ByteView entry, const TdefLayout& L) {
  LogicalIndex index;
  index.number = entry.U32(L.li_number);
  index.real_index = entry.U32(L.li_real_index);
  index.foreign_key_side = entry.U8(L.li_fk_side);
  index.foreign_index = entry.I32(L.li_fk_other_index);
  index.foreign_table = entry.U32(L.li_fk_other_table);
  index.cascade_update = entry.U8(L.li_cascade_update);
  index.cascade_delete = entry.U8(L.li_cascade_delete);
  index.kind = entry.U8(L.li_kind);
  return index;
}

// The list ends with column number 0xFFFF; true when it does within the bytes.
bool DecodeLongValueMaps(DefinitionCursor& cursor, TableDefinition& table, size_t end) {
  // Both tests keep an entry inside `end`: 2 bytes for the number, then 8 for the two map
  // pointers. Entries read before the list breaks off stay in the table.
  while (cursor.pos() + 2 <= end) {
    uint16_t number = cursor.U16();
    if (number == kLongValueMapsEnd) return true;
    if (cursor.pos() + 8 > end) return false;
    ByteView maps = cursor.Take(8);
    table.long_value_maps.push_back(
        LongValueMaps{number, RowPointer::FromStored(maps.U32(0)), RowPointer::FromStored(maps.U32(4))});
  }
  return false;
}

void DecodeHead(ByteView view, const TdefLayout& L, TableDefinition& table) {
  table.stored_row_count = view.U32(L.row_count);
  table.last_autonumber = view.U32(L.autonumber);
  if (L.complex_value_id != kNoField) table.last_complex_value_id = view.U32(L.complex_value_id);
  table.table_type = view.U8(L.table_type);
  table.max_columns = view.U16(L.max_columns);
  table.variable_columns = view.U16(L.variable_columns);
  table.owned_pages = RowPointer::FromStored(view.U32(L.owned_map));
  table.free_pages = RowPointer::FromStored(view.U32(L.free_map));
}

}  // namespace

DefinitionCounts StoredCounts(std::span<const uint8_t> bytes, JetVersion version) {
  const TdefLayout& L = TdefLayoutOf(version);
  ByteView view(bytes);
  DefinitionCounts counts{view.U16(L.column_count), view.U32(L.real_index_count), view.U32(L.logical_index_count)};
  // If one count lies past the bytes, all three are returned as zero, so a caller never gets a mix
  // of real and missing counts.
  return view.overrun() ? DefinitionCounts{} : counts;
}

DecodedDefinition DecodeParts(std::span<const uint8_t> bytes, uint32_t tdef_page, JetVersion version,
                              const TextEncoding& text, const DefinitionCounts& counts) {
  const TdefLayout& L = TdefLayoutOf(version);
  ByteView view(bytes);
  DecodedDefinition out;
  TableDefinition& table = out.table;
  table.tdef_page = tdef_page;
  table.version = version;
  DecodeHead(view, L, table);
  // The last head field ends where the variable part begins (Jet4: 0x3B + 4 = 0x3F), so from here
  // on the cursor starts inside the bytes or exactly at their end.
  if (view.overrun() || bytes.size() < L.variable_part) return out;
  out.reached = DecodedPart::kHead;

  DefinitionCursor cursor(view, L.variable_part, L, text);
  // Each block is checked as a whole before its loop, so a wildly wrong count cannot make the
  // vectors grow beyond what the bytes can hold.
  if (!cursor.Fits(counts.real_indexes, L.real_index_count_entry)) return out;
  // These counts are stored ahead of the columns but belong to the real indexes behind them, so
  // they wait here and are matched by position later.
  std::vector<uint32_t> distinct_keys;
  for (uint32_t k = 0; k < counts.real_indexes; ++k) distinct_keys.push_back(cursor.Take(L.real_index_count_entry).U32(4));
  out.columns_at = cursor.pos();
  if (!cursor.Fits(counts.columns, L.column_entry)) return out;
  std::vector<Column> columns;
  for (uint16_t k = 0; k < counts.columns; ++k) columns.push_back(DecodeColumn(cursor.Take(L.column_entry), L));
  // Names follow in the order of the entries, so they must be assigned before the columns are
  // sorted by number.
  for (Column& column : columns) column.name = cursor.Name();
  if (cursor.overrun()) return out;
  std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
  // The table receives the columns only once their names are known to be complete; a failure above
  // leaves it without any.
  table.columns = std::move(columns);
  out.reached = DecodedPart::kColumns;

  out.real_indexes_at = cursor.pos();
  if (!cursor.Fits(counts.real_indexes, L.real_index_entry)) return out;
  for (uint32_t k = 0; k < counts.real_indexes; ++k) {
    table.real_indexes.push_back(DecodeRealIndex(cursor.Take(L.real_index_entry), L));
    table.real_indexes.back().distinct_keys = distinct_keys[k];
  }
  out.reached = DecodedPart::kRealIndexes;

  out.logical_indexes_at = cursor.pos();
  if (!cursor.Fits(counts.logical_indexes, L.logical_index_entry)) return out;
  // Collected apart for the same reason as the columns: names that run past the bytes must not
  // leave half-read indexes in the table.
  std::vector<LogicalIndex> logical;
  for (uint32_t k = 0; k < counts.logical_indexes; ++k) logical.push_back(DecodeLogicalIndex(cursor.Take(L.logical_index_entry), L));
  for (LogicalIndex& index : logical) index.name = cursor.Name();
  if (cursor.overrun()) return out;
  table.logical_indexes = std::move(logical);
  out.reached = DecodedPart::kLogicalIndexes;

  if (DecodeLongValueMaps(cursor, table, bytes.size())) {
    out.reached = DecodedPart::kTerminator;
    out.end = cursor.pos();
  }
  return out;
}

}  // namespace tabfix::jet
