// The status line of a long table's copy, "verarbeite Tabelle Kunden:
// 48.213 Datensätze gelesen", which the engine prints now and then and the
// front end recognises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabfix {

// 48213 as "48.213".
std::string GroupedNumber(int64_t n);
// "48.213" as 48213: a dot before every group of three digits from the
// right, nowhere else, no sign; nullopt for anything else.
std::optional<int64_t> ParseGroupedNumber(std::string_view text);

std::string RowCountLine(const std::string& table, int64_t done);
bool IsRowCountLine(const std::string& line);

struct RowCount {
  std::string table;
  int64_t done = 0;
};
// The table and rows of a row count line; nullopt for any other line.
std::optional<RowCount> ParseRowCountLine(const std::string& line);

}  // namespace tabfix
