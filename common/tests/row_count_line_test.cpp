#include "common/row_count_line.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tabfix
