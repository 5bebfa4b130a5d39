// How far the engine is, for the front end: what its status lines do not
// say. The engine rewrites it beside the target (REPAFORTSCHRITT.TXT)
// whenever it starts on a table, before the status line that names the table.
//
// One line, UTF-8, fields separated by a tab, ending in LF:
//   <step> <table> <tables done> <tables in all> <rows expected>
// <step> is the status line's own ("erstelle Tabellendefinition", "verarbeite
// Tabelle"); <rows expected> is the count the source's table definition
// stores, -1 where there is none. A tab, LF, CR or backslash in the table
// name is written \t \n \r \\. A file without its line end is being written
// and holds no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabfix {

inline constexpr char kDefinitionStep[] = "erstelle Tabellendefinition";
inline constexpr char kRowCopyStep[] = "verarbeite Tabelle";

struct ProgressRecord {
  std::string step;
  std::string table;
  int tablesDone = 0;
  int tablesTotal = 0;
  int64_t rowsExpected = -1;

  bool operator==(const ProgressRecord&) const = default;
};

std::string EncodeProgressRecord(const ProgressRecord& record);
// Nullopt for anything but one whole record.
std::optional<ProgressRecord> DecodeProgressRecord(std::string_view bytes);

}  // namespace tabfix
