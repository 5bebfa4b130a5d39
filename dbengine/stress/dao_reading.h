// Every row of every table read through the object model, as a repair reads
// a damaged source: a row counts when every value of it can be read.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "dbengine/stress/row_key.h"

namespace tabfix::stress {

struct DaoReading {
  bool opened = false;
  std::map<std::string, RowMultiset> tables;  // by table name
  int64_t damaged_rows = 0;                   // rows with a value that failed
  int failed_tables = 0;                      // tables whose recordset could not be opened
};

// Ends the process with a message when the read takes longer than `bound`:
// a hang must fail the test run, not stall it.
DaoReading ReadThroughDao(const std::string& path, const std::string& password, std::chrono::seconds bound);

}  // namespace tabfix::stress
