// The status line of a long table's copy, "verarbeite Tabelle Kunden:
// 48.213 Datensätze gelesen", which the engine prints now and then and the
// front end recognises.
#pragma once

#include <cstdint>
#include <string>

namespace tabfix {

// 48213 as "48.213".
std::string GroupedNumber(int64_t n);

std::string RowCountLine(const std::string& table, int64_t done);
bool IsRowCountLine(const std::string& line);

}  // namespace tabfix
