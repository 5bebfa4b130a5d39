// The canonical JSON dump document of shared/tools/README.md and its exact
// layout: keys sorted, one column, row or relationship per line, rows sorted
// by their compact JSON text, so that two readers that agree print the same
// bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tabfix::jetdump {

// JSON text of a string as Python's json module writes it with
// ensure_ascii=False: only quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view utf8);
std::string JsonNullable(const std::optional<std::string>& utf8);  // null when absent

struct DumpColumn {
  std::string name;
  std::string type;  // canonical type name ("text", "long", "unknown-0x11", ...)
  int size = 0;
  std::optional<int> precision;  // numeric columns only
  std::optional<int> scale;
};

// Each cell is already JSON text: "null", "true", "12", "\"abc\"".
using DumpRow = std::vector<std::string>;

struct DumpTable {
  std::vector<DumpColumn> columns;
  std::vector<DumpRow> rows;  // any order; printed sorted
};

struct DumpRelationship {
  std::optional<std::string> name;
  std::optional<std::string> table;
  std::optional<std::string> referencedTable;
  std::vector<std::optional<std::string>> columns;
  std::vector<std::optional<std::string>> referencedColumns;
  std::optional<int64_t> flags;
};

struct DumpOptions {
  std::optional<int64_t> hashBinaryOver;
  bool includeSystem = false;
  std::optional<std::vector<std::string>> tables;  // sorted
};

struct Dump {
  std::optional<std::string> format;  // "JET3", "JET4", ...
  std::string reader;
  DumpOptions options;
  std::vector<std::string> errors;
  std::optional<std::vector<DumpRelationship>> relationships;  // null when not read
  std::map<std::string, DumpTable> tables;                      // byte order = code point order
};

void WriteDump(const Dump& dump, std::ostream& out);

}  // namespace tabfix::jetdump
