// Reading whole tables in tests: every row slot of a table, decoded.
#pragma once

#include <string>
#include <vector>

#include "dbengine/pages/database_file.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet::testing {

struct ScannedTable {
  std::vector<std::vector<Value>> rows;  // rows whose every value decoded
  int damaged = 0;                       // entries that failed: pages, rows or values
};

// Tallies a scan without stopping at damage: each entry the scanner yields ends up either as one
// element of rows or as one count in damaged. The caller chooses the pages, so the result covers
// just what data_pages names.
inline ScannedTable ScanRows(PageSource& pages, const TableDefinition& table, const TextEncoding& text,
                             const std::vector<uint32_t>& data_pages) {
  ScannedTable out;
  RowScanner scanner(pages, table, data_pages);
  while (scanner.Next()) {
    // An entry without a row is a page or slot the scanner could not read. It counts once, and the
    // loop moves on to the next entry.
    if (!scanner.row()) {
      ++out.damaged;
      continue;
    }
    auto values = DecodeRow(scanner.row()->bytes, table, text, pages);
    bool whole = values.ok();
    std::vector<Value> row;
    // The first failed value ends the loop and the partly filled row is dropped, so a row with
    // three bad columns still adds one to damaged.
    for (size_t k = 0; whole && k < values->size(); ++k) {
      whole = (*values)[k].ok();
      if (whole) row.push_back((*values)[k].value());
    }
    if (whole)
      out.rows.push_back(std::move(row));
    else
      ++out.damaged;
  }
  return out;
}

inline ScannedTable ScanTable(PageSource& pages, JetVersion version, const TextEncoding& text, uint32_t tdef_page) {
  // A definition that cannot be read throws here and is not counted in damaged.
  TableDefinition table = ReadTableDefinition(pages, tdef_page, version, text).ValueOrThrow();
  PageInventory inventory(pages);
  return ScanRows(pages, table, text, FindTablePages(pages, table, inventory).pages);
}

inline ScannedTable ScanTable(DatabaseFile& db, uint32_t tdef_page) {
  return ScanTable(db.pages(), db.version(), db.text(), tdef_page);
}

}  // namespace tabfix::jet::testing
