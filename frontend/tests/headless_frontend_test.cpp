#include "frontend/headless_frontend.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tabfix
