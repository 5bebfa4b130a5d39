/*
 * Reads a whole database through the DAO model and tallies what could be read. A failure is kept
 * as local as possible: a bad field costs its row, a failure outside the fields ends that table,
 * and only a failed open ends the reading. A watchdog thread bounds the total time.
 */
#include "dbengine/stress/dao_reading.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "dbengine/model/database.h"

namespace tabfix::stress {
namespace {

class Watchdog {
 public:
  Watchdog(std::chrono::seconds bound, std::string what)
      : thread_([this, bound, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          // The predicate covers a reading that finishes before this thread starts to wait, and
          // ignores spurious wakeups.
          if (done_.wait_for(lock, bound, [this] { return finished_; })) return;
          std::fprintf(stderr, "HANG: reading %s took longer than %lld s\n", what.c_str(),
                       static_cast<long long>(bound.count()));
          // Ends the process at once without running destructors, since the reading thread is
          // stuck and cannot be joined.
          std::_Exit(EXIT_FAILURE);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  // Declared last so that the mutex, condition and flag exist before the thread starts using them.
  std::thread thread_;
};

void ReadTable(dao::Database& database, const std::string& name, DaoReading& out) {
  dao::Recordset records = database.OpenRecordset(name);
  // Creates the entry before any row is read, so an empty table still appears in the result.
  RowMultiset& rows = out.tables[name];
  for (; !records.Eof(); records.MoveNext()) {
    std::vector<jet::Value> values;
    bool whole = true;
    for (const dao::Field& field : records.Fields())
      if (Suppressed([&] { values.push_back(field.Value()); })) whole = false;
    if (whole)
      ++rows[RowKey(values)];
    else
      ++out.damaged_rows;
  }
}

}  // namespace

DaoReading ReadThroughDao(const std::string& path, const std::string& password, std::chrono::seconds bound) {
  // Declared first and so destroyed last: closing the database also counts against the bound.
  Watchdog watchdog(bound, path);
  DaoReading out;
  std::optional<dao::Database> database;
  if (Suppressed([&] { database = dao::Database::Open(path, true, password); })) return out;
  out.opened = true;
  // Rows tallied before a table fails stay in out.tables.
  for (const dao::TableDef& table : database->TableDefs())
    if (Suppressed([&] { ReadTable(*database, table.Name(), out); })) ++out.failed_tables;
  return out;
}

}  // namespace tabfix::stress
