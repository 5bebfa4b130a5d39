/*
 * Checks how the engine's printed lines and the progress record beside the target become the
 * progress a user sees. The first test feeds one ProgressTracker a sequence of lines while it
 * rewrites the record file, so each step builds on the state left by the one before. The later
 * tests count engine starts and turn fixed RepairProgress values into field texts, a row share and
 * a status line. No engine runs here; the lines and records are made by the test.
 */
#include "frontend/repair_progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/progress_record.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"

namespace tabfix {
namespace {

namespace fs = std::filesystem;
using Kind = ProgressTracker::LineKind;

// Encodes a record with the engine's own encoder, so the test does not depend on the file's
// format. A row count of -1 stands for an unknown number.
std::string Record(const std::string& step, const std::string& table, int done, int total, int64_t rows) {
  return EncodeProgressRecord({step, table, done, total, rows});
}

// Each line as the engine prints it, with the record as it lies beside the
// target at that moment (nullopt: as it was).
TEST(ProgressTracker, FollowsTheStatusLinesWithTheRecordOfTheirTable) {
  char tmpl[] = "/tmp/progress_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  // The tracker gets the target's path, and the records are written into that same folder, which
  // is where it looks for them.
  ProgressTracker tracker({"/q/alt.mdb", (folder / "neu.mdb").string(), false});
  struct Step {
    std::optional<std::string> record;
    std::string line;
    Kind kind;
    std::string step, table;
    int done, total;
    int64_t read, expected;
  };
  const std::string copy = kRowCopyStep, definition = kDefinitionStep;
  // The order matters, as nullopt leaves the earlier record on disk. "lese Daten von Kunden ..."
  // returns kTablePicked but still shows Orte, 1 of 3; the next line, "verarbeite Tabelle
  // Kunden...", takes up the waiting record and its 48220 rows. For Orte the record still names
  // Kunden, so the expected rows fall to -1 while 0 of 3 stays.
  const Step steps[] = {
      {Record(definition, "Kunden", 0, 3, -1), "erstelle Tabellendefinition für Kunden...", Kind::kTable, definition,
       "Kunden", 0, 3, 0, -1},
      {std::nullopt, "Tabelle 'Kunden' muß ersetzt werden.", Kind::kOther, definition, "Kunden", 0, 3, 0, -1},
      {Record(definition, "Orte", 1, 3, -1), "erstelle Tabellendefinition für Orte...", Kind::kTable, definition, "Orte",
       1, 3, 0, -1},
      {Record(copy, "Kunden", 0, 3, 48220), "lese Daten von Kunden ...", Kind::kTablePicked, definition, "Orte", 1, 3, 0,
       -1},
      {std::nullopt, "verarbeite Tabelle Kunden...", Kind::kTable, copy, "Kunden", 0, 3, 0, 48220},
      {std::nullopt, RowCountLine("Kunden", 48000), Kind::kRowCount, copy, "Kunden", 0, 3, 48000, 48220},
      // A record of another table says nothing of this one.
      {std::nullopt, "verarbeite Tabelle Orte...", Kind::kTable, copy, "Orte", 0, 3, 0, -1},
      {Record(copy, "PLZ: neu", 2, 3, 7), "verarbeite Tabelle PLZ: neu...", Kind::kTable, copy, "PLZ: neu", 2, 3, 0, 7},
      {std::nullopt, RowCountLine("PLZ: neu", 9), Kind::kRowCount, copy, "PLZ: neu", 2, 3, 9, 7},
      // A record being written is none.
      {Record(copy, "Zahlen", 3, 4, 10).substr(0, 20), "verarbeite Tabelle Zahlen...", Kind::kTable, copy, "Zahlen", 2, 3,
       0, -1},
  };
  for (const Step& s : steps) {
    // The temporary stream is closed at the end of this statement, so the record is complete on
    // disk before Take() reads it. Truncating keeps no tail of a longer record.
    if (s.record) std::ofstream(folder / files::kProgressRecord, std::ios::binary | std::ios::trunc) << *s.record;
    EXPECT_EQ(tracker.Take(s.line), s.kind) << s.line;
    const RepairProgress& now = tracker.Now();
    EXPECT_EQ(now.source, "/q/alt.mdb");
    EXPECT_EQ(now.step, s.step) << s.line;
    EXPECT_EQ(now.table, s.table) << s.line;
    EXPECT_EQ(now.tablesDone, s.done) << s.line;
    EXPECT_EQ(now.tablesTotal, s.total) << s.line;
    EXPECT_EQ(now.rowsRead, s.read) << s.line;
    EXPECT_EQ(now.rowsExpected, s.expected) << s.line;
  }
  fs::remove_all(folder);
}

TEST(ProgressTracker, CountsTheRestarts) {
  ProgressTracker tracker({"/q/alt.mdb", "/nirgends/neu.mdb", false});
  // The first start is no restart, so three calls give 0, 1 and 2.
  for (int restarts : {0, 1, 2}) {
    tracker.EngineStarted();
    EXPECT_EQ(tracker.Now().restarts, restarts);
  }
}

TEST(ProgressTracker, ShowsTheProgressAsTheWindowAndTheHeadlessLinesHaveIt) {
  // The numbers are tables done, tables in total, rows read, rows expected (-1 for unknown) and
  // restarts. `beyond` has read 50000 rows where 48220 were expected, as the expected number is an
  // estimate.
  RepairProgress start{"/q/alt.mdb", "", "", 0, 0, 0, -1, 0};
  RepairProgress definition{"/q/alt.mdb", kDefinitionStep, "Orte", 1, 12, 0, -1, 0};
  RepairProgress copy{"/q/alt.mdb", kRowCopyStep, "Kunden", 3, 12, 48213, 48220, 2};
  RepairProgress beyond{"/q/alt.mdb", kRowCopyStep, "Kunden", 3, 12, 50000, 48220, 2};
  RepairProgress unknown{"/q/alt.mdb", kRowCopyStep, "Kunden", 0, 0, 1, -1, 0};
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    RepairProgress progress;
    Fields fields;
    std::optional<double> share;
    std::string line;
  };
  const std::string status = "verarbeite Tabelle Kunden...";
  // When more rows are read than expected, the field drops "von etwa" and the share stops at 1.0.
  // A total of 0 tables or an expected count of -1 shows a dash or no share, and the status line
  // then gets no addition.
  const Case cases[] = {
      {start,
       {{"Quelle", "/q/alt.mdb"}, {"Schritt", "öffne die Datenbanken"}, {"Tabelle", "–"}, {"Tabellen fertig", "–"},
        {"Datensätze", "–"}, {"Laufzeit", "0:01:05"}, {"Neustarts", "0"}},
       std::nullopt, status},
      {definition,
       {{"Quelle", "/q/alt.mdb"}, {"Schritt", kDefinitionStep}, {"Tabelle", "Orte"}, {"Definitionen fertig", "1 von 12"},
        {"Datensätze", "–"}, {"Laufzeit", "0:01:05"}, {"Neustarts", "0"}},
       std::nullopt, status + " (1 von 12 Tabellendefinitionen fertig)"},
      {copy,
       {{"Quelle", "/q/alt.mdb"}, {"Schritt", kRowCopyStep}, {"Tabelle", "Kunden"}, {"Tabellen fertig", "3 von 12"},
        {"Datensätze", "48.213 von etwa 48.220"}, {"Laufzeit", "0:01:05"}, {"Neustarts", "2"}},
       48213.0 / 48220.0, status + " (3 von 12 Tabellen fertig, etwa 48.220 Datensätze)"},
      {beyond,
       {{"Quelle", "/q/alt.mdb"}, {"Schritt", kRowCopyStep}, {"Tabelle", "Kunden"}, {"Tabellen fertig", "3 von 12"},
        {"Datensätze", "50.000"}, {"Laufzeit", "0:01:05"}, {"Neustarts", "2"}},
       1.0, status + " (3 von 12 Tabellen fertig, etwa 48.220 Datensätze)"},
      {unknown,
       {{"Quelle", "/q/alt.mdb"}, {"Schritt", kRowCopyStep}, {"Tabelle", "Kunden"}, {"Tabellen fertig", "–"},
        {"Datensätze", "1"}, {"Laufzeit", "0:01:05"}, {"Neustarts", "0"}},
       std::nullopt, status},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressFields(c.progress, std::chrono::seconds(65)), c.fields) << c.line;
    // The shares are compared exactly; this holds because 48213.0 / 48220.0 is the same division
    // on both sides.
    EXPECT_EQ(RowShare(c.progress), c.share) << c.line;
    EXPECT_EQ(TableLine(status, c.progress), c.line);
  }
}

TEST(ElapsedText, HoursMinutesSeconds) {
  // Hours do not wrap at a day: 27 * 3600 + 61 seconds give 27:01:01.
  const std::pair<int, const char*> cases[] = {{0, "0:00:00"}, {65, "0:01:05"}, {3599, "0:59:59"}, {27 * 3600 + 61, "27:01:01"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedText(std::chrono::seconds(seconds)), text);
}

}  // namespace
}  // namespace tabfix
