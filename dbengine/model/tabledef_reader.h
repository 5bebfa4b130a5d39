// Building a TableDef from the catalog row of a table, its table definition
// and its property data.
#pragma once

#include "dbengine/catalog/catalog.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/pages/database_file.h"

namespace tabfix::dao {

TableDef ReadTableDef(jet::DatabaseFile& file, const jet::CatalogObject& object);
// The same, with the table definition read through `pages`, pages of `file`.
TableDef ReadTableDef(jet::DatabaseFile& file, jet::PageSource& pages, const jet::CatalogObject& object);

}  // namespace tabfix::dao
