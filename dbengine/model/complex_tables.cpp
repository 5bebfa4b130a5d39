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
constexpr int kMemoType = static_cast<int>(jet::DaoType::kMemo);
constexpr int kDateType = static_cast<int>(jet::DaoType::kDate);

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

std::optional<ComplexShape> ComplexShapeOf(Database& source, const std::string& table, const std::string& field) {
  std::optional<ComplexShape> shape;
  Suppressed([&] {
    const jet::ComplexKind kind = source.OpenRecordset(table).Fields()[field].ComplexKind();
    if (kind == jet::ComplexKind::kAttachment) {
      shape = ComplexShape{kind, std::nullopt, {}};
      return;
    }
    const std::string flat = FlatTableOf(source, table, field);
    if (flat.empty()) return;
    if (kind == jet::ComplexKind::kMultiValue) {
      shape = ComplexShape{kind, source.TableDefs()[flat].Fields()["Value"], {}};
      return;
    }
    // Only a memo of the table can keep its history.
    const TableDef& parent = source.TableDefs()[table];
    for (const Field& value : source.TableDefs()[flat].Fields())
      if (value.Type() == kMemoType && parent.Fields().Contains(value.Name()) &&
          parent.Fields()[value.Name()].Type() == kMemoType)
        shape = ComplexShape{kind, std::nullopt, value.Name()};
  });
  return shape;
}

void MakeComplexLike(const Field& field, const ComplexShape& shape) {
  if (shape.kind == jet::ComplexKind::kVersionHistory)
    field.SetVersionHistory(shape.memo);
  else
    field.SetComplex(shape.kind);
  // A source's complex field has the attributes of its value id (an auto-number).
  field.SetAttributes(kVariableField);
  if (shape.value) {
    field.SetType(shape.value->Type());
    field.SetSize(shape.value->Size());
    field.SetPrecision(shape.value->Precision(), shape.value->Scale());
  }
}

void AddComplexEntry(jet::ComplexKind kind, Recordset& rows, ComplexEntries& entries) {
  if (kind == jet::ComplexKind::kMultiValue) {
    entries.values.push_back(rows.Fields()["Value"].Value());
    return;
  }
  if (kind == jet::ComplexKind::kVersionHistory) {
    // The memo's text (its field has the memo's name) and its date.
    MemoVersion version{jet::Value::Null(jet::DaoType::kMemo), jet::Value::Null(jet::DaoType::kDate)};
    for (const Field& value : rows.Fields()) {
      if (value.Type() == kMemoType) version.text = value.Value();
      if (value.Type() == kDateType) version.modified = value.Value();
    }
    entries.versions.push_back(std::move(version));
    return;
  }
  const jet::Value name = rows.Fields()["FileName"].Value();
  const jet::Value data = rows.Fields()["FileData"].Value();
  ComplexFile file;
  if (const auto* text = std::get_if<std::string>(&name.payload())) file.name = *text;
  if (const auto* bytes = std::get_if<jet::Bytes>(&data.payload())) file.data = *bytes;
  entries.files.push_back(std::move(file));
}

}  // namespace tabfix::dao
