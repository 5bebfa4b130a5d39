#include "dbengine/model/compact_tables.h"

#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/table_builder.h"

namespace tabfix::dao {
namespace {

std::vector<jet::StoredProperty> StoredProperties(const Collection<Property>& properties) {
  std::vector<jet::StoredProperty> stored;
  for (const Property& property : properties) stored.push_back(jet::MakeProperty(property.Name(), property.Value(), false));
  return stored;
}

// The auto-number flags count only on the type they number: Access sets
// 0x40 on text columns as well (Northwind's CategoryName has 0x42).
bool IsAutoNumbered(const jet::Column& column) {
  return (column.IsAutoNumber() && column.type == jet::kJetLong) ||
         (column.IsReplicationAutoNumber() && column.type == jet::kJetGuid);
}

jet::FieldSpec FieldSpecOf(const Field& field, const jet::Column& column, bool calculations) {
  jet::FieldSpec spec;
  spec.name = field.Name();
  spec.type = static_cast<jet::DaoType>(field.Type());
  // Jet's own tables have binary columns longer than a new table's binary
  // may be: their bytes are kept as an OLE object.
  if (spec.type == jet::DaoType::kBinary && field.Size() > jet::table_limits::kMaxBinaryBytes) {
    spec.type = jet::DaoType::kLongBinary;
  }
  if (spec.type == jet::DaoType::kText || spec.type == jet::DaoType::kBinary) spec.size = static_cast<uint16_t>(field.Size());
  spec.auto_increment = IsAutoNumbered(column);
  spec.fixed = (spec.type == jet::DaoType::kText || spec.type == jet::DaoType::kBinary) && column.IsFixedLength();
  spec.hyperlink = column.IsHyperlink();
  spec.precision = column.precision;
  spec.scale = column.scale;
  spec.required = field.Required();
  spec.allow_zero_length = field.AllowZeroLength();
  if (calculations) spec.expression = field.Expression();
  spec.properties = StoredProperties(field.Properties());
  return spec;
}

// "+A;-B" as the writer takes it.
std::vector<jet::IndexFieldSpec> IndexFields(const std::string& list) {
  std::vector<jet::IndexFieldSpec> fields;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string part = list.substr(start, end - start);
    if (part.size() > 1) fields.push_back(jet::IndexFieldSpec{part.substr(1), part.front() != '-'});
    start = end + 1;
  }
  return fields;
}

// Indexes that relations keep are made again with the relations; a damaged
// index is left out.
jet::TableSpec TableSpecOf(const TableDef& table, bool calculations) {
  jet::TableSpec spec;
  spec.name = table.Name();
  const jet::TableDefinition& definition = table.Definition();
  for (const Field& field : table.Fields()) {
    for (const jet::Column& column : definition.columns)
      if (column.name == field.Name()) spec.fields.push_back(FieldSpecOf(field, column, calculations));
  }
  for (const Index& index : table.Indexes()) {
    if (index.Foreign() || Suppressed([&] { (void)index.Fields(); })) continue;
    spec.indexes.push_back(jet::IndexSpec{index.Name(), IndexFields(index.Fields()), index.Primary(),
                                          index.Unique() || index.Primary(), index.IgnoreNulls(), index.Required()});
  }
  spec.properties = StoredProperties(table.Properties());
  return spec;
}

void CopyRows(Database& source, const std::string& table, jet::DatabaseWriter& target, TableCopy& copy) {
  std::optional<Recordset> rows;
  copy.unreadable = Suppressed([&] { rows.emplace(source.OpenRecordset(table)); });
  if (copy.unreadable) return;
  for (; !rows->Eof(); rows->MoveNext()) {
    std::vector<jet::Value> values;
    auto failure = Suppressed([&] {
      for (const Field& field : rows->Fields()) values.push_back(field.Value());
      target.AddRow(table, std::move(values));
    });
    if (failure) {
      ++copy.rows_skipped;
      if (!copy.first_skipped) copy.first_skipped = failure;
    } else {
      ++copy.rows;
    }
  }
}

}  // namespace

TableCopy CopyTable(Database& source, const TableDef& table, jet::DatabaseWriter& target, bool calculations) {
  TableCopy copy;
  copy.refused = Suppressed([&] { target.CreateTable(TableSpecOf(table, calculations)); });
  if (copy.refused) return copy;
  target.Table(table.Name()).SetRules({});
  CopyRows(source, table.Name(), target, copy);
  target.Commit();
  return copy;
}

jet::RelationshipSpec RelationshipSpecOf(const Relation& relation) {
  jet::RelationshipSpec spec{relation.Name(), relation.Table(), relation.ForeignTable(), relation.Attributes()};
  for (const Field& field : relation.Fields()) spec.fields.push_back({field.Name(), field.ForeignName()});
  return spec;
}

}  // namespace tabfix::dao
