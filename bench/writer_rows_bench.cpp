// writer_rows_bench FILE [PASSWORD]
//
// The writer alone on a Jet 4 file, as a data-only run uses it: every user
// table's rows are read first (not timed), then the file is opened for
// writing, every row of every table deleted, children before their parents,
// and committed; then every row added again, parents first, and committed.
// FILE is changed: give it a copy. Prints one line of figures for
// access_import_bench.py:
//   rows R added A refused_tables T delete_s D add_s S
// A table whose indexes the writer cannot keep refuses its delete and is
// left as it was; a row the field rules refuse is not added again.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/failure.h"
#include "dbengine/model/database.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/database_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using tabfix::Failure;
using tabfix::jet::Value;
using Rows = std::vector<std::vector<Value>>;

std::map<std::string, Rows> UserRows(const std::string& path, const std::string& password) {
  tabfix::dao::Database database = tabfix::dao::Database::Open(path, true, password);
  std::map<std::string, Rows> tables;
  for (const tabfix::dao::TableDef& table : database.TableDefs()) {
    if (table.Attributes() & tabfix::dao::kSystemObject) continue;
    Rows& rows = tables[table.Name()];
    for (tabfix::dao::Recordset records = database.OpenRecordset(table.Name()); !records.Eof(); records.MoveNext()) {
      std::vector<Value>& row = rows.emplace_back();
      for (const tabfix::dao::Field& field : records.Fields()) row.push_back(field.Value());
    }
  }
  return tables;
}

bool WaitsForRelatedRows(const Failure& failure) {
  return failure.Number() == tabfix::jet::kJetRelatedRecordsExist ||
         failure.Number() == tabfix::jet::kJetRelatedRecordRequired;
}

bool BreaksFieldRules(const Failure& failure) {
  return failure.Number() == tabfix::jet::kJetNullNotAllowed ||
         failure.Number() == tabfix::jet::kJetZeroLengthNotAllowed;
}

// Empties every table; one whose enforced relations keep its rows waits for
// the others. Returns the tables that refused.
std::vector<std::string> DeleteAll(tabfix::jet::DatabaseWriter& writer, const std::map<std::string, Rows>& tables) {
  std::vector<std::string> waiting, refused;
  for (const auto& [name, rows] : tables) waiting.push_back(name);
  for (bool progress = true; progress && !waiting.empty();) {
    progress = false;
    std::vector<std::string> still;
    for (const std::string& name : waiting) {
      const auto failure = tabfix::Suppressed([&] { writer.DeleteRows(name, [](const std::vector<Value>&) { return true; }); });
      if (!failure) {
        progress = true;
      } else if (WaitsForRelatedRows(*failure)) {
        still.push_back(name);
      } else {
        refused.push_back(name);
      }
    }
    waiting = std::move(still);
  }
  if (!waiting.empty()) throw Failure(tabfix::jet::kJetRelatedRecordsExist, "cannot empty " + waiting.front());
  writer.Commit();
  return refused;
}

// Adds the rows again; a row whose parent row is not there yet waits for
// the others. Returns the rows added.
int64_t AddAll(tabfix::jet::DatabaseWriter& writer, const std::map<std::string, Rows>& tables,
               const std::vector<std::string>& refused) {
  std::vector<std::pair<const std::string*, const std::vector<Value>*>> waiting;
  for (const auto& [name, rows] : tables)
    if (std::find(refused.begin(), refused.end(), name) == refused.end())
      for (const std::vector<Value>& row : rows) waiting.emplace_back(&name, &row);
  int64_t added = 0;
  for (bool progress = true; progress && !waiting.empty();) {
    progress = false;
    std::vector<std::pair<const std::string*, const std::vector<Value>*>> still;
    for (const auto& [name, row] : waiting) {
      const auto failure = tabfix::Suppressed([&] { writer.AddRow(*name, *row); });
      if (!failure) {
        progress = true;
        ++added;
      } else if (WaitsForRelatedRows(*failure)) {
        still.emplace_back(name, row);
      } else if (!BreaksFieldRules(*failure)) {
        throw *failure;
      }
    }
    waiting = std::move(still);
  }
  writer.Commit();
  return added;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: writer_rows_bench FILE [PASSWORD]\n";
    return 2;
  }
  try {
    const std::map<std::string, Rows> tables = UserRows(argv[1], argc == 3 ? argv[2] : "");
    int64_t rows = 0;
    for (const auto& [name, table_rows] : tables) rows += static_cast<int64_t>(table_rows.size());
    auto start = Clock::now();
    auto writer = tabfix::jet::DatabaseWriter::Open(argv[1]);
    const std::vector<std::string> refused = DeleteAll(*writer, tables);
    const double delete_seconds = Since(start);
    start = Clock::now();
    const int64_t added = AddAll(*writer, tables, refused);
    writer.reset();
    const double add_seconds = Since(start);
    std::printf("rows %lld added %lld refused_tables %zu delete_s %.4f add_s %.4f\n", static_cast<long long>(rows),
                static_cast<long long>(added), refused.size(), delete_seconds, add_seconds);
  } catch (const Failure& failure) {
    std::cerr << "writer_rows_bench: " << failure.Number() << ": " << failure.Text() << '\n';
    return 1;
  }
  return 0;
}
