/*
 * Turns a table definition held in memory into the byte form Jet 4 stores and writes it over a
 * chain of definition pages. EncodeTableDefinition builds one continuous run of bytes, header
 * first, from small helpers that each append their part to the same sink, so the order of the
 * calls is the file format. WriteTableDefinition then cuts that run into pages, reusing the chain
 * already stored, while WriteTableCounters only patches three counters in the first page. Offsets
 * come from the Jet 4 layout throughout.
 */
#include "dbengine/writer/tdef_writer.h"

#include <algorithm>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

namespace C = tdef_constants;
namespace P = tdef_page_layout;
const TdefLayout& L = kJet4Tdef;

uint32_t Stored(RowPointer p) { return StoredRowPointer(p.page, p.slot); }

// The length prefix counts bytes of UTF-16, not characters: "ID" is stored as 4 followed by four
// bytes.
void Name(ByteSink& out, const std::string& name) {
  std::vector<uint8_t> bytes = Utf16LeBytes(Utf8ToUtf16(name));
  out.U16(static_cast<uint16_t>(bytes.size()));
  out.Append(bytes);
}

// Access-created tables store the column number + 1 at offset 9, the system
// tables Jet creates store 0.
uint16_t ColumnMark(const TableDefinition& table, const Column& column) {
  return table.table_type == C::kSystemTable ? 0 : static_cast<uint16_t>(column.number + 1);
}

void ColumnEntry(ByteSink& out, const TableDefinition& table, const Column& column) {
  // Starts out all zero, so the bytes no line below sets are stored as 0.
  std::vector<uint8_t> entry(L.column_entry, 0);
  PutU8(entry, L.col_type, column.type);
  PutU32(entry, 1, C::kEntryMark);
  PutU16(entry, L.col_number, column.number);
  PutU16(entry, L.col_var_index, column.var_index);
  PutU16(entry, 9, ColumnMark(table, column));
  // The type picks one of three groups of fields. Collation is the fallback for each type that is
  // neither decimal nor complex, not just for text.
  if (column.type == kJetDecimal) {
    PutU8(entry, L.col_precision, column.precision);
    PutU8(entry, L.col_scale, column.scale);
  } else if (column.type == kJetComplex) {
    PutU32(entry, L.col_complex_id, column.complex_id);
  } else {
    PutU16(entry, L.col_collation, column.collation);
    PutU8(entry, L.col_collation_version, column.collation_version);
  }
  PutU8(entry, L.col_flags, column.flags);
  PutU8(entry, L.col_extra_flags, column.extra_flags);
  // A variable-length column stores 0 here, whatever its fixed_offset holds; its place is given by
  // var_index.
  PutU16(entry, L.col_fixed_offset, column.IsFixedLength() ? column.fixed_offset : 0);
  PutU16(entry, L.col_length, column.length);
  out.Append(entry);
}

// A real index that only foreign-key logical indexes use was made for them.
bool MadeForForeignKey(const TableDefinition& table, uint32_t real) {
  // Stays false when no logical index names this real index, so an unused one is not taken for a
  // foreign-key index. One ordinary logical index among several foreign keys also makes the answer
  // false.
  bool used = false;
  for (const LogicalIndex& logical : table.logical_indexes) {
    if (logical.real_index != real) continue;
    if (!logical.IsForeignKey()) return false;
    used = true;
  }
  return used;
}

// The index of an ACE complex column: Access marks it in the byte after the flags.
bool IndexesComplexColumn(const TableDefinition& table, const RealIndex& index) {
  // An index over several columns is not marked, even if one of them is complex.
  if (index.columns.size() != 1) return false;
  const Column* column = table.ColumnByNumber(index.columns[0].column_number);
  return column != nullptr && column->type == kJetComplex;
}

void RealIndexEntry(ByteSink& out, const TableDefinition& table, const RealIndex& index) {
  std::vector<uint8_t> entry(L.real_index_entry, 0);
  PutU32(entry, 0, C::kRealIndexMark);
  // Every slot is written, used or not, because the entry has a fixed size. A slot takes 3 bytes,
  // the column number and then the sort direction, so slot 2 starts at ri_columns + 6.
  for (size_t k = 0; k < kIndexColumnSlots; ++k) {
    size_t at = L.ri_columns + 3 * k;
    if (k < index.columns.size()) {
      PutU16(entry, at, index.columns[k].column_number);
      PutU8(entry, at + 2, index.columns[k].ascending ? 0x01 : 0x00);
    } else {
      // An empty slot needs 0xFFFF, as the zero already there would read as column number 0.
      PutU16(entry, at, 0xFFFF);
    }
  }
  PutU32(entry, L.ri_usage_map, Stored(index.usage_map));
  PutU32(entry, L.ri_first_page, index.first_page);
  PutU8(entry, L.ri_flags, index.flags);
  if (IndexesComplexColumn(table, index)) PutU8(entry, L.ri_flags + 1, C::kComplexColumnIndexMark);
  out.Append(entry);
}

void LogicalIndexEntry(ByteSink& out, const LogicalIndex& index) {
  std::vector<uint8_t> entry(L.logical_index_entry, 0);
  PutU32(entry, 0, C::kEntryMark);
  PutU32(entry, L.li_number, index.number);
  PutU32(entry, L.li_real_index, index.real_index);
  PutU8(entry, L.li_fk_side, index.foreign_key_side);
  // A negative value keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
  PutU32(entry, L.li_fk_other_index, static_cast<uint32_t>(index.foreign_index));
  PutU32(entry, L.li_fk_other_table, index.foreign_table);
  PutU8(entry, L.li_cascade_update, index.cascade_update);
  PutU8(entry, L.li_cascade_delete, index.cascade_delete);
  PutU8(entry, L.li_kind, index.kind);
  out.Append(entry);
}

void Header(ByteSink& out, const TableDefinition& table) {
  out.U8(static_cast<uint8_t>(PageType::kTableDefinition));
  out.U8(0x01);
  // Free space and the next-page link stay 0 here, since they depend on how the bytes are split;
  // WriteTableDefinition fills them in page by page.
  out.Zeros(P::kHeaderSize - 2);
  out.U32(0);  // length, set at the end
  out.U32(C::kEntryMark);
  out.U32(table.stored_row_count);
  out.U32(table.last_autonumber);
  out.U8(0x01);
  // The byte just written sits at kAutoNumberMark, so this pads from the one after it up to
  // complex_value_id. The fields must land exactly on the layout's offsets, because
  // WriteTableCounters later patches them there.
  out.Zeros(L.complex_value_id - C::kAutoNumberMark - 1);
  out.U32(table.last_complex_value_id);
  out.Zeros(L.table_type - L.complex_value_id - 4);
  out.U8(table.table_type);
  out.U16(table.max_columns);
  out.U16(table.variable_columns);
  out.U16(static_cast<uint16_t>(table.columns.size()));
  out.U32(static_cast<uint32_t>(table.logical_indexes.size()));
  out.U32(static_cast<uint32_t>(table.real_indexes.size()));
  out.U32(Stored(table.owned_pages));
  out.U32(Stored(table.free_pages));
}

// A full page carries kJet4PageSize - kHeaderSize bytes, which is more than `most`; without the
// comparison the unsigned subtraction would wrap round to a huge number.
size_t PageFreeSpace(size_t bytes_after_header) {
  size_t most = kJet4PageSize - 2 * P::kHeaderSize;
  return bytes_after_header >= most ? 0 : most - bytes_after_header;
}

// The pages of the definition now stored at `first`, first page included.
std::vector<uint32_t> OldChain(WritablePageFile& file, uint32_t first) {
  std::vector<uint32_t> chain{first};
  if (first >= file.PageCount()) return chain;
  while (true) {
    Result<Page> page = file.Read(chain.back());
    if (!page || page->type() != PageType::kTableDefinition) return chain;
    uint32_t next = page->view().U32(P::kNextPage);
    // A link back to a page already in the chain ends the walk, so a looped chain cannot keep it
    // running forever.
    if (next == 0 || next >= file.PageCount() || std::find(chain.begin(), chain.end(), next) != chain.end())
      return chain;
    chain.push_back(next);
  }
}

}  // namespace

std::vector<uint8_t> EncodeTableDefinition(const TableDefinition& table) {
  ByteSink out;
  Header(out, table);
  for (uint32_t k = 0; k < table.real_indexes.size(); ++k) {
    // k is the position in real_indexes, which is also what a logical index's real_index refers
    // to; reordering that list breaks the link.
    out.U32(MadeForForeignKey(table, k) ? C::kForeignKeyRealIndex : 0);
    out.U32(table.real_indexes[k].distinct_keys);
    out.U32(0);
  }
  for (const Column& column : table.columns) ColumnEntry(out, table, column);
  // Names carry no column number and are matched to the entries by position, so both loops must
  // run in the same order. The same holds for logical indexes and their names below.
  for (const Column& column : table.columns) Name(out, column.name);
  for (const RealIndex& index : table.real_indexes) RealIndexEntry(out, table, index);
  for (const LogicalIndex& index : table.logical_indexes) LogicalIndexEntry(out, index);
  for (const LogicalIndex& index : table.logical_indexes) Name(out, index.name);
  for (const LongValueMaps& maps : table.long_value_maps) {
    out.U16(maps.column_number);
    out.U32(Stored(maps.owned));
    out.U32(Stored(maps.free));
  }
  // No count is stored for the long value maps; this marker is what ends the list.
  out.U16(kLongValueMapsEnd);
  // The length covers the whole run including its one page header, but not the headers that
  // further pages add.
  PutU32(out.bytes(), L.length, static_cast<uint32_t>(out.size()));
  return std::move(out.bytes());
}

void WriteTableDefinition(WritablePageFile& file, PageAllocator& allocator, const TableDefinition& table) {
  std::vector<uint8_t> bytes = EncodeTableDefinition(table);
  std::vector<uint32_t> chain = OldChain(file, table.tdef_page);
  size_t per_page = kJet4PageSize - P::kHeaderSize;
  // Rounds up: a body of exactly per_page bytes takes one page, one byte more takes two.
  size_t pages = (bytes.size() - P::kHeaderSize + per_page - 1) / per_page;
  while (chain.size() < pages) chain.push_back(allocator.Allocate());
  // A definition that has shrunk gives back the tail of its chain. The first page is always kept,
  // so the table's page number does not change.
  for (size_t k = pages; k < chain.size(); ++k) allocator.Free(chain[k]);
  for (size_t k = 0; k < pages; ++k) {
    std::vector<uint8_t>& page = file.Modify(chain[k]);
    // Clears what the page held before, so nothing of an earlier, longer definition remains behind
    // the new bytes.
    std::fill(page.begin(), page.end(), uint8_t{0});
    size_t from = P::kHeaderSize + k * per_page;
    size_t count = std::min(per_page, bytes.size() - from);
    std::copy(bytes.begin() + from, bytes.begin() + from + count, page.begin() + P::kHeaderSize);
    if (k == 0) std::copy(bytes.begin(), bytes.begin() + P::kHeaderSize, page.begin());
    page[0] = static_cast<uint8_t>(PageType::kTableDefinition);
    page[1] = 0x01;
    PutU16(page, 2, static_cast<uint16_t>(PageFreeSpace(count)));
    // Each page names its successor, which is why the whole chain is allocated before the first
    // page is written; 0 ends it.
    PutU32(page, P::kNextPage, k + 1 < pages ? chain[k + 1] : 0);
  }
}

// Updates the counters in place without encoding the definition again. The page must already hold
// a written definition, and changes to columns or indexes are not stored by this call.
void WriteTableCounters(WritablePageFile& file, const TableDefinition& table) {
  std::vector<uint8_t>& page = file.Modify(table.tdef_page);
  PutU32(page, L.row_count, table.stored_row_count);
  PutU32(page, L.autonumber, table.last_autonumber);
  PutU32(page, L.complex_value_id, table.last_complex_value_id);
}

}  // namespace tabfix::jet
