#include "frontend/headless_frontend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/progress_record.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"

namespace tabfix {
namespace {

// A long table's row count: updated in place on a terminal, and elsewhere
// shown at most every ten seconds, between the other lines as they come.
TEST(HeadlessFrontend, RowCountsUpdateInPlaceOnATerminalAndAreThinnedElsewhere) {
  const std::string first = RowCountLine("Kunden", 1000), second = RowCountLine("Kunden", 2000);
  for (bool terminal : {true, false}) {
    HeadlessFrontend ui(false, terminal);
    ::testing::internal::CaptureStderr();
    ui.EngineLine("verarbeite Tabelle Kunden...");
    ui.EngineLine(first);
    ui.EngineLine(second);
    ui.EngineLine("verarbeite Tabelle Orte...");
    ui.Message("Datenbankpflege beendet");
    const std::string shown = ::testing::internal::GetCapturedStderr();
    const std::string expected =
        terminal ? "  verarbeite Tabelle Kunden...\n\r  " + first + "\x1b[K\r  " + second +
                       "\x1b[K\n  verarbeite Tabelle Orte...\nTabdesk: Datenbankpflege beendet\n"
                 : "  verarbeite Tabelle Kunden...\n  " + first +
                       "\n  verarbeite Tabelle Orte...\nTabdesk: Datenbankpflege beendet\n";
    EXPECT_EQ(shown, expected) << (terminal ? "terminal" : "file");
  }
}

// Without windows the same progress: a line per table with the tables done
// and the rows it holds (the data pass's taking of a table says nothing of
// its own), a line per restart, and at the end the report's figures.
TEST(HeadlessFrontend, ShowsTheProgressAndTheSummary) {
  char tmpl[] = "/tmp/headless_testXXXXXX";
  const std::filesystem::path folder = mkdtemp(tmpl);
  const StartInputs inputs{"/q/alt.mdb", (folder / "neu.mdb").string(), false};
  std::ofstream(folder / files::kProgressRecord) << EncodeProgressRecord({kRowCopyStep, "Kunden", 1, 2, 3});
  const std::string end = "Datenbankpflege beendet: 2 Tabellen, 3 von 3 Datensätzen übernommen";
  HeadlessFrontend ui(false, false);
  ::testing::internal::CaptureStderr();
  ui.EngineStarted(inputs);
  ui.EngineLine("lese Daten von Kunden ...");
  ui.EngineLine("verarbeite Tabelle Kunden...");
  ui.EngineLine("Laufzeitfehler 3021: Kein aktueller Datensatz.");
  ui.EngineStarted(inputs);
  ui.EngineLine("lese Daten von Kunden ...");
  ui.EngineLine("verarbeite Tabelle Kunden...");
  ui.RepairEnded(SummaryOf(end, inputs.targetPath));
  const std::string table = "  verarbeite Tabelle Kunden... (1 von 2 Tabellen fertig, etwa 3 Datensätze)\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            table + "  Laufzeitfehler 3021: Kein aktueller Datensatz.\n"
                    "Tabdesk: Das Reparaturprogramm wird neu gestartet (Neustart 1).\n" +
                table + "Tabdesk: " + end +
                "\n  Übernommen: 2 Tabellen, 3 von 3 Datensätzen\n  Nicht übernommen: kein Datensatz\n"
                "  Aufgegebene Tabellen: keine\n  Zieldatenbank: " + inputs.targetPath +
                "\n  Bericht: keiner\n  Fehlerprotokoll: keines\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tabfix
