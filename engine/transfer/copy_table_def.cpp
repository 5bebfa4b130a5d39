#include "engine/transfer/copy_table_def.h"

#include "common/failure.h"
#include "dbengine/model/complex_tables.h"
#include "dbengine/model/recordset.h"
#include "engine/transfer/ace_types.h"

namespace tabfix {
namespace {

// A calculated field stays calculated where the target holds it, with its
// expression and result type; elsewhere it becomes a plain field of its
// result type, and the row copy names the expression lost.
void KeepCalculation(const dao::Field& source, const dao::Field& field, const std::string& targetVersion) {
  if (const std::optional<std::string> expression = KeptCalculation(source, targetVersion)) field.SetExpression(*expression);
}

void CopyFields(dao::Database& database, const dao::TableDef& from, dao::TableDef& to, const std::string& targetVersion) {
  const int count = from.Fields().Count();
  for (int i = 0; i < count; ++i) {
    const dao::Field& source = from.Fields()[i];
    // An ACE target gets the complex field of the source's kind, a version
    // history that of the same memo; a field whose values cannot be
    // followed comes over as their id.
    std::optional<dao::ComplexShape> complex;
    if (source.IsComplex() && TakesComplexColumns(targetVersion))
      complex = dao::ComplexShapeOf(database, from.Name(), source.Name());
    dao::Field field = to.CreateField();
    field.SetName(source.Name());
    field.SetType(source.Type());
    field.SetSize(source.Size());
    // Only a true value is passed on; otherwise the new field keeps the
    // engine's default for new fields.
    if (source.AllowZeroLength()) field.SetAllowZeroLength(true);
    field.SetRequired(source.Required());
    field.SetDefaultValue(source.DefaultValue());
    field.SetAttributes(source.Attributes());
    // Without them a decimal field would be made with 18 digits and none
    // after the point, and lose the fractions of its numbers.
    field.SetPrecision(source.Precision(), source.Scale());
    // A type the target lacks: the field takes the one that holds its values.
    if (const JetStandIn* standIn = StandInFor(source.Type(), targetVersion)) {
      field.SetType(standIn->type);
      field.SetSize(standIn->size);
      field.SetPrecision(standIn->precision, standIn->scale);
      field.SetAttributes(StandInAttributes(*standIn, source.Attributes()));
    }
    if (complex) dao::MakeComplexLike(field, *complex);
    KeepCalculation(source, field, targetVersion);
    to.Fields().Append(field);
  }
}

// Whether the index's field list ("+A;-B") names a complex field of `table`.
bool CoversComplexField(const dao::TableDef& table, const std::string& fields) {
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    std::string name = fields.substr(start, end - start);
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) name.erase(0, 1);
    if (table.Fields().Contains(name) && table.Fields()[name].IsComplex()) return true;
    start = end + 1;
  }
  return false;
}

// A relation's foreign-key index is left to the relation, which makes it
// again when it is rebuilt. In an ACE target a complex field's index comes
// with the field.
void CopyIndexes(const dao::TableDef& from, dao::TableDef& to, const std::string& targetVersion) {
  const int count = from.Indexes().Count();
  for (int i = 0; i < count; ++i) {
    const dao::Index& source = from.Indexes()[i];
    if (source.Foreign()) continue;
    if (TakesComplexColumns(targetVersion) && CoversComplexField(from, source.Fields())) continue;
    dao::Index index = to.CreateIndex();
    index.SetName(source.Name());
    index.SetFields(source.Fields());
    index.SetUnique(source.Unique());
    index.SetPrimary(source.Primary());
    index.SetIgnoreNulls(source.IgnoreNulls());
    to.Indexes().Append(index);
  }
}

bool Copy(dao::Database& source, dao::Database& target, const std::string& tableName, bool withIndexes,
          std::optional<Failure>* why) {
  std::optional<Failure> failure = Suppressed([&] {
    const dao::TableDef& from = source.TableDefs()[tableName];
    dao::TableDef definition = target.CreateTableDef();
    CopyFields(source, from, definition, target.Version());
    if (withIndexes) CopyIndexes(from, definition, target.Version());
    definition.SetName(tableName);
    target.TableDefs().Append(definition);
  });
  if (why != nullptr) *why = failure;
  return !failure;
}

}  // namespace

bool CopyTableDef(dao::Database& source, dao::Database& target, const std::string& tableName,
                  std::optional<Failure>* why) {
  return Copy(source, target, tableName, true, why);
}

bool CopyTableFields(dao::Database& source, dao::Database& target, const std::string& tableName,
                     std::optional<Failure>* why) {
  return Copy(source, target, tableName, false, why);
}

}  // namespace tabfix
