/*
 * Prints a filled Dump as one JSON document whose text depends only on its content, so equal dumps
 * give equal bytes. WriteDump emits the top-level keys by hand in alphabetical order. The line
 * builders turn each column and relationship into one compact line, and WriteList adds the
 * indentation and the commas between items. Strings reach the output escaped by JsonString, except
 * row cells, which arrive as finished JSON text. No general JSON serializer stands behind this: a
 * new key has to be put at its sorted place by hand.
 */
#include "dbengine/tools/canonical_json.h"

#include <algorithm>
#include <cstdio>

namespace tabfix::jetdump {
namespace {

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

// An absent name stays in the list as null, so the positions in "columns" and "referenced_columns"
// still pair up.
std::string JsonList(const std::vector<std::optional<std::string>>& names) {
  std::vector<std::string> items;
  for (const auto& name : names) items.push_back(JsonNullable(name));
  return "[" + Join(items, ", ") + "]";
}

// Precision and scale are left out entirely when absent, unlike the null that RelationshipLine
// writes. The optional keys sit between "name" and "size" to keep the keys sorted.
std::string ColumnLine(const DumpColumn& column) {
  std::string line = "{\"name\": " + JsonString(column.name);
  if (column.precision) line += ", \"precision\": " + std::to_string(*column.precision);
  if (column.scale) line += ", \"scale\": " + std::to_string(*column.scale);
  return line + ", \"size\": " + std::to_string(column.size) + ", \"type\": " + JsonString(column.type) + "}";
}

std::string RelationshipLine(const DumpRelationship& r) {
  return "{\"columns\": " + JsonList(r.columns) + ", \"flags\": " + (r.flags ? std::to_string(*r.flags) : "null") +
         ", \"name\": " + JsonNullable(r.name) + ", \"referenced_columns\": " + JsonList(r.referencedColumns) +
         ", \"referenced_table\": " + JsonNullable(r.referencedTable) + ", \"table\": " + JsonNullable(r.table) + "}";
}

// Absent `tables` prints null, while a present but empty list prints []. The names keep the order
// the caller gave them.
std::string OptionsText(const DumpOptions& o) {
  std::string tables = "null";
  if (o.tables) {
    std::vector<std::string> names;
    for (const auto& name : *o.tables) names.push_back(JsonString(name));
    tables = "[" + Join(names, ", ") + "]";
  }
  return std::string("{\"hash_binary_over\": ") + (o.hashBinaryOver ? std::to_string(*o.hashBinaryOver) : "null") +
         ", \"include_system\": " + (o.includeSystem ? "true" : "false") + ", \"tables\": " + tables + "}";
}

// A list value: "[]" on the key's line, or one item per line.
void WriteList(std::ostream& out, const std::string& indent, const std::string& key,
               const std::vector<std::string>& lines, bool last) {
  // JSON allows no comma after the last member, so the caller says whether another key follows
  // this one.
  const char* comma = last ? "" : ",";
  if (lines.empty()) {
    out << indent << key << ": []" << comma << '\n';
    return;
  }
  out << indent << key << ": [\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    out << indent << "  " << lines[i] << (i + 1 < lines.size() ? "," : "") << '\n';
  }
  out << indent << ']' << comma << '\n';
}

// The readers sort rows by their compact JSON text. Two lines that agree up
// to a point have their separators in the same places up to there, so the
// blank after each separator never decides an order and the printed lines
// sort the same way, nested lists and objects included.
std::vector<std::string> SortedRowLines(const std::vector<DumpRow>& rows) {
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) lines.push_back("[" + Join(row, ", ") + "]");
  // The order is that of the text, not of the values: "[10]" comes before "[9]" because '1' is
  // less than '9'. Equal rows all stay.
  std::sort(lines.begin(), lines.end());
  return lines;
}

void WriteTables(std::ostream& out, const std::map<std::string, DumpTable>& tables) {
  out << "  \"tables\": {\n";
  size_t index = 0;
  // The map hands out its names in byte order, which already gives sorted keys. Columns keep the
  // order of the table; only the rows are sorted.
  for (const auto& [name, table] : tables) {
    out << "    " << JsonString(name) << ": {\n";
    std::vector<std::string> columns;
    for (const auto& column : table.columns) columns.push_back(ColumnLine(column));
    WriteList(out, "      ", "\"columns\"", columns, false);
    WriteList(out, "      ", "\"rows\"", SortedRowLines(table.rows), true);
    out << "    }" << (++index < tables.size() ? "," : "") << '\n';
  }
  out << "  }\n";
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass as control characters without the cast. With it they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonNullable(const std::optional<std::string>& utf8) { return utf8 ? JsonString(*utf8) : "null"; }

void WriteDump(const Dump& dump, std::ostream& out) {
  out << "{\n  \"canonical_format\": 1,\n";
  // Errors are printed in the order they were recorded; they are not sorted.
  std::vector<std::string> errors;
  for (const auto& error : dump.errors) errors.push_back(JsonString(error));
  WriteList(out, "  ", "\"errors\"", errors, false);
  out << "  \"format\": " << JsonNullable(dump.format) << ",\n";
  out << "  \"options\": " << OptionsText(dump.options) << ",\n";
  out << "  \"reader\": " << JsonString(dump.reader) << ",\n";
  // null says the relationships were not read; an empty list says they were read and there are
  // none.
  if (dump.relationships) {
    std::vector<std::string> lines;
    for (const auto& relationship : *dump.relationships) lines.push_back(RelationshipLine(relationship));
    // Each line starts with its "columns" list, so relationships are ordered by their columns
    // first and by name only after the flags.
    std::sort(lines.begin(), lines.end());
    WriteList(out, "  ", "\"relationships\"", lines, false);
  } else {
    out << "  \"relationships\": null,\n";
  }
  WriteTables(out, dump.tables);
  out << "}\n";
}

}  // namespace tabfix::jetdump
