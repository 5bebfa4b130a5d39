/*
 * Turns the engine's status lines into one RepairProgress and that state into German text for
 * display. The caller reports each engine start with EngineStarted and hands every status line to
 * Take, which sorts it and updates now_. A line that opens a table goes through StartTable, which
 * clears the figures of the previous table and fills in what the progress record tells. The free
 * functions below read a RepairProgress passed to them and change nothing.
 */
#include "frontend/repair_progress.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/files.h"
#include "common/progress_record.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"

namespace tabfix {
namespace {

constexpr char kDefinitionPrefix[] = " für ";
constexpr char kTableEnd[] = "...";
constexpr char kPickedStart[] = "lese Daten von ";
// A record is one short line; anything longer is no record.
constexpr std::streamsize kLongestRecord = 16384;
constexpr char kNone[] = "–";

// A file shorter than the buffer makes read() set the stream's fail state, which is normal here:
// gcount() says how many bytes came, and the string is cut to that. A longer file is cut at
// kLongestRecord and left to the decoder to judge.
std::optional<ProgressRecord> ReadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kLongestRecord, '\0');
  in.read(bytes.data(), kLongestRecord);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return DecodeProgressRecord(bytes);
}

// The name between `start` and `end`, or nullopt when the line is not so framed.
std::optional<std::string> Between(const std::string& line, const std::string& start, const std::string& end) {
  // The 1 asks for a name of at least one byte. It also keeps `start` and `end` from overlapping,
  // so the length handed to substr cannot wrap below zero.
  if (line.size() < start.size() + end.size() + 1 || !line.starts_with(start) || !line.ends_with(end)) return std::nullopt;
  return line.substr(start.size(), line.size() - start.size() - end.size());
}

bool CopyingRows(const RepairProgress& progress) { return progress.step == kRowCopyStep; }

std::string Rows(int64_t n) { return GroupedNumber(n) + (n == 1 ? " Datensatz" : " Datensätze"); }

}  // namespace

ProgressTracker::ProgressTracker(const StartInputs& inputs)
    : recordPath_(DirectoryOf(inputs.targetPath) + files::kProgressRecord) {
  now_.source = inputs.sourcePath;
}

// The old value is stored before the increment: the first start gives 0 restarts, the second 1.
void ProgressTracker::EngineStarted() { now_.restarts = runs_++; }

ProgressTracker::LineKind ProgressTracker::Take(const std::string& line) {
  if (auto count = ParseRowCountLine(line)) {
    // A count for a table other than the current one stands in for its start line. StartTable has
    // to run before the count is stored, since it sets rowsRead back to 0.
    if (count->table != now_.table) StartTable(kRowCopyStep, count->table);
    now_.rowsRead = count->done;
    return LineKind::kRowCount;
  }
  if (auto table = Between(line, std::string(kDefinitionStep) + kDefinitionPrefix, kTableEnd)) {
    StartTable(kDefinitionStep, *table);
    return LineKind::kTable;
  }
  if (auto table = Between(line, std::string(kRowCopyStep) + " ", kTableEnd)) {
    StartTable(kRowCopyStep, *table);
    return LineKind::kTable;
  }
  // The state stays as it is: the table becomes current with its own start line or first row
  // count.
  if (Between(line, kPickedStart, " ...")) return LineKind::kTablePicked;
  return LineKind::kOther;
}

// The record is written before the status line that names its table: one
// that names another table or step is from before and tells nothing.
void ProgressTracker::StartTable(const std::string& step, const std::string& table) {
  // Within a step the last table counts stay when the record is absent or does not match; a new
  // step counts from the beginning, so they go back to unknown. The row figures below belong to
  // one table and are dropped each time.
  if (step != now_.step) now_.tablesTotal = now_.tablesDone = 0;
  now_.step = step;
  now_.table = table;
  now_.rowsRead = 0;
  now_.rowsExpected = -1;
  const std::optional<ProgressRecord> record = ReadRecord(recordPath_);
  if (!record || record->step != step || record->table != table) return;
  now_.tablesDone = record->tablesDone;
  now_.tablesTotal = record->tablesTotal;
  now_.rowsExpected = record->rowsExpected;
}

std::string ElapsedText(std::chrono::seconds elapsed) {
  const long long s = std::max<long long>(0, elapsed.count());
  char text[32];
  // 425 seconds give 0 hours, 425 / 60 % 60 = 7 minutes and 425 % 60 = 5 seconds: "0:07:05".
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::vector<std::pair<std::string, std::string>> ProgressFields(const RepairProgress& progress,
                                                                std::chrono::seconds elapsed) {
  const bool definitions = progress.step == kDefinitionStep;
  std::string rows = kNone;
  if (CopyingRows(progress)) {
    rows = GroupedNumber(progress.rowsRead);
    // The expected count is an estimate. Once more rows are read than it says, it is left out
    // rather than shown as "120 von etwa 100"; the unknown value -1 fails the same test.
    if (progress.rowsExpected >= progress.rowsRead) rows += " von etwa " + GroupedNumber(progress.rowsExpected);
  }
  return {
      {"Quelle", progress.source},
      {"Schritt", progress.step.empty() ? "öffne die Datenbanken" : progress.step},
      {"Tabelle", progress.table.empty() ? kNone : progress.table},
      {definitions ? "Definitionen fertig" : "Tabellen fertig",
       progress.tablesTotal > 0 ? std::to_string(progress.tablesDone) + " von " + std::to_string(progress.tablesTotal)
                                : kNone},
      {"Datensätze", rows},
      {"Laufzeit", ElapsedText(elapsed)},
      {"Neustarts", std::to_string(progress.restarts)},
  };
}

std::optional<double> RowShare(const RepairProgress& progress) {
  // Besides the unknown -1 this turns away 0, which would be a division by zero.
  if (!CopyingRows(progress) || progress.rowsExpected <= 0) return std::nullopt;
  // 120 rows read of 100 expected give 1.0, not 1.2.
  return std::min(1.0, static_cast<double>(progress.rowsRead) / static_cast<double>(progress.rowsExpected));
}

std::string TableLine(const std::string& statusLine, const RepairProgress& progress) {
  std::vector<std::string> parts;
  if (progress.tablesTotal > 0)
    parts.push_back(std::to_string(progress.tablesDone) + " von " + std::to_string(progress.tablesTotal) +
                    (progress.step == kDefinitionStep ? " Tabellendefinitionen" : " Tabellen") + " fertig");
  // Unlike in RowShare, an expected count of 0 is told here.
  if (CopyingRows(progress) && progress.rowsExpected >= 0) parts.push_back("etwa " + Rows(progress.rowsExpected));
  if (parts.empty()) return statusLine;
  std::string line = statusLine + " (";
  for (size_t k = 0; k < parts.size(); ++k) line += (k > 0 ? ", " : "") + parts[k];
  return line + ")";
}

}  // namespace tabfix
