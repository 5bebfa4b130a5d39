// DBEngine::CompactDatabase: every table of the source (read through the
// object model) written into a new Jet 4 file, with its properties, indexes
// and rows, then the relations and the other catalog objects. What cannot be
// read is skipped and counted.
#include <cstdint>
#include <optional>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/compact_objects.h"
#include "dbengine/model/workspace.h"
#include "dbengine/writer/database_writer.h"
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

jet::FieldSpec FieldSpecOf(const Field& field, const jet::Column& column) {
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
jet::TableSpec TableSpecOf(const TableDef& table) {
  jet::TableSpec spec;
  spec.name = table.Name();
  const jet::TableDefinition& definition = table.Definition();
  for (const Field& field : table.Fields()) {
    for (const jet::Column& column : definition.columns)
      if (column.name == field.Name()) spec.fields.push_back(FieldSpecOf(field, column));
  }
  for (const Index& index : table.Indexes()) {
    if (index.Foreign() || Suppressed([&] { (void)index.Fields(); })) continue;
    spec.indexes.push_back(jet::IndexSpec{index.Name(), IndexFields(index.Fields()), index.Primary(),
                                          index.Unique() || index.Primary(), index.IgnoreNulls(), index.Required()});
  }
  spec.properties = StoredProperties(table.Properties());
  return spec;
}

class Compaction {
 public:
  Compaction(Database& source, jet::DatabaseWriter& target, CompactReport& report)
      : source_(source), target_(target), report_(report) {}

  void CopyTables() {
    std::vector<std::string> present = target_.TableNames();
    for (const TableDef& table : source_.TableDefs()) {
      bool exists = false;
      for (const std::string& name : present) exists = exists || EqualsIgnoreCase(name, table.Name());
      if (exists) continue;
      if (Suppressed([&] { target_.CreateTable(TableSpecOf(table)); })) {
        ++report_.tables_skipped;
        continue;
      }
      ++report_.tables;
      // Rows stored before a field got its Required or AllowZeroLength rule
      // are kept as they are, as Jet's own compaction keeps them.
      target_.Table(table.Name()).SetRules({});
      CopyRows(table.Name());
      target_.Commit();
    }
  }

  void CopyRelations() {
    std::vector<Relation> relations;
    if (Suppressed([&] {
          for (const Relation& relation : source_.Relations()) relations.push_back(relation);
        })) {
      return;
    }
    for (const Relation& relation : relations) {
      jet::RelationshipSpec spec{relation.Name(), relation.Table(), relation.ForeignTable(), relation.Attributes()};
      for (const Field& field : relation.Fields()) spec.fields.push_back({field.Name(), field.ForeignName()});
      if (Suppressed([&] { target_.CreateRelationship(spec); })) ++report_.relations_skipped;
    }
    target_.Commit();
  }

 private:
  void CopyRows(const std::string& table) {
    std::optional<Recordset> rows;
    if (Suppressed([&] { rows.emplace(source_.OpenRecordset(table)); })) return;
    for (; !rows->Eof(); rows->MoveNext()) {
      std::vector<jet::Value> values;
      auto failure = Suppressed([&] {
        for (const Field& field : rows->Fields()) values.push_back(field.Value());
        target_.AddRow(table, std::move(values));
      });
      if (failure) {
        ++report_.rows_skipped;
      } else {
        ++report_.rows;
      }
    }
  }

  Database& source_;
  jet::DatabaseWriter& target_;
  CompactReport& report_;
};

}  // namespace

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& destination,
                                        const std::string& locale, const std::string& password) const {
  Database from = Database::Open(source, true, password);
  std::unique_ptr<jet::DatabaseWriter> to = jet::DatabaseWriter::Create(destination, locale, password);
  CompactReport report;
  Compaction compaction(from, *to, report);
  compaction.CopyTables();
  compaction.CopyRelations();
  const ObjectsCopied objects = CopyCatalogObjects(from, *to);
  report.objects = objects.objects;
  report.objects_skipped = objects.skipped;
  from.Close();
  return report;
}

}  // namespace tabfix::dao
