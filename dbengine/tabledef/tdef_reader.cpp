/*
 * Collects the bytes of a table definition along a chain of pages and decodes them into a
 * TableDefinition. ReadTableDefinition runs both stages: ReadDefinitionBytes follows the next-page
 * links and joins the contents, then DecodeTableDefinition reads the header at the offsets of the
 * version's layout and walks the variable part with one DefinitionCursor. The sections of the
 * variable part follow each other without stored offsets, so they must be consumed in exactly the
 * stored order; one wrong entry size shifts everything behind it.
 */
#include "dbengine/tabledef/tdef_reader.h"

#include <algorithm>
#include <set>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/tdef_page.h"

namespace tabfix::jet {
namespace {

std::string Where(uint32_t tdef_page) { return "Tabellendefinition auf Seite " + std::to_string(tdef_page); }

// The page type alone is not enough; byte 1 must be 0x01 as well. The first page and each
// continuation page have to pass.
bool IsTdefPage(const Page& page) {
  return page.type() == PageType::kTableDefinition && page.view().U8(1) == 0x01;
}

// Reads entries of a definition front to back. Every read is bounds-checked
// by the view; Finish() turns an overrun into the error of this definition.
class DefinitionCursor {
 public:
  // Layout and encoding are held by reference, so both must outlive the cursor.
  DefinitionCursor(ByteView bytes, size_t start, const TdefLayout& layout, const TextEncoding& text)
      : bytes_(bytes), pos_(start), layout_(layout), text_(text) {}

  size_t pos() const { return pos_; }
  ByteView Take(size_t length) {
    ByteView part = bytes_.Slice(pos_, length);
    // Moves on by the full length even when the slice runs past the end; overrun() then finds pos_
    // beyond the size.
    pos_ += length;
    return part;
  }
  // Room for `count` entries of `size` bytes, checked before allocating them.
  bool Fits(uint64_t count, size_t size) const { return bytes_.Contains(pos_, 0) && count * size <= bytes_.size() - pos_; }
  // The length prefix is one or two bytes wide, depending on the layout, and counts bytes, not
  // characters.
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
  // A layout without one of these fields marks it kNoField; the column then keeps its default.
  if (L.col_extra_flags != kNoField) column.extra_flags = entry.U8(L.col_extra_flags);
  if (L.col_collation_version != kNoField) column.collation_version = entry.U8(L.col_collation_version);
  if (L.col_code_page != kNoField) column.code_page = entry.U16(L.col_code_page);
  // For a decimal with a stored precision, the value read as collation above is dropped. Only
  // col_precision is tested, so a layout that has it must have col_scale too.
  if (column.type == kJetDecimal && L.col_precision != kNoField) {
    column.precision = entry.U8(L.col_precision);
    column.scale = entry.U8(L.col_scale);
    column.collation = 0;
  }
  return column;
}

RealIndex DecodeRealIndex(ByteView entry, const TdefLayout& L) {
  RealIndex index;
  for (size_t k = 0; k < kIndexColumnSlots; ++k) {
    // A slot takes 3 bytes: the column number in two, then a flag byte whose bit 0 means
    // ascending. Slot 1 has its number at ri_columns + 3 and its flags at ri_columns + 5.
    uint16_t number = entry.U16(L.ri_columns + 3 * k);
    // An unused slot is skipped and does not end the loop, so a column in a later slot still
    // counts.
    if (number == 0xFFFF) continue;
    index.columns.push_back(IndexColumn{number, (entry.U8(L.ri_columns + 3 * k + 2) & 0x01) != 0});
  }
  index.usage_map = RowPointer::FromStored(entry.U32(L.ri_usage_map));
  index.first_page = entry.U32(L.ri_first_page);
  index.flags = entry.U8(L.ri_flags);
  return index;
}

// Nothing here compares real_index with the number of real indexes; check it before using it as a
// subscript.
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

Status DecodeEntries(DefinitionCursor& cursor, TableDefinition& table, uint16_t column_count,
                     uint32_t real_count, uint32_t logical_count, const TdefLayout& L) {
  // Both checks measure from the same position, so they bound each block but not their sum. An
  // excess is left to the later Fits calls and to overrun() in the caller.
  if (!cursor.Fits(real_count, L.real_index_count_entry) || !cursor.Fits(column_count, L.column_entry))
    return Corrupt("Anzahl der Spalten oder Indizes passt nicht zur Länge.");
  // The key counts are stored ahead of the columns, the real index entries only after the column
  // names. They are kept here and matched by position k.
  std::vector<uint32_t> distinct_keys;
  for (uint32_t k = 0; k < real_count; ++k) distinct_keys.push_back(cursor.Take(L.real_index_count_entry).U32(4));
  for (uint16_t k = 0; k < column_count; ++k) table.columns.push_back(DecodeColumn(cursor.Take(L.column_entry), L));
  // Names form a block of their own behind all column entries, in the same order. The columns must
  // therefore stay unsorted until every name is assigned.
  for (Column& column : table.columns) column.name = cursor.Name();
  if (!cursor.Fits(real_count, L.real_index_entry)) return Corrupt("die Indexeinträge ragen über das Ende.");
  for (uint32_t k = 0; k < real_count; ++k) {
    table.real_indexes.push_back(DecodeRealIndex(cursor.Take(L.real_index_entry), L));
    table.real_indexes.back().distinct_keys = distinct_keys[k];
  }
  if (!cursor.Fits(logical_count, L.logical_index_entry))
    return Corrupt("die logischen Indexeinträge ragen über das Ende.");
  for (uint32_t k = 0; k < logical_count; ++k)
    table.logical_indexes.push_back(DecodeLogicalIndex(cursor.Take(L.logical_index_entry), L));
  for (LogicalIndex& index : table.logical_indexes) index.name = cursor.Name();
  return Status();
}

// The list ends with column number 0xFFFF; a list cut short by the stated
// length ends there.
void DecodeLongValueMaps(DefinitionCursor& cursor, TableDefinition& table, size_t end) {
  while (cursor.pos() + 2 <= end) {
    uint16_t number = cursor.U16();
    // A record is 10 bytes: the number and two 4-byte row pointers. With 9 bytes left, the number
    // is read but no record is added.
    if (number == kLongValueMapsEnd || cursor.pos() + 8 > end) return;
    ByteView maps = cursor.Take(8);
    table.long_value_maps.push_back(
        LongValueMaps{number, RowPointer::FromStored(maps.U32(0)), RowPointer::FromStored(maps.U32(4))});
  }
}

// ColumnByNumber returns the first match, so a second column with the same number could not be
// reached through it.
Status CheckColumns(const TableDefinition& table) {
  std::set<uint16_t> numbers;
  for (const Column& column : table.columns)
    if (!numbers.insert(column.number).second)
      return Corrupt("die Spaltennummer " + std::to_string(column.number) + " kommt mehrfach vor.");
  return Status();
}

}  // namespace

// Returns null when no column has the number, which can happen with index columns, since their
// numbers are not checked here. The pointer refers into `columns` and is valid only while that
// vector is unchanged.
const Column* TableDefinition::ColumnByNumber(uint16_t number) const {
  for (const Column& column : columns)
    if (column.number == number) return &column;
  return nullptr;
}

Result<std::vector<uint8_t>> ReadDefinitionBytes(PageSource& pages, uint32_t tdef_page) {
  namespace P = tdef_page_layout;
  Result<Page> first = pages.Read(tdef_page);
  if (!first) return first.error();
  if (!IsTdefPage(*first)) return Corrupt(Where(tdef_page) + ": die Seite ist keine Tabellendefinition.");
  // No version is known at this point, so the Jet4 layout supplies the offset of the length for
  // both formats; it must be the same in Jet3.
  uint32_t length = first->view().U32(kJet4Tdef.length);
  // The most bytes a chain could hold if it used each page of the file once: the header counts for
  // the first page only. The 64-bit product keeps a large page count from wrapping.
  uint64_t most = uint64_t{pages.PageCount()} * (pages.PageSize() - P::kHeaderSize) + P::kHeaderSize;
  if (length < kJet3Tdef.variable_part || length > most)
    return Corrupt(Where(tdef_page) + ": ungültige Länge " + std::to_string(length) + ".");

  std::vector<uint8_t> bytes;  // grows with the pages actually read, not the stated length
  std::set<uint32_t> visited{tdef_page};
  Page page = *first;
  // The first page goes in whole, header included, so layout offsets count from the page start.
  // Continuation pages add only what follows their header. For a length of 5000 and 4096-byte
  // pages, the first gives 4096 bytes and the second 904.
  size_t from = 0;
  while (true) {
    std::span<const uint8_t> part = page.view().bytes().subspan(from);
    bytes.insert(bytes.end(), part.begin(), part.begin() + std::min<size_t>(part.size(), length - bytes.size()));
    // Tested before the link is read, so the link of the last page needed is ignored. It also
    // keeps `length - bytes.size()` above from wrapping.
    if (bytes.size() == length) return bytes;
    uint32_t next = page.view().U32(P::kNextPage);
    if (next == 0) return Corrupt(Where(tdef_page) + ": die Definition endet vor ihrer angegebenen Länge.");
    // The set starts with tdef_page, so a link back to the first page is caught as well.
    if (!visited.insert(next).second) return Corrupt(Where(tdef_page) + ": die Fortsetzungsseiten bilden eine Schleife.");
    Result<Page> following = pages.Read(next);
    if (!following) return Corrupt(Where(tdef_page) + ": " + following.error().text);
    if (!IsTdefPage(*following))
      return Corrupt(Where(tdef_page) + ": die Fortsetzungsseite " + std::to_string(next) + " ist keine Tabellendefinition.");
    page = *following;
    from = P::kHeaderSize;
  }
}

Result<TableDefinition> DecodeTableDefinition(std::span<const uint8_t> bytes, uint32_t tdef_page,
                                              JetVersion version, const TextEncoding& text) {
  const TdefLayout& L = TdefLayoutOf(version);
  ByteView view(bytes);
  TableDefinition table;
  table.tdef_page = tdef_page;
  table.version = version;
  table.stored_row_count = view.U32(L.row_count);
  table.last_autonumber = view.U32(L.autonumber);
  table.table_type = view.U8(L.table_type);
  table.max_columns = view.U16(L.max_columns);
  table.variable_columns = view.U16(L.variable_columns);
  uint16_t column_count = view.U16(L.column_count);
  uint32_t logical_count = view.U32(L.logical_index_count);
  uint32_t real_count = view.U32(L.real_index_count);
  table.owned_pages = RowPointer::FromStored(view.U32(L.owned_map));
  table.free_pages = RowPointer::FromStored(view.U32(L.free_map));
  // One test covers all header reads above. The counts must not be used before it, as they may
  // come from reads past the end.
  if (view.overrun()) return Corrupt(Where(tdef_page) + ": der Kopf ist unvollständig.");

  DefinitionCursor cursor(view, L.variable_part, L, text);
  Status entries = DecodeEntries(cursor, table, column_count, real_count, logical_count, L);
  if (!entries) return Corrupt(Where(tdef_page) + ": " + entries.error().text);
  // Name lengths have no Fits check of their own, so a name that runs over the end may show only
  // here. This must come before the long-value list, which is allowed to be cut short.
  if (cursor.overrun()) return Corrupt(Where(tdef_page) + ": Spalten- oder Indexeinträge ragen über das Ende.");
  DecodeLongValueMaps(cursor, table, bytes.size());
  // Entries may be stored in another order. Numbers 3, 0, 1 become 0, 1, 3, so with gaps a
  // position is still not a column number.
  std::stable_sort(table.columns.begin(), table.columns.end(),
                   [](const Column& a, const Column& b) { return a.number < b.number; });
  if (Status columns = CheckColumns(table); !columns) return Corrupt(Where(tdef_page) + ": " + columns.error().text);
  return table;
}

Result<TableDefinition> ReadTableDefinition(PageSource& pages, uint32_t tdef_page, JetVersion version,
                                            const TextEncoding& text) {
  Result<std::vector<uint8_t>> bytes = ReadDefinitionBytes(pages, tdef_page);
  if (!bytes) return bytes.error();
  return DecodeTableDefinition(*bytes, tdef_page, version, text);
}

}  // namespace tabfix::jet
