// The rows of a system table (MSysObjects, MSysRelationships), only the
// columns the caller names decoded. A row or page that cannot be read is
// recorded and the scan goes on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/page_inventory.h"
#include "dbengine/pages/result.h"
#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

struct SystemRows {
  // Per row, one result per requested column; a column the table lacks
  // reads as null.
  std::vector<std::vector<Result<Value>>> rows;
  std::vector<Error> damage;  // rows and pages that could not be read
};

// Fails only when the table's definition cannot be read.
Result<SystemRows> ReadSystemRows(DatabaseFile& file, PageInventory& inventory, uint32_t tdef_page,
                                  std::span<const std::string_view> columns);
// The rows of the table of this definition.
SystemRows ReadSystemRows(DatabaseFile& file, PageInventory& inventory, const TableDefinition& table,
                          std::span<const std::string_view> columns);

// Convenience readers for one result: the value when it is there and of the
// expected kind, otherwise `fallback`.
std::string TextOr(const Result<Value>& value, std::string fallback);
int64_t NumberOr(const Result<Value>& value, int64_t fallback);

}  // namespace tabfix::jet
