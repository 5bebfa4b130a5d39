// The writing job that the crash test interrupts: three tables with text,
// memo, OLE, number, date and boolean fields, indexes and an enforced
// relation, then rows, all through the object model. Every step and every
// value follows from its position, so the test knows what a file that
// holds the first p steps must contain.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dbengine/model/database.h"
#include "dbengine/rows/value.h"

namespace tabfix::crash {

struct Step {
  // kReopen closes the database and opens it again: the new file's commits
  // before it go unsynced, the existing file's after it synced.
  enum class Kind { kTable, kRelation, kRow, kOpenRecordset, kReopen } kind;
  std::string table;  // kTable, kRow, kOpenRecordset
  int row = 0;        // kRow: position in its table
};

inline constexpr char kRelationName[] = "KundenBestellungen";

const std::vector<Step>& Steps();

// The values of a table's row in field order.
std::vector<jet::Value> RowValues(const std::string& table, int row);

// Runs the steps on one database, keeping a recordset open per table that
// takes rows (opening one is a commit point).
class StepRunner {
 public:
  explicit StepRunner(dao::Database& db) : db_(db) {}
  void Run(const Step& step);

 private:
  dao::Database& db_;
  std::map<std::string, dao::Recordset> recordsets_;
};

// What a file holding the first `done` steps (a prefix of Steps()) must hold.
struct Expected {
  struct Table {
    std::string name;
    std::vector<std::vector<jet::Value>> rows;
  };
  std::vector<Table> tables;  // in order of creation
  bool relation = false;
};
Expected ExpectedAfter(size_t done);

}  // namespace tabfix::crash
