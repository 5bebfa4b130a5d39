/*
 * Pins the exact text that WriteDump and JsonString produce. Whole documents are compared as
 * strings, so a change in spacing, key order or sorting breaks a test. One document has its
 * sections filled, another leaves some unset, and the last test covers the escapes.
 */
#include "dbengine/tools/canonical_json.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tabfix::jetdump {
namespace {

// The example document of shared/tools/README.md, rows given out of order.
TEST(CanonicalJsonTest, PrintsTheReadersLayout) {
  Dump dump;
  dump.format = "JET4";
  dump.reader = "mdbtools 1.0.0";
  dump.relationships = std::vector<DumpRelationship>{
      {"Table2Table1", "Table1", "Table2", {"otherfk1"}, {"id"}, 4096}};
  DumpTable& table = dump.tables["Table1"];
  // Only N has precision and scale, so only its line prints those keys.
  table.columns = {{"A", "text", 100, {}, {}}, {"F", "double", 8, {}, {}}, {"N", "numeric", 17, 18, 2}};
  // Cells are already JSON text. The null row is given first but expected last, which fits an
  // order by cell text: a quote (0x22) sorts before n (0x6e).
  table.rows = {{"null", "\"0\"", "\"-3\""}, {"\"abcdefg\"", "\"444.555\"", "\"12.5\""}};
  std::ostringstream out;
  WriteDump(dump, out);
  EXPECT_EQ(out.str(), R"({
  "canonical_format": 1,
  "errors": [],
  "format": "JET4",
  "options": {"hash_binary_over": null, "include_system": false, "tables": null},
  "reader": "mdbtools 1.0.0",
  "relationships": [
    {"columns": ["otherfk1"], "flags": 4096, "name": "Table2Table1", "referenced_columns": ["id"], "referenced_table": "Table2", "table": "Table1"}
  ],
  "tables": {
    "Table1": {
      "columns": [
        {"name": "A", "size": 100, "type": "text"},
        {"name": "F", "size": 8, "type": "double"},
        {"name": "N", "precision": 18, "scale": 2, "size": 17, "type": "numeric"}
      ],
      "rows": [
        ["abcdefg", "444.555", "12.5"],
        [null, "0", "-3"]
      ]
    }
  }
}
)");
}

// Format and relationships are left unset and must print as null, while a table without rows
// prints an empty list.
TEST(CanonicalJsonTest, EmptyPartsAndErrors) {
  Dump dump;
  dump.reader = "jetdump";
  dump.options.hashBinaryOver = 4096;
  dump.options.tables = std::vector<std::string>{"B", "a"};
  dump.errors = {"table \"X\": kaputt"};
  // The name is the UTF-8 form of ä. It is added before Z but expected after it, as byte order
  // puts 0xC3 behind 0x5A, and it prints unescaped.
  dump.tables["\xC3\xA4"].columns = {{"x", "long", 4, {}, {}}};
  dump.tables["Z"].columns = {{"x", "long", 4, {}, {}}};
  std::ostringstream out;
  WriteDump(dump, out);
  EXPECT_EQ(out.str(), R"({
  "canonical_format": 1,
  "errors": [
    "table \"X\": kaputt"
  ],
  "format": null,
  "options": {"hash_binary_over": 4096, "include_system": false, "tables": ["B", "a"]},
  "reader": "jetdump",
  "relationships": null,
  "tables": {
    "Z": {
      "columns": [
        {"name": "x", "size": 4, "type": "long"}
      ],
      "rows": []
    },
    "ä": {
      "columns": [
        {"name": "x", "size": 4, "type": "long"}
      ],
      "rows": []
    }
  }
}
)");
}

TEST(CanonicalJsonTest, StringEscapes) {
  EXPECT_EQ(JsonString("a\"b\\c\n\r\t\b\f\x01\x1f\x7f\xE2\x82\xAC"), "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\xE2\x82\xAC\"");
}

}  // namespace
}  // namespace tabfix::jetdump
