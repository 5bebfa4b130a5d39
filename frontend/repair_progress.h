// What a running repair has come to, from the engine's status lines and the
// progress record it keeps beside the target: the state behind the progress
// window and behind the headless front end's table lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/start_operation.h"

namespace tabfix {

struct RepairProgress {
  std::string source;
  std::string step;  // kDefinitionStep or kRowCopyStep; empty before the first table
  std::string table;
  int tablesDone = 0;
  int tablesTotal = 0;  // 0 while the progress record has not told
  int64_t rowsRead = 0;
  int64_t rowsExpected = -1;  // what the source's definition counts; -1 unknown
  int restarts = 0;           // engine runs after the first
};

class ProgressTracker {
 public:
  enum class LineKind {
    kOther,
    kTable,        // the engine starts on a table: a definition or a row copy
    kRowCount,     // rows read so far of the current table
    kTablePicked,  // the data pass takes a table from its load order
  };

  explicit ProgressTracker(const StartInputs& inputs);
  void EngineStarted();
  // Takes in a status line of the engine; a table's start reads the record.
  LineKind Take(const std::string& line);
  const RepairProgress& Now() const { return now_; }

 private:
  void StartTable(const std::string& step, const std::string& table);

  std::string recordPath_;
  RepairProgress now_;
  int runs_ = 0;
};

// "0:07:05", hours unbounded.
std::string ElapsedText(std::chrono::seconds elapsed);

// The progress window's lines: a label and its value.
std::vector<std::pair<std::string, std::string>> ProgressFields(const RepairProgress& progress,
                                                                std::chrono::seconds elapsed);
// How much of the current table's rows are read, 0 to 1; nullopt when its
// row count is not known.
std::optional<double> RowShare(const RepairProgress& progress);

// A table's status line with what the record adds, for the headless front
// end: "verarbeite Tabelle Kunden... (3 von 12 Tabellen fertig, etwa 48.220
// Datensätze)"; the line as it is when the record told nothing.
std::string TableLine(const std::string& statusLine, const RepairProgress& progress);

}  // namespace tabfix
