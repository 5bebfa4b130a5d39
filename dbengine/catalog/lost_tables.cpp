/*
 * Gives tables that the catalog no longer names an entry of their own. AddLostTables goes through
 * the first pages of the table definitions in the file and skips those the catalog already points
 * to. For the others it derives a name from the column names, the table type or the page number,
 * and makes it unique. Each new entry joins the catalog at once, so the following names are
 * checked against it too.
 */
#include "dbengine/catalog/lost_tables.h"

#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

constexpr int32_t kTablesContainer = 0x0F000001;

// Jet puts these system tables on the same pages in every file seen.
std::string JetSystemTableOn(uint32_t page) {
  switch (page) {
    case 3: return "MSysACEs";
    case 4: return "MSysQueries";
    case 5: return "MSysRelationships";
    default: return "";
  }
}

// Access's own tables, known by their column names (any order) in the
// files Access writes. Tables whose columns a user table could as well have
// ("Id", "Name", "Type" of MSysNavPaneObjectIDs) are left out: such a table
// comes back as a user table, rows and all.
struct AccessTable {
  // Columns must match as a whole set, not as a subset, so a table known in two forms, such as
  // MSysIMEXColumns with and without "Attributes", needs two entries.
  const char* name;
  std::vector<const char*> columns;
  bool needs_access_data;  // a column "Data" as only Access makes it (AccessData)
};

const std::vector<AccessTable>& AccessTables() {
  static const std::vector<AccessTable> tables = {
      {"MSysAccessObjects", {"Data", "ID"}, true},
      {"MSysAccessStorage", {"DateCreate", "DateUpdate", "Id", "Lv", "Name", "ParentId", "Type"}, false},
      {"MSysAccessXML", {"Id", "LValue", "ObjectGuid", "ObjectName", "Property", "Value"}, false},
      {"MSysCmdbars", {"Grptbcd", "TbName"}, false},
      {"MSysIMEXColumns", {"DataType", "FieldName", "IndexType", "SkipColumn", "SpecID", "Start", "Width"}, false},
      {"MSysIMEXColumns",
       {"Attributes", "DataType", "FieldName", "IndexType", "SkipColumn", "SpecID", "Start", "Width"}, false},
      {"MSysIMEXSpecs",
       {"DateDelim", "DateFourDigitYear", "DateLeadingZeros", "DateOrder", "DecimalPoint", "FieldSeparator",
        "FileType", "SpecID", "SpecName", "SpecType", "StartRow", "TextDelim", "TimeDelim"},
       false},
      {"MSysModules", {"__A__"}, false},
      {"MSysModules2", {"Flags", "Form", "Module", "Name", "ReplicationVersion", "Type", "TypeInfo", "Version"}, false},
      {"MSysNameMap", {"GUID", "Id", "Name", "NameMap", "Type"}, false},
      {"MSysNavPaneGroupCategories", {"Filter", "Flags", "Id", "Name", "Position", "SelectedObjectID", "Type"}, false},
      {"MSysNavPaneGroupToObjects", {"Flags", "GroupID", "Icon", "Id", "Name", "ObjectID", "Position"}, false},
      {"MSysNavPaneGroups",
       {"Flags", "GroupCategoryID", "Id", "Name", "Object Type Group", "ObjectID", "Position"}, false},
  };
  return tables;
}

// MSysAccessObjects' "Data": type 0x11 in Jet 4 files, binary of 241 bytes
// in Jet 3 files.
bool AccessData(const Column& column) {
  constexpr uint8_t kAccessDataType = 0x11;
  constexpr uint16_t kJet3AccessDataLength = 241;
  return EqualsIgnoreCase(column.name, "Data") &&
         (column.type == kAccessDataType || (column.type == kJetBinary && column.length == kJet3AccessDataLength));
}

std::string AccessTableOf(const TableDefinition& definition) {
  // Both sides are folded and sorted by the set, so neither letter case nor column order affects
  // the comparison.
  std::set<std::string> columns;
  bool access_data = false;
  for (const Column& column : definition.columns) {
    columns.insert(FoldCase(column.name));
    access_data |= AccessData(column);
  }
  for (const AccessTable& table : AccessTables()) {
    std::set<std::string> wanted;
    for (const char* column : table.columns) wanted.insert(FoldCase(column));
    // A user table may well have just "Data" and "ID"; the check on the type of "Data" keeps it
    // from being taken for MSysAccessObjects.
    if (wanted == columns && (access_data || !table.needs_access_data)) return table.name;
  }
  return "";
}

// `access`: the name of Access's own table it is, or "".
std::string WantedName(uint32_t page, const TableDefinition& definition, const std::string& access) {
  // Recognised columns win over the table type. Otherwise a user table on page 57 becomes
  // "Tabelle_57" and a system table there "MSysTabelle_57", while a system table on page 3 is
  // "MSysACEs".
  if (!access.empty()) return access;
  if (definition.table_type != kSystemTableType) return "Tabelle_" + std::to_string(page);
  const std::string jet = JetSystemTableOn(page);
  return jet.empty() ? "MSysTabelle_" + std::to_string(page) : jet;
}

// Objects of any type in the container count, not just local tables, so a generated name does not
// collide with a linked table there either.
bool NameTaken(const Catalog& catalog, const std::string& name) {
  for (const CatalogObject& object : catalog.objects)
    if (object.parent_id == kTablesContainer && EqualsIgnoreCase(object.name, name)) return true;
  return false;
}

std::string FreeName(const Catalog& catalog, const std::string& wanted) {
  std::string name = wanted;
  // Numbering starts at 2: if "Tabelle_57" is taken, "Tabelle_57_2" is tried, then "Tabelle_57_3".
  for (int suffix = 2; NameTaken(catalog, name); ++suffix) name = wanted + "_" + std::to_string(suffix);
  return name;
}

}  // namespace

void AddLostTables(DatabaseFile& file, Catalog& catalog) {
  // The catalog's own definition page is entered from the start, so the catalog is not added as a
  // lost table even if its own row is gone.
  std::set<uint32_t> named{kCatalogTdefPage};
  for (const CatalogObject& object : catalog.objects)
    if (object.IsLocalTable()) named.insert(object.TdefPage());
  for (uint32_t page : FirstDefinitionPages(file.pages())) {
    if (named.contains(page)) continue;
    Result<TableDefinition> definition = ReadTableDefinition(file.pages(), page, file.version(), file.text());
    // A definition that cannot be read is passed over without an entry in the damage list.
    if (!definition) continue;
    CatalogObject object;
    // The page number serves as the id, so TdefPage() leads back to this definition.
    object.id = static_cast<int32_t>(page);
    object.parent_id = kTablesContainer;
    const std::string access = AccessTableOf(*definition);
    object.name = FreeName(catalog, WantedName(page, *definition, access));
    object.type = kObjectLocalTable;
    // The table type decides first: a system table gets the Jet flag even if its columns are those
    // of an Access table. The Access flag goes to recognised tables of other types, and the rest
    // get 0, which makes them user tables.
    object.flags = definition->table_type == kSystemTableType ? catalog_flags::kJetSystem
                   : access.empty()                           ? 0
                                                              : catalog_flags::kAccessSystem;
    catalog.objects.push_back(std::move(object));
  }
}

}  // namespace tabfix::jet
