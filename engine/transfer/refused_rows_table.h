// The side table of a table's refused rows: an intact source row that the
// target refuses (a missing parent row, a duplicate key, a required field, a
// text too long) goes there besides its ERROR.TXT line, so that the user can
// correct it and take it over without typing it again, as Access's own
// import keeps its import errors.
//
// The side table is named "<table>_Importfehler" (with 2, 3, ... appended
// where the target has a table of that name), made on the first refused
// row, and has the source's fields with their types and sizes, but no key,
// index, rule, default or relation: every value the source gave fits. The
// run record knows its name and which rows it holds, so that a resumed copy
// keeps the same table and neither loses nor doubles a kept row.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/model/recordset.h"
#include "engine/run/state/run_state.h"

namespace tabfix {

class RefusedRowsTable {
 public:
  RefusedRowsTable(RunState& run, const std::string& table);

  // Empties the side table of an earlier copy of the table, if there is one.
  void Empty();
  // A resumed copy: the rows the side table holds committed are the first
  // ones the record says were kept; the others are kept again when met.
  void Resume();
  // Keeps the source's current row; false when it could not be kept (the
  // source's values cannot all be read, or the side table refuses). Makes
  // the side table on the first call; the caller's recordsets on the target
  // must be opened anew after that (`made`).
  bool Keep(const dao::Recordset& source, int64_t row, bool* made);
  // The same for a row read before: `values` in the order of the source's
  // `fields`.
  bool Keep(const dao::Collection<dao::Field>& fields, const std::vector<jet::Value>& values, int64_t row, bool* made);
  // True when the row was kept by an earlier run and is there.
  bool Holds(int64_t row) const { return present_.count(row) != 0; }

 private:
  std::string FreeName() const;
  void Make(const dao::Collection<dao::Field>& fields);

  RunState& run_;
  const std::string table_;
  std::optional<std::string> name_;
  std::optional<dao::Recordset> rows_;
  std::set<int64_t> present_;
};

}  // namespace tabfix
