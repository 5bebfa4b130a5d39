/*
 * Reads the rows of MSysObjects into catalog objects. The definition comes first, because the rows
 * are decoded by it; each row then becomes an object, is recorded as damage, or is dropped.
 * Problems gather in one damage list, and if that is not empty at the end, the file is searched
 * for tables the rows no longer name.
 */
#include "dbengine/catalog/catalog.h"

#include "common/utf8.h"
#include "dbengine/catalog/catalog_definition.h"
#include "dbengine/catalog/lost_tables.h"
#include "dbengine/catalog/system_rows.h"

namespace tabfix::jet {
namespace {

// ToObject indexes a row by ColumnIndex, so both lists must keep the same order.
constexpr std::string_view kColumns[] = {"Id", "ParentId", "Name", "Type", "Flags", "LvProp"};
enum ColumnIndex { kId, kParentId, kName, kType, kFlags, kLvProp };

// A row without a usable id, name or type names no object.
std::optional<CatalogObject> ToObject(const std::vector<Result<Value>>& row, std::vector<Error>& damage) {
  // An unreadable value is recorded as damage, but a null one drops the row silently.
  for (ColumnIndex needed : {kId, kName, kType}) {
    if (!row[needed]) {
      damage.push_back(row[needed].error());
      return std::nullopt;
    }
    if (row[needed]->IsNull()) return std::nullopt;
  }
  CatalogObject object;
  object.id = static_cast<int32_t>(NumberOr(row[kId], 0));
  object.parent_id = static_cast<int32_t>(NumberOr(row[kParentId], 0));
  object.name = TextOr(row[kName], "");
  object.type = static_cast<int16_t>(NumberOr(row[kType], 0));
  object.flags = static_cast<uint32_t>(NumberOr(row[kFlags], 0));
  const Result<Value>& properties = row[kLvProp];
  // Unreadable properties do not cost the object: the error stays with it and is not added to the
  // catalog's damage, so it does not set off the search for lost tables.
  if (!properties) {
    object.properties_damage = properties.error();
  } else if (const auto* bytes = std::get_if<Bytes>(&properties->payload())) {
    object.properties = *bytes;
  }
  return object;
}

}  // namespace

const CatalogObject* Catalog::FindTable(std::string_view name) const {
  for (const CatalogObject& object : objects) {
    if (object.IsLocalTable() && EqualsIgnoreCase(object.name, name)) return &object;
  }
  return nullptr;
}

Result<Catalog> ReadCatalog(DatabaseFile& file, PageInventory& inventory) {
  CatalogDefinition definition = ReadCatalogDefinition(file, kColumns);
  SystemRows rows = ReadSystemRows(file, inventory, definition.table, kColumns);
  Catalog catalog;
  if (definition.damage)
    catalog.damage.push_back(Error{definition.damage->number, "Systemkatalog MSysObjects: " + definition.damage->text});
  catalog.damage.insert(catalog.damage.end(), rows.damage.begin(), rows.damage.end());
  for (const auto& row : rows.rows) {
    if (std::optional<CatalogObject> object = ToObject(row, catalog.damage)) {
      catalog.objects.push_back(std::move(*object));
    }
  }
  // Has to follow the loop, since the search skips the pages and avoids the names already in the
  // catalog.
  if (!catalog.damage.empty()) AddLostTables(file, catalog);
  return catalog;
}

}  // namespace tabfix::jet
