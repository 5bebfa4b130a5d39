/*
 * Copies the user tables of one database into another and then makes their relations again. For
 * each table CopyDefinition creates fields, indexes and properties in the target, and a RowCopy
 * then carries the rows over, so the definition has to come first. A row the target refuses is
 * counted and named in the CopyFigures while the copy goes on; a failure anywhere else ends the
 * whole copy. Relations follow once all tables are filled, so no row is held against a relation
 * while its partner table is still empty.
 */
#include "dbengine/tools/jetcopy_copier.h"

#include <chrono>
#include <optional>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/complex_tables.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::jetcopy {
namespace {

using dao::Field;
using dao::Index;
using dao::Property;
using dao::TableDef;

// The field attributes that are carried over; CopyField masks out all other bits.
constexpr int32_t kCopiedFieldAttributes = dao::kFixedField | dao::kAutoIncrField | dao::kHyperlinkField;

// A table of Access's that a new file has already (an .accdb's
// MSysAccessStorage, which some files do not mark as a system object) is the
// target's own.
bool IsUserTable(const TableDef& table, dao::Database& target) {
  return (table.Attributes() & dao::kSystemObject) == 0 && !target.TableDefs().Contains(table.Name());
}

// Any version other than 3.0 and 4.0 counts as ACE.
bool IsAce(const dao::Database& database) { return database.Version() != "3.0" && database.Version() != "4.0"; }

// A complex field becomes one of its kind in an ACE target, and comes as its
// value id into a Jet 4 one.
void CopyField(dao::Database& source, const TableDef& from, const Field& column, TableDef& to, bool ace) {
  std::optional<dao::ComplexShape> complex;
  // The shape is needed only where the target gets a complex field too. Without one the field
  // cannot be made again, and the failure ends the copy.
  if (column.IsComplex() && ace) {
    complex = dao::ComplexShapeOf(source, from.Name(), column.Name());
    if (!complex)
      throw Failure(jet::kJetCorrupt, "Tabelle '" + from.Name() + "', Feld '" + column.Name() + "': keine Werttabelle.");
  }
  // The new field stands alone until the Append at the end, which adds it with all its settings in
  // place.
  Field field = to.CreateField(column.Name(), column.Type(), column.Size());
  field.SetAttributes(column.Attributes() & kCopiedFieldAttributes);
  field.SetRequired(column.Required());
  field.SetAllowZeroLength(column.AllowZeroLength());
  field.SetDefaultValue(column.DefaultValue());
  field.SetPrecision(column.Precision(), column.Scale());
  if (complex) dao::MakeComplexLike(field, *complex);
  if (!column.Expression().empty()) field.SetExpression(column.Expression());
  for (const Property& property : column.Properties()) field.Properties().Append(property);
  to.Fields().Append(field);
}

// Whether the index's field list ("+A;-B") names a complex field of `table`.
bool CoversComplexField(const TableDef& table, const std::string& fields) {
  // Each entry is a sign, then the name, and entries are parted by semicolons. In "+A;-B" the
  // first pass takes A from position 1, and the next starts at 3 and takes B from 4. An empty list
  // gives false.
  for (size_t start = 0; start < fields.size();) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    const std::string name = fields.substr(start + 1, end - start - 1);
    if (table.Fields().Contains(name) && table.Fields()[name].IsComplex()) return true;
    start = end + 1;
  }
  return false;
}

// Indexes a relation keeps are made again by Relations.Append; in an ACE
// target a complex field's index comes with the field.
void CopyIndex(const TableDef& table, const Index& from, TableDef& to, bool ace) {
  // The fields are looked up in the source table, where they are still known as complex.
  if (from.Foreign() || (ace && CoversComplexField(table, from.Fields()))) return;
  Index index = to.CreateIndex(from.Name());
  index.SetFields(from.Fields());
  index.SetPrimary(from.Primary());
  index.SetUnique(from.Unique());
  index.SetIgnoreNulls(from.IgnoreNulls());
  index.SetRequired(from.Required());
  to.Indexes().Append(index);
}

// The fields go in before the indexes that name them, and the finished table is appended to the
// target last. Only then can RowCopy open it.
void CopyDefinition(dao::Database& source, const TableDef& from, dao::Database& target) {
  const bool ace = IsAce(target);
  TableDef table = target.CreateTableDef(from.Name());
  for (const Field& field : from.Fields()) CopyField(source, from, field, table, ace);
  for (const Index& index : from.Indexes()) CopyIndex(from, index, table, ace);
  for (const Property& property : from.Properties()) table.Properties().Append(property);
  target.TableDefs().Append(table);
}

// Copies the rows of one table, used for a single Run(). The table must exist under the same name
// in both databases.
class RowCopy {
 public:
  RowCopy(dao::Database& source, dao::Database& target, const std::string& table, CopyFigures& figures)
      : from_(source.OpenRecordset(table)), to_(target.OpenRecordset(table)), figures_(figures) {
    result_.name = table;
    const dao::Collection<Field>& to = to_.Fields();
    int k = 0;
    for (const Field& field : from_.Fields()) {
      // Walks both field lists in step, and `k` moves on only after a match. With source fields A,
      // X, B and target fields A, B, X is passed over and B still finds its partner. This relies
      // on the shared fields having the same order on both sides. Names are compared without
      // regard to case.
      if (k < to.Count() && EqualsIgnoreCase(to[k].Name(), field.Name())) pairs_.push_back({field, to[k++]});
    }
  }

  TableFigures Run() {
    const auto start = std::chrono::steady_clock::now();
    // Moving on is not guarded, so a source that cannot be read further ends the copy and is not
    // counted as a refused row.
    for (; !from_.Eof(); from_.MoveNext()) CopyRow();
    from_.Close();
    to_.Close();
    // The time includes closing both recordsets, but not opening them, which the constructor did.
    result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result_;
  }

 private:
  void CopyRow() {
    to_.AddNew();
    // Reading the source value, setting the target and Update all count alike: whichever fails,
    // the row as a whole is refused.
    std::optional<Failure> failure = Suppressed([&] {
      for (const auto& [from, to] : pairs_) {
        to.SetValue(from.Value());
        // The entries of a complex value are handed over in addition to the plain value. In a Jet
        // 4 target the field is not complex, so only the value id is copied.
        if (to.IsComplex()) to.SetComplexValue(ComplexEntriesOf(from));
      }
      to_.Update();
    });
    if (!failure) {
      ++result_.rows;
      return;
    }
    // Drops the half-filled new record, so that the AddNew for the next row starts afresh.
    to_.CancelUpdate();
    ++result_.refused;
    figures_.refusals.push_back(std::to_string(failure->Number()) + ": " + failure->Text());
  }

  // The child rows of the complex value of `field` in the current row.
  static dao::ComplexEntries ComplexEntriesOf(const Field& field) {
    dao::ComplexEntries entries;
    for (dao::Recordset rows = field.ComplexValue(); !rows.Eof(); rows.MoveNext())
      dao::AddComplexEntry(field.ComplexKind(), rows, entries);
    return entries;
  }

  dao::Recordset from_;
  dao::Recordset to_;
  std::vector<std::pair<Field, Field>> pairs_;  // each source field and the target's of its name
  // Shared by all tables of the copy and must outlive this object; refusals go straight into it,
  // while the counts are returned by Run().
  CopyFigures& figures_;
  TableFigures result_;
};

// Exact comparison will do, as both names come from the source database.
bool Copied(const CopyFigures& figures, const std::string& table) {
  for (const TableFigures& copied : figures.tables)
    if (copied.name == table) return true;
  return false;
}

// Each field pairs a column of Table() with its ForeignName() in ForeignTable(). Appending the
// relation also makes the index that CopyIndex left out.
void CopyRelation(const dao::Relation& from, dao::Database& target) {
  dao::Relation relation = target.CreateRelation(from.Name(), from.Table(), from.ForeignTable(), from.Attributes());
  for (const Field& field : from.Fields()) {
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
  // The list is complete before the first table is created, so IsUserTable sees just the tables
  // the target had from the start.
  for (const TableDef& table : source.TableDefs())
    if (IsUserTable(table, target)) tables.push_back(table);
  for (const TableDef& table : tables) {
    CopyDefinition(source, table, target);
    figures.tables.push_back(RowCopy(source, target, table.Name(), figures).Run());
    // The reference is good only during the call, since the next push_back may move the figures.
    done(figures.tables.back());
  }
  for (const dao::Relation& relation : source.Relations()) {
    // A relation needs both its tables in the target. One that touches a table that was not copied
    // is passed over and not counted.
    if (!Copied(figures, relation.Table()) || !Copied(figures, relation.ForeignTable())) continue;
    CopyRelation(relation, target);
    ++figures.relations;
  }
  return figures;
}

}  // namespace tabfix::jetcopy
