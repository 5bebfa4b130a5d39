/*
 * Reads the relationship table row by row and joins the rows that belong together.
 * ReadRelationships finds the table through the catalog, so the catalog must be read first, and
 * turns its rows into RelationshipRow values. GroupRelationshipRows works on those values alone,
 * without a file.
 */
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

// Carries the position until the sort is done; the finished relationship no longer holds it.
struct Pair {
  int64_t position;
  StoredRelationship::ColumnPair columns;
};

}  // namespace

std::vector<StoredRelationship> GroupRelationshipRows(const std::vector<RelationshipRow>& rows) {
  std::vector<StoredRelationship> out;
  // Maps name and both tables to an index valid in `out` and in `pairs`, which grow together.
  // Indexes stay correct when the vectors reallocate, unlike pointers.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> known;
  std::vector<std::vector<Pair>> pairs;
  for (const RelationshipRow& row : rows) {
    auto [at, added] = known.try_emplace({row.name, row.table, row.referenced_table}, out.size());
    if (added) {
      // The flags come from the first row of the group; those of later rows are not compared.
      out.push_back(StoredRelationship{row.name, row.table, row.referenced_table, row.flags, {}});
      pairs.emplace_back();
    }
    pairs[at->second].push_back(Pair{row.position, {row.column, row.referenced_column}});
  }
  for (size_t k = 0; k < pairs.size(); ++k) {
    // Stable, so pairs with equal positions keep their row order. A row without a readable
    // position has -1 and sorts ahead of position 0.
    std::stable_sort(pairs[k].begin(), pairs[k].end(),
                     [](const Pair& a, const Pair& b) { return a.position < b.position; });
    for (Pair& pair : pairs[k]) out[k].columns.push_back(std::move(pair.columns));
  }
  return out;
}

Result<Relationships> ReadRelationships(DatabaseFile& file, PageInventory& inventory, const Catalog& catalog) {
  Relationships out;
  const CatalogObject* table = catalog.FindTable("MSysRelationships");
  if (table == nullptr) return out;
  Result<SystemRows> rows = ReadSystemRows(file, inventory, table->TdefPage(), kColumns);
  if (!rows) return Error{rows.error().number, "Systemtabelle MSysRelationships: " + rows.error().text};
  out.damage = std::move(rows->damage);
  std::vector<RelationshipRow> stored;
  for (const auto& row : rows->rows) {
    stored.push_back(RelationshipRow{TextOr(row[kName], ""), static_cast<int32_t>(NumberOr(row[kFlags], 0)),
                                     NumberOr(row[kPosition], -1), TextOr(row[kTable], ""), TextOr(row[kColumn], ""),
                                     TextOr(row[kReferencedTable], ""), TextOr(row[kReferencedColumn], "")});
  }
  out.list = GroupRelationshipRows(stored);
  return out;
}

}  // namespace tabfix::jet
