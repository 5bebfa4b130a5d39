/*
 * Copies a database in two passes: for each user table its definition and then its rows, and after
 * all tables the relations, because both ends of a relation must already be in the target.
 * CopyDatabase owns the CopyFigures; RowCopy adds refusal texts to it by reference and returns the
 * counts of its own table. A Failure from a definition or relation ends the copy, while one from
 * reading, filling or saving a row is caught and counted.
 */
#include "dbengine/tools/jetcopy_copier.h"

#include <chrono>
#include <optional>

#include "common/failure.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::jetcopy {
namespace {

using dao::Field;
using dao::Index;
using dao::Property;
using dao::TableDef;

// Any other attribute bit of the source field is masked out before SetAttributes.
constexpr int32_t kCopiedFieldAttributes = dao::kFixedField | dao::kAutoIncrField | dao::kHyperlinkField;

bool IsUserTable(const TableDef& table) { return (table.Attributes() & dao::kSystemObject) == 0; }

void CopyField(const Field& from, TableDef& to) {
  Field field = to.CreateField(from.Name(), from.Type(), from.Size());
  field.SetAttributes(from.Attributes() & kCopiedFieldAttributes);
  field.SetRequired(from.Required());
  field.SetAllowZeroLength(from.AllowZeroLength());
  field.SetDefaultValue(from.DefaultValue());
  field.SetPrecision(from.Precision(), from.Scale());
  for (const Property& property : from.Properties()) field.Properties().Append(property);
  to.Fields().Append(field);
}

// Indexes a relation keeps are made again by Relations.Append.
void CopyIndex(const Index& from, TableDef& to) {
  if (from.Foreign()) return;
  Index index = to.CreateIndex(from.Name());
  index.SetFields(from.Fields());
  index.SetPrimary(from.Primary());
  index.SetUnique(from.Unique());
  index.SetIgnoreNulls(from.IgnoreNulls());
  index.SetRequired(from.Required());
  to.Indexes().Append(index);
}

// The table is completed with fields, indexes and properties before TableDefs().Append, since a
// stored definition refuses further properties. Fields go first because the indexes name them.
void CopyDefinition(const TableDef& from, dao::Database& target) {
  TableDef table = target.CreateTableDef(from.Name());
  for (const Field& field : from.Fields()) CopyField(field, table);
  for (const Index& index : from.Indexes()) CopyIndex(index, table);
  for (const Property& property : from.Properties()) table.Properties().Append(property);
  target.TableDefs().Append(table);
}

// Copies the rows of one table and is good for a single Run, which closes both recordsets. The
// target must already have the table when the constructor opens it, and the CopyFigures passed in
// must outlive the object.
class RowCopy {
 public:
  RowCopy(dao::Database& source, dao::Database& target, const std::string& table, CopyFigures& figures)
      : from_(source.OpenRecordset(table)), to_(target.OpenRecordset(table)), figures_(figures) {
    result_.name = table;
  }

  TableFigures Run() {
    // The clock starts after the constructor has opened both recordsets, so the seconds cover
    // copying and closing but not opening.
    const auto start = std::chrono::steady_clock::now();
    for (; !from_.Eof(); from_.MoveNext()) CopyRow();
    from_.Close();
    to_.Close();
    result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result_;
  }

 private:
  void CopyRow() {
    to_.AddNew();
    std::optional<Failure> failure = Suppressed([&] {
      // Values are paired by position, not by name. This relies on CopyDefinition having appended
      // the fields in source order. Reading and writing share one guarded block, so an unreadable
      // source value refuses the row just as a rejected Update does.
      auto target = to_.Fields().begin();
      for (const Field& field : from_.Fields()) (target++)->SetValue(field.Value());
      to_.Update();
    });
    if (!failure) {
      ++result_.rows;
      return;
    }
    // Drops the pending new record, so that the next AddNew starts from a fresh one.
    to_.CancelUpdate();
    ++result_.refused;
    figures_.refusals.push_back(std::to_string(failure->Number()) + ": " + failure->Text());
  }

  dao::Recordset from_;
  dao::Recordset to_;
  CopyFigures& figures_;
  TableFigures result_;
};

// True once the table has its entry in figures.tables, even if some of its rows were refused.
// Relations with a system table at either end fail this test and are passed over.
bool Copied(const CopyFigures& figures, const std::string& table) {
  for (const TableFigures& copied : figures.tables)
    if (copied.name == table) return true;
  return false;
}

void CopyRelation(const dao::Relation& from, dao::Database& target) {
  dao::Relation relation = target.CreateRelation(from.Name(), from.Table(), from.ForeignTable(), from.Attributes());
  for (const Field& field : from.Fields()) {
    // Name() is the field in Table(), ForeignName() its partner in ForeignTable(); a key of
    // several fields gets one such pair per field.
    Field pair = relation.CreateField(field.Name());
    pair.SetForeignName(field.ForeignName());
    relation.Fields().Append(pair);
  }
  target.Relations().Append(relation);
}

}  // namespace

CopyFigures CopyDatabase(dao::Database& source, dao::Database& target, const TableDone& done) {
  CopyFigures figures;
  std::vector<TableDef> tables;
  for (const TableDef& table : source.TableDefs())
    if (IsUserTable(table)) tables.push_back(table);
  for (const TableDef& table : tables) {
    CopyDefinition(table, target);
    figures.tables.push_back(RowCopy(source, target, table.Name(), figures).Run());
    done(figures.tables.back());
  }
  for (const dao::Relation& relation : source.Relations()) {
    if (!Copied(figures, relation.Table()) || !Copied(figures, relation.ForeignTable())) continue;
    CopyRelation(relation, target);
    ++figures.relations;
  }
  return figures;
}

}  // namespace tabfix::jetcopy
