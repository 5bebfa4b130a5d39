/*
 * Checks that the engine's end message can be read back into figures and shown as the lines of a
 * summary. The first test lets the engine's own RunRecord and EndMessage write the text that
 * ParseEndMessage then reads, so a change of wording on one side alone fails here. The others give
 * fixed texts: some that must be refused, and some that SummaryOf and SummaryLines join with the
 * paths of the files found beside the target.
 */
#include "frontend/repair_summary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/repair_files.h"
#include "engine/run/recovery_report.h"

namespace tabfix {
namespace {

namespace fs = std::filesystem;

// The engine's end message read back: each case builds a run record and
// names the figures its message must give.
TEST(ParseEndMessage, ReadsBackWhatTheEngineWrites) {
  char tmpl[] = "/tmp/summary_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  struct Case {
    std::function<void(RunRecord&)> fill;
    EndFigures figures;  // tables, rows taken, read, lost, partly; tables given up, their names; relations, objects
  };
  // The second case adds up to 11 * 4000 + 4220 = 48220 rows read, of which 7 are lost, so 48213
  // are taken from 12 tables. In the third, one of two rows is lost and the other is read in part,
  // which still counts as taken. Its table names contain a comma, brackets and a semicolon, the
  // marks that also divide the message.
  const Case cases[] = {
      {[](RunRecord& r) { r.CopyFinished("Kunden", 3); }, {1, 3, 3, 0, 0, 0, "", 0, 0}},
      {[](RunRecord& r) {
         for (int k = 0; k < 11; ++k) r.CopyFinished("T" + std::to_string(k), 4000);
         for (int64_t row = 0; row < 7; ++row) r.RowLost("Buchungen", row, RowLoss::kDamaged);
         r.CopyFinished("Buchungen", 4220);
       },
       {12, 48213, 48220, 7, 0, 0, "", 0, 0}},
      {[](RunRecord& r) {
         r.RowLost("Kunden", 0, RowLoss::kDuplicateKey);
         r.RowPartlyRead("Kunden", 1, "Notiz");
         r.CopyFinished("Kunden", 2);
         r.GiveUpTable("Orte, alt (2)", "Die Tabellendefinition ist nicht lesbar.");
         r.GiveUpTable("Preise; neu", "Die Quelltabelle lässt sich nicht lesen.");
         r.RelationLost("KundenOrte", "Die Tabelle Orte fehlt.");
         r.ObjectLost("Abfrage1", "Abfrage", "unlesbar");
         r.ObjectLost("Formular1", "Formular", "unlesbar");
       },
       {1, 1, 2, 1, 1, 2, "Orte, alt (2), Preise; neu", 1, 2}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file name for each case keeps the rows of one record out of the next.
    RunRecord record = RunRecord::Load((folder / ("stand" + std::to_string(n++))).string());
    c.fill(record);
    const std::string message = EndMessage(record);
    EXPECT_EQ(ParseEndMessage(message), c.figures) << message;
  }
  fs::remove_all(folder);
}

TEST(ParseEndMessage, RefusesWhatIsNoEndMessageWithFigures) {
  // These are near misses: no figures at all, "1 Tabellen" with the wrong plural, an unknown
  // clause at the end, a bracket that is never closed, and "3.0", which is no number grouped in
  // thousands.
  const char* lines[] = {
      "Datenbankpflege beendet",
      "Datenbankpflege beendet\nKein Bericht gefunden (/z/BERICHT.TXT)",
      "Datenbankpflege beendet: 1 Tabellen, 3 von 3 Datensätzen übernommen",
      "Datenbankpflege beendet: 2 Tabellen, 3 von 3 Datensätzen übernommen; und mehr",
      "Datenbankpflege beendet: 2 Tabellen, 3 von 3 Datensätzen übernommen; 1 Tabelle nicht oder nicht vollständig "
      "übernommen (A",
      "Datenbankpflege beendet: 2 Tabellen, 3.0 von 3 Datensätzen übernommen",
  };
  for (const char* line : lines) EXPECT_FALSE(ParseEndMessage(line)) << line;
}

// The figures, then where the target, the report and the error journal lie;
// files that are not there are named so.
TEST(SummaryLines, FiguresThenTheFiles) {
  char tmpl[] = "/tmp/summary_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  const std::string target = (folder / "neu.mdb").string();
  const std::string end =
      "Datenbankpflege beendet: 12 Tabellen, 48.213 von 48.220 Datensätzen übernommen; 7 Datensätze nicht übernommen; "
      "1 Tabelle nicht oder nicht vollständig übernommen (Orte), siehe ERROR.TXT";
  const std::string complete = "Datenbankpflege beendet: 1 Tabelle, 1 von 1 Datensatz übernommen";
  struct Case {
    std::string end;
    bool files;
    std::vector<std::string> lines;
  };
  // The summary's folder ends with a slash, so file names can be appended to it directly.
  const std::string folderText = folder.string() + "/";
  // An end message without figures leaves out the three lines about rows and tables; the target,
  // report and error journal are still listed.
  const Case cases[] = {
      {end, true,
       {"Übernommen: 12 Tabellen, 48.213 von 48.220 Datensätzen", "Nicht übernommen: 7 Datensätze",
        "Aufgegebene Tabellen: 1 (Orte)", "Zieldatenbank: " + target, "Bericht: " + folderText + files::kReport,
        "Fehlerprotokoll: " + folderText + files::kErrorJournal}},
      {complete, false,
       {"Übernommen: 1 Tabelle, 1 von 1 Datensatz", "Nicht übernommen: kein Datensatz", "Aufgegebene Tabellen: keine",
        "Zieldatenbank: " + target, "Bericht: keiner", "Fehlerprotokoll: keines"}},
      {"Datenbankpflege beendet\nKein Bericht gefunden", false,
       {"Zieldatenbank: " + target, "Bericht: keiner", "Fehlerprotokoll: keines"}},
  };
  for (const Case& c : cases) {
    for (const char* name : {files::kReport, files::kErrorJournal}) {
      // Removing first matters for the later cases, which must not find the files written for the
      // first. The content "x" is enough, as the lines give paths and no contents.
      fs::remove(folder / name);
      if (c.files) std::ofstream(folder / name) << "x";
    }
    const RepairSummary summary = SummaryOf(c.end, target);
    EXPECT_EQ(summary.endMessage, c.end);
    EXPECT_EQ(summary.folder, folderText);
    EXPECT_EQ(SummaryLines(summary), c.lines) << c.end;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tabfix
