// Which data pages hold a table's rows. An intact usage map is trusted:
// pages a table gave up keep their owner field and their old rows, and those
// rows must not come back. Only when the map cannot be read are the pages
// found by their owner field.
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
  // Why the usage map could not be used; the pages then come from the
  // owner scan.
  std::optional<Error> map_damage;
};

TablePages FindTablePages(PageSource& pages, const TableDefinition& table, PageInventory& inventory);

}  // namespace tabfix::jet
