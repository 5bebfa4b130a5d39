/*
 * Checks the line that reports how many rows of a table were read, in both directions: formatting
 * with dots between groups of three digits, and parsing back into table and count. The parser has
 * to be strict about the grouping, because a table name may itself contain text that looks like
 * the end of such a line.
 */
#include "common/row_count_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabfix {
namespace {

TEST(RowCountLine, GroupsThousandsAndIsRecognised) {
  const std::pair<int64_t, const char*> numbers[] = {{0, "0"}, {999, "999"}, {48213, "48.213"}, {1000000, "1.000.000"},
                                                      {-1234, "-1.234"}};
  for (const auto& [n, text] : numbers) EXPECT_EQ(GroupedNumber(n), text);
  const std::string line = RowCountLine("Kunden: alt", 48213);
  EXPECT_EQ(line, "verarbeite Tabelle Kunden: alt: 48.213 Datensätze gelesen");
  EXPECT_TRUE(IsRowCountLine(line));
  EXPECT_FALSE(IsRowCountLine("verarbeite Tabelle Kunden..."));
  EXPECT_FALSE(IsRowCountLine("Tabdesk: Datenbankpflege beendet: 1 Tabelle, 3 von 3 Datensätzen"));
}

// The front end reads back what the engine prints: the table's name may
// hold ": " itself, the number only its own grouping.
TEST(RowCountLine, IsReadBack) {
  for (const auto& [table, rows] : std::vector<std::pair<std::string, int64_t>>{
           {"Kunden", 0}, {"Kunden: alt", 48213}, {"A", 1000000}, {"x: 1.000", 999}}) {
    // The split has to fall at the last ": ": "x: 1.000: 999" is table "x: 1.000" with 999 rows.
    const auto parsed = ParseRowCountLine(RowCountLine(table, rows));
    ASSERT_TRUE(parsed) << table;
    EXPECT_EQ(parsed->table, table);
    EXPECT_EQ(parsed->done, rows);
  }
  // Refused in turn: no count, no grouping, a group of four digits, an empty first group, a minus
  // sign, no table name, and 20 digits, which overflow int64_t.
  for (const char* line : {"verarbeite Tabelle Kunden...", "verarbeite Tabelle Kunden: 48213 Datensätze gelesen",
                           "verarbeite Tabelle Kunden: 4.8213 Datensätze gelesen",
                           "verarbeite Tabelle Kunden: .213 Datensätze gelesen",
                           "verarbeite Tabelle Kunden: -5 Datensätze gelesen",
                           "verarbeite Tabelle : 5 Datensätze gelesen",
                           "verarbeite Tabelle Kunden: 99.999.999.999.999.999.999 Datensätze gelesen"})
    EXPECT_FALSE(ParseRowCountLine(line)) << line;
}

}  // namespace
}  // namespace tabfix
