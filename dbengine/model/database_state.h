// What every object of one open database shares: the file, the page
// inventory (built on first need) and whether Close has been called; and,
// read on first need, the catalog (by the collections and complex fields),
// MSysComplexColumns and the flat tables' values (complex_value.h), which
// hold as long as the file does not change (the state is read anew then).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/complex_columns.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/page_inventory.h"

namespace tabfix::dao {

struct ComplexValues;

struct DatabaseState {
  explicit DatabaseState(std::unique_ptr<jet::DatabaseFile> opened)
      : file(std::move(opened)), inventory(file->pages()) {}

  // Throws Failure 3420 once the database has been closed.
  void CheckOpen() const;
  // The catalog, read on first need; throws Failure when it cannot be read.
  const jet::Catalog& Catalog();

  std::unique_ptr<jet::DatabaseFile> file;
  jet::PageInventory inventory;
  bool closed = false;

  std::optional<jet::Catalog> catalog;
  std::optional<jet::ComplexColumns> complex_columns;
  std::map<int32_t, std::shared_ptr<const ComplexValues>> complex_values;  // by flat table id
};

}  // namespace tabfix::dao
