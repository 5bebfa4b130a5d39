// What a database holds besides its user tables' rows and its relations, as
// text to hold two files against each other: catalog rows by container path,
// query rows by their object's path, and the rows of Access's system tables.
// Ids, dates and owner SIDs are each file's own and left out, as are null
// values (a Jet 3 file lacks columns a Jet 4 file has), Jet's own objects
// that every new file has and the relationships. And a way to damage the
// catalog.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/model/database.h"
#include "dbengine/model/row_text.h"
#include "dbengine/model/value_conversion.h"

namespace tabfix::dao::testing {

struct CatalogObjects {
  std::multiset<std::string> objects;     // "/Forms/Kunden (-32768): Flags=0; LvProp=0x..."
  std::multiset<std::string> queryRows;   // "/Kunden: Attribute=5; Expression='...'"
  std::multiset<std::string> systemRows;  // "MSysAccessObjects: Data=0x...; ID=1"
};

namespace catalog_detail {

using Row = std::map<std::string, jet::Value>;

inline std::vector<Row> Rows(Database& db, const std::string& table) {
  std::vector<Row> rows;
  for (Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) {
    Row row;
    for (const Field& field : rs.Fields()) row.emplace(field.Name(), field.Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

inline int32_t Number(const Row& row, const std::string& column) {
  return static_cast<int32_t>(NumberOf(row.at(column)).value_or(0));
}

// The values that are not null and not in `left_out`, by column name.
inline std::string Values(const Row& row, const std::set<std::string>& left_out) {
  std::string text;
  for (const auto& [name, value] : row)
    if (!value.IsNull() && !left_out.contains(name)) text += (text.empty() ? "" : "; ") + name + "=" + ValueText(value);
  return text;
}

}  // namespace catalog_detail

inline CatalogObjects ReadCatalogObjects(Database& db) {
  using namespace catalog_detail;
  constexpr int32_t kRoot = 0x0F000000;
  const std::vector<Row> objects = Rows(db, "MSysObjects");
  std::map<int32_t, const Row*> byId;
  for (const Row& row : objects) byId[Number(row, "Id")] = &row;
  std::function<std::string(int32_t, int)> path = [&](int32_t id, int depth) -> std::string {
    auto found = byId.find(id);
    if (id == kRoot || found == byId.end() || depth > 16) return id == kRoot ? "" : "#" + std::to_string(id);
    return path(Number(*found->second, "ParentId"), depth + 1) + "/" + found->second->at("Name").As<std::string>();
  };
  const std::set<std::string> jetsOwn = {"/Tables", "/Databases", "/Relationships", "/Databases/MSysDb"};
  CatalogObjects out;
  for (const Row& row : objects) {
    const std::string key = path(Number(row, "Id"), 0);
    const int32_t type = Number(row, "Type");
    const bool jetTable = type == 1 && key.starts_with("/Tables/MSys") && Number(row, "Flags") < 0;
    if (jetsOwn.contains(key) || jetTable || type == 8) continue;
    const std::string values =
        type == 1 ? "Flags=" + std::to_string(Number(row, "Flags"))
                  : Values(row, {"Id", "ParentId", "Name", "Type", "DateCreate", "DateUpdate", "Owner"});
    out.objects.insert(key + " (" + std::to_string(type) + "): " + values);
  }
  for (const Row& row : Rows(db, "MSysQueries"))
    out.queryRows.insert(path(Number(row, "ObjectId"), 0) + ": " + Values(row, {"ObjectId"}));
  for (const TableDef& table : db.TableDefs()) {
    const std::string& name = table.Name();
    if (name.rfind("MSys", 0) != 0 || name == "MSysObjects" || name == "MSysQueries" || name == "MSysACEs" ||
        name == "MSysRelationships")
      continue;
    for (const Row& row : Rows(db, name)) out.systemRows.insert(name + ": " + Values(row, {}));
  }
  return out;
}

// Every row on the last data page of MSysObjects of a Jet 4 file is made to
// point past its page: those catalog rows cannot be read.
inline void DamageLastCatalogPage(const std::string& path) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> page(4096);
  std::optional<uint32_t> last;
  for (uint32_t number = 3; file.seekg(number * 4096ull) && file.read(page.data(), 4096); ++number) {
    uint32_t owner = 0;
    std::memcpy(&owner, &page[4], 4);
    if (page[0] == 1 && page[1] == 1 && owner == 2) last = number;
  }
  ASSERT_TRUE(last);
  file.clear();
  file.seekg(*last * 4096ull);
  file.read(page.data(), 4096);
  const uint16_t rows = static_cast<uint16_t>(static_cast<uint8_t>(page[12]) | static_cast<uint8_t>(page[13]) << 8);
  for (uint16_t k = 0; k < rows; ++k) page[14 + 2 * k + 1] = 0x1F;  // offset 0x1Fxx: past the page
  file.seekp(*last * 4096ull);
  file.write(page.data(), 4096);
}

}  // namespace tabfix::dao::testing
