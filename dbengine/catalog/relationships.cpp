#include "dbengine/catalog/relationships.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "dbengine/catalog/system_rows.h"

namespace tabfix::jet {
namespace {

constexpr std::string_view kColumns[] = {"szRelationship", "grbit", "icolumn", "szObject",
                                         "szColumn", "szReferencedObject", "szReferencedColumn"};
enum ColumnIndex { kName, kFlags, kPosition, kTable, kColumn, kReferencedTable, kReferencedColumn };

struct Pair {
  int64_t position;
  StoredRelationship::ColumnPair columns;
};

}  // namespace

Result<Relationships> ReadRelationships(DatabaseFile& file, PageInventory& inventory, const Catalog& catalog) {
  Relationships out;
  const CatalogObject* table = catalog.FindTable("MSysRelationships");
  if (table == nullptr) return out;
  Result<SystemRows> rows = ReadSystemRows(file, inventory, table->TdefPage(), kColumns);
  if (!rows) return Error{rows.error().number, "Systemtabelle MSysRelationships: " + rows.error().text};
  out.damage = std::move(rows->damage);
  std::map<std::tuple<std::string, std::string, std::string>, size_t> known;
  std::vector<std::vector<Pair>> pairs;
  for (const auto& row : rows->rows) {
    StoredRelationship r{TextOr(row[kName], ""), TextOr(row[kTable], ""), TextOr(row[kReferencedTable], ""),
                         static_cast<int32_t>(NumberOr(row[kFlags], 0)), {}};
    auto [at, added] = known.try_emplace({r.name, r.table, r.referenced_table}, out.list.size());
    if (added) {
      out.list.push_back(std::move(r));
      pairs.emplace_back();
    }
    pairs[at->second].push_back(
        Pair{NumberOr(row[kPosition], -1), {TextOr(row[kColumn], ""), TextOr(row[kReferencedColumn], "")}});
  }
  for (size_t k = 0; k < pairs.size(); ++k) {
    std::stable_sort(pairs[k].begin(), pairs[k].end(),
                     [](const Pair& a, const Pair& b) { return a.position < b.position; });
    for (Pair& pair : pairs[k]) out.list[k].columns.push_back(std::move(pair.columns));
  }
  return out;
}

}  // namespace tabfix::jet
