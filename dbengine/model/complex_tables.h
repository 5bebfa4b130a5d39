// The hidden tables that hold the values of an ACE file's complex columns
// (attachments, multi-value fields, version histories), found through
// MSysComplexColumns.
#pragma once

#include <optional>
#include <string>

#include "dbengine/model/database.h"
#include "dbengine/model/field.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

// A hidden table of the values of a complex column: a system object named
// f_... An ACE target makes its own with the column; a Jet 4 one gets the
// source's as a table of its own.
bool IsComplexValueTable(const TableDef& table);

// The flat table that holds the values of the complex column `column` of
// `table` (MSysComplexColumns); empty when the source cannot say.
std::string FlatTableOf(Database& source, const std::string& table, const std::string& column);

// What a complex field of a source holds: its kind and, for a multi-value
// field, the field of its flat table that holds the values; for a version
// history, the memo whose versions it keeps (its flat table's memo field
// has the memo's name).
struct ComplexShape {
  jet::ComplexKind kind;
  std::optional<Field> value;
  std::string memo;
};

// Nothing when the field cannot be followed to its values.
std::optional<ComplexShape> ComplexShapeOf(Database& source, const std::string& table, const std::string& field);

// Makes the new `field` a complex field of `shape`: its kind, a version
// history that of the same memo, a multi-value field's type and size those
// of its values.
void MakeComplexLike(const Field& field, const ComplexShape& shape);

// Adds the current row of `rows`, a complex value's child rows (Field::
// ComplexValue) of `kind`, to `entries`: an attachment's file name and file,
// a multi-value field's value, a version history's memo text and date.
// Throws when the row cannot be read.
void AddComplexEntry(jet::ComplexKind kind, Recordset& rows, ComplexEntries& entries);

}  // namespace tabfix::dao
