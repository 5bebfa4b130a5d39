#include "dbengine/catalog/lost_tables.h"

#include <set>

#include "common/utf8.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

constexpr int32_t kTablesContainer = 0x0F000001;

// First pages of table definitions: TDEF pages that no other TDEF page
// continues into.
std::vector<uint32_t> FirstDefinitionPages(PageSource& pages) {
  std::vector<uint32_t> definitions;
  std::set<uint32_t> continuations;
  for (uint32_t number = 1; number < pages.PageCount(); ++number) {
    Result<Page> page = pages.Read(number);
    if (!page || page->type() != PageType::kTableDefinition) continue;
    definitions.push_back(number);
    continuations.insert(page->view().U32(tdef_page_layout::kNextPage));
  }
  std::erase_if(definitions, [&](uint32_t page) { return continuations.contains(page); });
  return definitions;
}

// Jet puts these system tables on the same pages in every file seen.
std::string JetSystemTableOn(uint32_t page) {
  switch (page) {
    case 3: return "MSysACEs";
    case 4: return "MSysQueries";
    case 5: return "MSysRelationships";
    default: return "";
  }
}

std::string WantedName(uint32_t page, bool system) {
  if (!system) return "Tabelle_" + std::to_string(page);
  const std::string jet = JetSystemTableOn(page);
  return jet.empty() ? "MSysTabelle_" + std::to_string(page) : jet;
}

bool NameTaken(const Catalog& catalog, const std::string& name) {
  for (const CatalogObject& object : catalog.objects)
    if (object.parent_id == kTablesContainer && EqualsIgnoreCase(object.name, name)) return true;
  return false;
}

std::string FreeName(const Catalog& catalog, const std::string& wanted) {
  std::string name = wanted;
  for (int suffix = 2; NameTaken(catalog, name); ++suffix) name = wanted + "_" + std::to_string(suffix);
  return name;
}

}  // namespace

void AddLostTables(DatabaseFile& file, Catalog& catalog) {
  std::set<uint32_t> named{kCatalogTdefPage};
  for (const CatalogObject& object : catalog.objects)
    if (object.IsLocalTable()) named.insert(object.TdefPage());
  for (uint32_t page : FirstDefinitionPages(file.pages())) {
    if (named.contains(page)) continue;
    Result<TableDefinition> definition = ReadTableDefinition(file.pages(), page, file.version(), file.text());
    if (!definition) continue;
    const bool system = definition->table_type == kSystemTableType;
    CatalogObject object;
    object.id = static_cast<int32_t>(page);
    object.parent_id = kTablesContainer;
    object.name = FreeName(catalog, WantedName(page, system));
    object.type = kObjectLocalTable;
    object.flags = system ? catalog_flags::kJetSystem : 0;
    catalog.objects.push_back(std::move(object));
  }
}

}  // namespace tabfix::jet
