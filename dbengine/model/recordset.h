// A DAO Recordset over all rows of one table, in page order. It stands on the
// first row when opened. RecordCount is the number of rows visited so far, so
// it is above 0 exactly when the table has a first row; the row count stored
// in the table definition is never used. A damaged row fails when a value of
// it is read; MoveNext always goes on to the next row slot, past damaged rows
// and pages alike.
//
// DAO's EOF property is Eof() here: EOF is a macro of the C library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/model/collection.h"
#include "dbengine/model/database_state.h"
#include "dbengine/model/field.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

class Recordset {
 public:
  // Throws the table's failure when its definition cannot be read.
  Recordset(std::shared_ptr<DatabaseState> database, const TableDef& table);

  const Collection<Field>& Fields() const;
  int32_t RecordCount() const;
  bool Eof() const;
  void MoveFirst();
  // Throws Failure 3021 when already past the last row.
  void MoveNext();
  void Close();

 private:
  class Cursor;
  std::shared_ptr<Cursor> cursor_;
  Collection<Field> fields_;
};

}  // namespace tabfix::dao
