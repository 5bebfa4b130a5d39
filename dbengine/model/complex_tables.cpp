#include "dbengine/model/complex_tables.h"

#include <map>
#include <optional>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/model/field.h"
#include "dbengine/model/recordset.h"

namespace tabfix::dao {
namespace {

constexpr int32_t kTablesContainer = 0x0F000001;  // MSysObjects.ParentId of a table

}  // namespace

bool IsComplexValueTable(const TableDef& table) {
  return (static_cast<uint32_t>(table.Attributes()) & jet::catalog_flags::kJetSystem) != 0 &&
         StartsWithIgnoreCase(table.Name(), "f_");
}

std::string FlatTableOf(Database& source, const std::string& table, const std::string& column) {
  std::string flat;
  Suppressed([&] {
    auto number = [](const Field& field) {
      const jet::Value value = field.Value();
      const auto* n = std::get_if<int32_t>(&value.payload());
      return n != nullptr ? std::optional<int32_t>(*n) : std::nullopt;
    };
    auto text = [](const Field& field) {
      const jet::Value value = field.Value();
      const auto* t = std::get_if<std::string>(&value.payload());
      return t != nullptr ? *t : std::string();
    };
    std::optional<int32_t> tableId;
    std::map<int32_t, std::string> names;
    for (Recordset objects = source.OpenRecordset("MSysObjects"); !objects.Eof(); objects.MoveNext()) {
      const std::optional<int32_t> id = number(objects.Fields()["Id"]);
      if (!id) continue;
      const std::string name = text(objects.Fields()["Name"]);
      names[*id] = name;
      if (EqualsIgnoreCase(name, table) && number(objects.Fields()["ParentId"]) == kTablesContainer) tableId = id;
    }
    for (Recordset complex = source.OpenRecordset("MSysComplexColumns"); !complex.Eof(); complex.MoveNext()) {
      if (!EqualsIgnoreCase(text(complex.Fields()["ColumnName"]), column) ||
          number(complex.Fields()["ConceptualTableID"]) != tableId)
        continue;
      const std::optional<int32_t> flatId = number(complex.Fields()["FlatTableID"]);
      if (flatId && names.count(*flatId) != 0) flat = names[*flatId];
    }
  });
  return flat;
}

}  // namespace tabfix::dao
