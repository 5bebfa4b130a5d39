#include "dbengine/rows/table_pages.h"

#include "dbengine/rows/usage_map.h"

namespace tabfix::jet {

TablePages FindTablePages(PageSource& pages, const TableDefinition& table, PageInventory& inventory) {
  Result<std::vector<uint32_t>> mapped = ReadUsageMap(pages, table.version, table.owned_pages);
  if (mapped) return TablePages{std::move(mapped).value(), std::nullopt};
  return TablePages{inventory.DataPagesOwnedBy(table.tdef_page), mapped.error()};
}

}  // namespace tabfix::jet
