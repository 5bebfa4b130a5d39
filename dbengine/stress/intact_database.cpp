/*
 * Reads a file through two handles: the object model gives the table names and definitions, and a
 * format-level one gives the bytes and pages behind them. The catalog is read first, because the
 * pages found there are added to the needs of the tables read after it. Pages are attributed to a
 * read by emptying a shared recorder before it and taking the contents after it. Sorting pages by
 * kind comes last, since it depends on the rows and usage maps already collected.
 */
#include "dbengine/stress/intact_database.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/failure.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/longvalue/long_value.h"
#include "dbengine/model/database.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/stress/recording_pages.h"
#include "dbengine/stress/row_key.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::stress {
namespace {

using jet::TableDefinition;

// Positions of the definition's columns in the order the object model lists
// its fields: by column number.
std::vector<size_t> FieldOrder(const TableDefinition& table) {
  std::vector<size_t> order(table.columns.size());
  // Sorts positions, not columns: column numbers 2, 0, 1 give the order 1, 2, 0. Row keys built
  // this way can be compared with keys made from the object model's fields.
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return table.columns[a].number < table.columns[b].number; });
  return order;
}

size_t ColumnPosition(const TableDefinition& table, const std::string& name) {
  for (size_t k = 0; k < table.columns.size(); ++k)
    if (table.columns[k].name == name) return k;
  throw Failure(jet::kJetCorrupt, "Katalog ohne Spalte " + name);
}

class Reader {
 public:
  Reader(const std::string& path, const std::string& password)
      : file_(jet::DatabaseFile::Open(path, password)), recording_(file_->pages()), inventory_(file_->pages()) {}

  IntactDatabase Read(dao::Database& database) {
    IntactDatabase out;
    out.page_size = file_->pages().PageSize();
    out.page_count = file_->pages().PageCount();
    // Has to precede ReadTable, which takes the catalog's pages from the two members filled here.
    ReadCatalog();
    std::set<uint32_t> map_pages;
    for (const dao::TableDef& table : database.TableDefs()) {
      const TableDefinition& definition = table.Definition();
      out.tables.push_back(ReadTable(table.Name(), definition));
      for (jet::RowPointer map : MapsOf(definition)) map_pages.insert(map.page);
    }
    out.kinds = SortPages(out.tables, map_pages);
    return out;
  }

 private:
  struct TableRows {
    std::set<uint32_t> structure_pages;  // definition and usage map
    std::vector<uint32_t> data_pages;
  };

  TableRows Locate(const TableDefinition& definition) {
    // Drops pages noted by earlier reads. The definition is then read again only to have its pages
    // noted, so its result is checked for failure and discarded.
    recording_.Take();
    (void)jet::ReadTableDefinition(recording_, definition.tdef_page, definition.version, file_->text()).ValueOrThrow();
    TableRows out;
    out.data_pages = jet::FindTablePages(recording_, definition, inventory_).pages;
    out.structure_pages = recording_.Take();
    // Finding the pages reads each one's header; the rows name their own.
    for (uint32_t page : out.data_pages) out.structure_pages.erase(page);
    return out;
  }

  // The catalog rows of local tables, by their TDEF page.
  void ReadCatalog() {
    TableDefinition catalog = jet::ReadTableDefinition(file_->pages(), jet::kCatalogTdefPage, file_->version(),
                                                       file_->text()).ValueOrThrow();
    TableRows located = Locate(catalog);
    catalog_structure_ = located.structure_pages;
    const size_t id = ColumnPosition(catalog, "Id");
    const size_t type = ColumnPosition(catalog, "Type");
    jet::RowScanner scanner(file_->pages(), catalog, located.data_pages);
    while (scanner.Next()) {
      if (!scanner.row()) continue;
      auto values = jet::DecodeRow(scanner.row()->bytes, catalog, file_->text(), file_->pages());
      if (!values || !(*values)[id] || !(*values)[type] || (*values)[type]->IsNull() || (*values)[id]->IsNull()) continue;
      if ((*values)[type]->As<int16_t>() != jet::kObjectLocalTable) continue;
      // Keeps the low 24 bits as the page number: an Id of -2147483606, which is 0x8000002A, gives
      // page 42.
      const uint32_t tdef = static_cast<uint32_t>((*values)[id]->As<int32_t>()) & 0x00FFFFFF;
      catalog_rows_[tdef] = {scanner.location().page, scanner.row()->body.page};
    }
  }

  IntactTable ReadTable(const std::string& name, const TableDefinition& definition) {
    TableRows located = Locate(definition);
    IntactTable out{name, located.structure_pages, {}};
    out.structure_pages.insert(catalog_structure_.begin(), catalog_structure_.end());
    // A table with no catalog row found gets an empty set here, which adds no pages.
    const std::set<uint32_t>& catalog_row = catalog_rows_[definition.tdef_page];
    out.structure_pages.insert(catalog_row.begin(), catalog_row.end());
    const std::vector<size_t> order = FieldOrder(definition);
    jet::RowScanner scanner(file_->pages(), definition, located.data_pages);
    while (scanner.Next()) {
      if (!scanner.row()) throw Failure(jet::kJetCorrupt, "Tabelle " + name + ": Zeile nicht lesbar");
      // The recorder must be emptied before DecodeRow and taken right after it, so that it holds
      // just the pages the decoding fetched, such as those of long values. The scanner reads
      // through the plain source, so the slot and body pages are added by hand below.
      recording_.Take();
      auto values = jet::DecodeRow(scanner.row()->bytes, definition, file_->text(), recording_).ValueOrThrow();
      IntactRow row{{}, recording_.Take(), {}, scanner.location().page, scanner.row()->body.page};
      row.pages.insert({row.head_page, row.body_page});
      row.bytes = RowBytesOf(definition, scanner.location(), scanner.row()->body, scanner.row()->bytes);
      std::vector<jet::Value> fields;
      for (size_t position : order) fields.push_back(std::move(values[position]).ValueOrThrow());
      row.key = RowKey(fields);
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  // The offset word and the bytes of a slot.
  void AddSlot(jet::RowPointer at, std::vector<ByteRange>& out) {
    auto page = jet::DataPage::Decode(file_->pages().Read(at.page).ValueOrThrow(), file_->version()).ValueOrThrow();
    // Offset words are two bytes apart: slot 3 has its word 6 bytes after the first slot's.
    const uint32_t word = static_cast<uint32_t>(jet::data_page_layout::FirstSlotOffset(file_->version()) + 2 * at.slot);
    out.push_back({at.page, word, word + 2});
    const jet::ByteView row = page.Row(at.slot).ValueOrThrow();
    // The row view points into the page's own buffer, so the pointer difference is its offset in
    // the page. A row of 60 bytes at 3900 gives the range [3900, 3960).
    const auto start = static_cast<uint32_t>(row.bytes().data() - page.page().view().bytes().data());
    out.push_back({at.page, start, start + static_cast<uint32_t>(row.size())});
  }

  std::vector<ByteRange> RowBytesOf(const TableDefinition& definition, jet::RowPointer head, jet::RowPointer body,
                                    jet::ByteView bytes) {
    std::vector<ByteRange> out;
    AddSlot(head, out);
    // Without this test a row that was never moved would have its slot listed twice.
    if (body != head) AddSlot(body, out);
    const jet::RowLayout layout = jet::RowLayout::Parse(bytes, definition).ValueOrThrow();
    for (const jet::Column& column : definition.columns) {
      if (column.type != jet::kJetMemo && column.type != jet::kJetOle) continue;
      const std::optional<jet::ByteView> field = layout.VariableBytes(column).ValueOrThrow();
      // A null memo or OLE value has no long-value rows to add.
      if (!field || !layout.Present(column.number)) continue;
      const jet::LongValueRef ref = jet::DecodeLongValueRef(*field).ValueOrThrow();
      for (jet::RowPointer part : jet::LongValueRows(file_->pages(), file_->version(), ref).ValueOrThrow())
        AddSlot(part, out);
    }
    return out;
  }

  static std::vector<jet::RowPointer> MapsOf(const TableDefinition& definition) {
    std::vector<jet::RowPointer> maps = {definition.owned_pages, definition.free_pages};
    for (const jet::RealIndex& index : definition.real_indexes) maps.push_back(index.usage_map);
    for (const jet::LongValueMaps& lv : definition.long_value_maps) maps.insert(maps.end(), {lv.owned, lv.free});
    // Drops null pointers, whose page would otherwise be passed to SortPages as a usage-map page.
    std::erase_if(maps, [](jet::RowPointer map) { return map.IsNull(); });
    return maps;
  }

  PageKinds SortPages(const std::vector<IntactTable>& tables, const std::set<uint32_t>& map_pages) {
    std::set<uint32_t> row_pages;
    for (const IntactTable& table : tables)
      for (const IntactRow& row : table.rows) row_pages.insert(row.pages.begin(), row.pages.end());
    PageKinds kinds;
    // Page 0 is the database header, so counting starts at 1.
    for (uint32_t number = 1; number < file_->pages().PageCount(); ++number) {
      jet::Result<jet::Page> page = file_->pages().Read(number);
      if (!page) continue;
      const jet::PageType type = page->type();
      // The order of the tests decides for pages that fit several kinds. A data page holding
      // usage-map rows counts as a page map even if table rows lie there too, and long-value pages
      // must be caught before the last test, as row_pages can contain them as well. Pages fitting
      // none, such as index pages, go into no list.
      if (type == jet::PageType::kTableDefinition) {
        kinds.definitions.push_back(number);
      } else if (type == jet::PageType::kUsageBitmap || (type == jet::PageType::kData && map_pages.contains(number))) {
        kinds.page_maps.push_back(number);
      } else if (type == jet::PageType::kData && page->view().U32(jet::data_page_layout::kOwner) ==
                                                     jet::data_page_layout::kLongValueOwner) {
        kinds.long_values.push_back(number);
      } else if (type == jet::PageType::kData && row_pages.contains(number)) {
        kinds.table_data.push_back(number);
      }
    }
    return kinds;
  }

  // Declared first because the two members below are built from its pages, and recording_ keeps a
  // reference to them.
  std::unique_ptr<jet::DatabaseFile> file_;
  RecordingPages recording_;
  jet::PageInventory inventory_;
  std::set<uint32_t> catalog_structure_;
  std::map<uint32_t, std::set<uint32_t>> catalog_rows_;
};

}  // namespace

IntactDatabase ReadIntactDatabase(const std::string& path, const std::string& password) {
  dao::Database database = dao::Database::Open(path, true, password);
  // The result holds its own copies, so it stays usable after the database and the reader are
  // gone.
  return Reader(path, password).Read(database);
}

}  // namespace tabfix::stress
