// Copies the user tables of one database into another through the object
// model, as a DAO program would: each definition (fields, indexes, table and
// field properties) by TableDefs.Append, each row by AddNew and Update, then
// the relations between copied tables by Relations.Append. Into an ACE
// target attachment and multi-value fields come with their files and values
// (their hidden tables are system tables, and not copied) and calculated
// fields with their expressions and stored results; into a Jet 4 one a
// complex field comes as its value id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/model/database.h"

namespace tabfix::jetcopy {

struct TableFigures {
  std::string name;
  int64_t rows = 0;
  int64_t refused = 0;  // rows the source could not give or the target refused
  double seconds = 0;
};

struct CopyFigures {
  std::vector<TableFigures> tables;
  int relations = 0;
  std::vector<std::string> refusals;  // one text per refused row
};

// Called after each table's rows are copied.
using TableDone = std::function<void(const TableFigures&)>;

// Throws the Failure of a definition or relation the target refuses; a
// refused row is counted and named, and the copy goes on.
CopyFigures CopyDatabase(dao::Database& source, dao::Database& target, const TableDone& done);

}  // namespace tabfix::jetcopy
