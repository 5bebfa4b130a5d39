// Which data pages hold a table's rows. An intact usage map is trusted:
// pages a table gave up keep their owner field and their old rows, and those
// rows must not come back. The map counts as damaged when it cannot be read
// or names a page that plainly belongs to something else (another table's
// data page, an index or definition page): then the table's rows are also
// looked for on every data page that names the table as its owner. A listed
// page that is unreadable or garbled stays in the list, so that the scan
// reports it as a damaged page. A map naming pages past the end of the file
// (cut short) counts as damaged, and those pages stay listed too.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbengine/pages/page_inventory.h"
#include "dbengine/pages/page_source.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

struct TablePages {
  std::vector<uint32_t> pages;  // ascending
  // Why the usage map could not be trusted; the pages then include the
  // owner scan's.
  std::optional<Error> map_damage;
};

// Reads the table's usage map and the header of each page it names.
TablePages FindTablePages(PageSource& pages, const TableDefinition& table, PageInventory& inventory);

}  // namespace tabfix::jet
