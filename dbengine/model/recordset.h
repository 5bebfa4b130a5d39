// A DAO Recordset over all rows of one table, in page order. It stands on the
// first row when opened. RecordCount is the number of rows visited so far, so
// it is above 0 exactly when the table has a first row; the row count stored
// in the table definition is never used. A damaged row fails when a value of
// it is read; MoveNext always goes on to the next row slot, past damaged rows
// and pages alike.
//
// Rows are added as in DAO: AddNew begins a pending row that the fields'
// SetValue fill (a complex field's values: SetComplexValue), Update stores it
// through the database's writer, and CancelUpdate drops it. The scan does
// not move for an added row.
//
// The recordset of a complex field's values (Field::ComplexValue) walks the
// rows of a flat table that a complex value id links to, and is read only.
//
// DAO's EOF property is Eof() here: EOF is a macro of the C library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/model/collection.h"
#include "dbengine/model/database_state.h"
#include "dbengine/model/field.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::dao {

// DAO's Recordset.EditMode values.
enum EditMode : int { kEditNone = 0, kEditAdd = 2 };

// The values of one complex value: rows of its flat table, in this order,
// with some of its fields; FileData, when given, reads as the attachment's
// file.
struct ChildRows {
  TableDef table;
  std::vector<Field> fields;
  std::vector<jet::RowPointer> rows;
  std::optional<size_t> file_data;  // position in `fields`
};

class Recordset {
 public:
  // The values of a new row's complex fields, by field name.
  using ComplexRow = std::vector<std::pair<std::string, ComplexEntries>>;
  // Stores a row of the table (values in field order, taken from `values`)
  // with its complex fields' values, or throws Failure and leaves `values`
  // as they were; empty for a database that cannot be written.
  using RowAdder =
      std::function<void(const std::string& table, std::vector<jet::Value>& values, const ComplexRow& complex)>;

  // Throws the table's failure when its definition cannot be read.
  Recordset(std::shared_ptr<DatabaseState> database, const TableDef& table, RowAdder adder = {});
  Recordset(std::shared_ptr<DatabaseState> database, ChildRows rows);

  const Collection<Field>& Fields() const;
  int32_t RecordCount() const;
  bool Eof() const;
  void MoveFirst();
  // Throws Failure 3021 when already past the last row.
  void MoveNext();
  void Close();

  // Throws 3027 when the database cannot be written.
  void AddNew();
  int EditMode() const;
  // Stores the pending row; on failure it stays pending and nothing is
  // stored. Throws 3020 without a pending row, and 3026 or 3043 when the
  // commit it brings about fails: the rows added since the last commit point
  // are lost then (database.h).
  void Update();
  // Throws 3020 without a pending row.
  void CancelUpdate();

 private:
  class Cursor;
  // The fields, bound to the cursor.
  void Bind();

  std::shared_ptr<Cursor> cursor_;
  Collection<Field> fields_;
};

}  // namespace tabfix::dao
