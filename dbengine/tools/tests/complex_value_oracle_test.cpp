// The values of complex fields (Field::ComplexValue) against the two
// independent readers. Attachments against mdb-reader (mdbdump-js), which
// unwraps them itself: name, type and the file's bytes of each, in order.
// mdb-reader reads no other complex column, and no table that has one, so
// multi-value fields, version histories and the attachments beside them are
// checked against their flat tables' rows as mdbtools prints them
// (mdbdump-mdbtools --system); mdbtools leaves an attachment's FileData as
// stored, so the test inflates that itself with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dbengine/model/database.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tools/canonical_json.h"
#include "dbengine/tools/canonical_value.h"
#include "dbengine/tools/dump_builder.h"

namespace tabfix::jetdump {
namespace {

using jet::testing::CorpusFile;

// Returns what the command wrote to its standard output. If the pipe cannot be opened the text is
// empty; TableOf then finds no columns, and the first assertion of either test stops there.
std::string Run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

// The JSON texts of the items of a JSON array text.
std::vector<std::string> Items(const std::string& array) {
  // Splits only at commas of depth 1 outside strings, so nested values stay whole: [1, "a,b", [2,
  // 3]] gives the items 1, "a,b" and [2, 3]. An object's text splits the same way, each item being
  // a key with its value. An empty array gives no items.
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  bool in_string = false;
  for (size_t k = 0; k < array.size(); ++k) {
    const char c = array[k];
    if (in_string) {
      item += c;
      // Takes the escaped character along with its backslash, so that an escaped quote does not
      // pass for the end of the string.
      if (c == '\\') item += array[++k];
      if (c == '"') in_string = false;
      continue;
    }
    // Only the outermost bracket is dropped. A nested one finds the depth already above 0 and is
    // kept as part of its item.
    if ((c == '[' || c == '{') && depth++ == 0) continue;
    if ((c == ']' || c == '}') && --depth == 0) break;
    if (c == ',' && depth == 1) {
      items.push_back(item);
      item.clear();
      continue;
    }
    // Skips the spaces before an item only; the one after a key's colon stays, so TableOf has to
    // strip it.
    if (c == ' ' && depth == 1 && item.empty()) continue;
    if (c == '"') in_string = true;
    item += c;
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Names and cells stay JSON texts, so they compare directly with what JsonString and Cell produce.
struct OracleTable {
  std::vector<std::string> columns;  // JSON texts of the names
  std::vector<std::vector<std::string>> rows;
  // Gives columns.size() for a name the table lacks, so a caller must rule that value out before
  // using the result as an index.
  size_t Column(const std::string& name) const {
    return static_cast<size_t>(std::find(columns.begin(), columns.end(), JsonString(name)) - columns.begin());
  }
};

// One table of a canonical dump, read off its one-line-per-item layout.
OracleTable TableOf(const std::string& dump, const std::string& table) {
  OracleTable out;
  // The newline, the four spaces and the opening brace tie the match to a table's own key line,
  // not to the same name elsewhere in the dump.
  size_t at = dump.find("\n    " + JsonString(table) + ": {\n");
  if (at == std::string::npos) return out;
  const size_t end = dump.find("\n    }", at);
  bool rows = false;
  // Starts from the newline that ends the key line and steps line by line. When no newline is
  // left, find gives npos, which is not below end, and the loop stops.
  while ((at = dump.find('\n', at + 1)) < end) {
    const size_t next = dump.find('\n', at + 1);
    std::string line = dump.substr(at + 1, next - at - 1);
    line.erase(0, line.find_first_not_of(' '));
    // Item lines before the "rows" key are taken as columns and those after it as rows, so the key
    // has to be seen first.
    if (line.starts_with("\"rows\"")) rows = true;
    if (!line.starts_with("[") && !line.starts_with("{")) continue;
    if (line.back() == ',') line.pop_back();
    if (rows) {
      out.rows.push_back(Items(line));
    } else {
      // The name must be the first key of a column's line: {"name": "Id", ...} has the first item
      // "name": "Id", and cutting the key and the space leaves "Id" with its quotes, the form
      // Column searches for.
      out.columns.push_back(Items(line).at(0).substr(std::string("\"name\":").size()));
      out.columns.back().erase(0, out.columns.back().find_first_not_of(' '));
    }
  }
  return out;
}

std::string Oracle(const std::string& reader, const char* file, const char* password, const std::string& table) {
  // The quotes keep a name with spaces, such as the flat table of Supplier IDs, in one argument.
  // Some cases name system tables, hence --system.
  std::string command = std::string(TABFIX_SHARED_TOOLS_DIR) + "/mdbdump-" + reader + " --system --table '" + table +
                        "' '" + CorpusFile(file) + "'";
  if (*password != '\0') command += std::string(" --password '") + password + "'";
  return Run(command + " 2>/dev/null");
}

// A test name from the case's file, table and column.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.file) + "_" + info.param.table + "_" + info.param.column;
  // Drops the corpus folder up to the first slash; without a slash, npos + 1 wraps to 0 and the
  // name stays whole.
  name = name.substr(name.find('/') + 1);
  // GoogleTest takes only letters, digits and underscores here: warhammer_german_armybuilder.accdb
  // becomes warhammer_german_armybuilder_accdb. The cast keeps isalnum defined for bytes above
  // 127.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

dao::Database Open(const char* file, const char* password) {
  return dao::Database::Open(CorpusFile(file), true, password);
}

struct AttachmentCase {
  const char* file;
  const char* password;
  const char* table;
  const char* column;
};

class AttachmentsAsMdbReaderReadsThem : public ::testing::TestWithParam<AttachmentCase> {};

// Per row: the other values, and the attachments.
using KeyedCells = std::vector<std::pair<std::string, std::string>>;

// The two readers need not return rows in the same order, so each row is keyed by its other values
// and both lists are sorted. The order of the attachments within a cell still counts, as the cell
// is compared as one text.
TEST_P(AttachmentsAsMdbReaderReadsThem, EveryRowHoldsItsAttachments) {
  const AttachmentCase& c = GetParam();
  const OracleTable oracle = TableOf(Oracle("js", c.file, c.password, c.table), c.table);
  const size_t column = oracle.Column(c.column);
  // Fails both when the reader gave nothing (0 is not below 0) and when the table came without
  // this column.
  ASSERT_LT(column, oracle.columns.size()) << "mdbdump-js gave no table " << c.table;
  KeyedCells expected;
  for (const auto& row : oracle.rows) {
    std::string key;
    // The attachment column adds only its separator, so the key does not depend on the value under
    // test. The engine's key below is built alike, which needs both sides to list the columns in
    // the same order.
    for (size_t k = 0; k < row.size(); ++k) key += k == column ? "\x1f" : row[k] + "\x1f";
    expected.emplace_back(key, row.at(column));
  }

  dao::Database db = Open(c.file, c.password);
  KeyedCells got;
  for (dao::Recordset rs = db.OpenRecordset(c.table); !rs.Eof(); rs.MoveNext()) {
    std::string key;
    for (const dao::Field& field : rs.Fields())
      key += field.Name() == c.column ? "\x1f" : Cell(field.Value(), {}) + "\x1f";
    const dao::Field& field = rs.Fields()[c.column];
    ASSERT_TRUE(field.IsComplex());
    EXPECT_EQ(field.ComplexKind(), jet::ComplexKind::kAttachment);
    got.emplace_back(key, AttachmentsCell(field, {}));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, AttachmentsAsMdbReaderReadsThem,
    ::testing::Values(AttachmentCase{"accdb-more/mdbreader_attachments_v2016.accdb", "", "Table1", "Attachments"},
                      AttachmentCase{"accdb-more/northwind2007_japanese_sortorder_spider.accdb", "", "Employees",
                                     "Attachments"},
                      AttachmentCase{"accdb/jackcess_complexDataTestV2010.accdb", "", "MSysResources", "Data"},
                      AttachmentCase{"accdb/warhammer_german_armybuilder.accdb", "", "MSysResources", "Data"},
                      AttachmentCase{"accdb-more/jackcess_calcfieldtest_v2010.accdb", "", "MSysResources", "Data"},
                      AttachmentCase{"accdb-more/library_chinese_sortorder_rookies.accdb", "", "MSysResources",
                                     "Data"},
                      AttachmentCase{"accdb-more/northwind_efcore_jet.accdb", "", "MSysResources", "Data"},
                      AttachmentCase{"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika",
                                     "MSysResources", "Data"}),
    CaseName<AttachmentCase>);

// The flat table's name goes to mdbtools only; the engine is given just the table and the column
// and must find the values itself.
struct FlatTableCase {
  const char* file;
  const char* table;
  const char* column;
  const char* flat_table;
  jet::ComplexKind kind;
};

class ValuesAsTheirFlatTableHoldsThem : public ::testing::TestWithParam<FlatTableCase> {};

// An attachment's file from its FileData as stored (JSON hex text): the
// wrapper's kind and content length, the content inflated by zlib, the
// content's header length.
std::string FileOfStored(const std::string& cell) {
  if (cell == "null") return cell;
  std::vector<uint8_t> stored;
  // Steps over the opening quote and stops before the closing one: in "0102", six characters long,
  // k takes 1 and 3.
  for (size_t k = 1; k + 2 < cell.size(); k += 2) stored.push_back(static_cast<uint8_t>(std::stoi(cell.substr(k, 2), nullptr, 16)));
  auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24;
  };
  // The length stored at offset 4 is that of the inflated content, so it sizes the buffer
  // uncompress writes into.
  std::vector<uint8_t> content(u32(stored, 4));
  if (u32(stored, 0) == 1) {
    uLongf length = content.size();
    // This text is no JSON string, so a stream that does not inflate shows up as a differing cell.
    if (uncompress(content.data(), &length, stored.data() + 8, stored.size() - 8) != Z_OK) return "bad stream";
  } else {
    content.assign(stored.begin() + 8, stored.end());
  }
  // The header length counts from the start of the content and so includes its own four bytes;
  // skipping that many leaves the file.
  return JsonString(CanonBinary(std::span(content).subspan(u32(content, 0)), {}));
}

TEST_P(ValuesAsTheirFlatTableHoldsThem, EveryRowHoldsTheFlatRowsLinkedToIt) {
  const FlatTableCase& c = GetParam();
  const OracleTable flat = TableOf(Oracle("mdbtools", c.file, "", c.flat_table), c.flat_table);
  ASSERT_FALSE(flat.columns.empty()) << "mdbdump-mdbtools gave no table " << c.flat_table;
  // The link is named "_<column>" after the column's first name.
  size_t link = 0;
  while (link < flat.columns.size() && !flat.columns[link].starts_with("\"_")) ++link;
  ASSERT_LT(link, flat.columns.size());

  dao::Database db = Open(c.file, "");
  size_t child_rows = 0;
  for (dao::Recordset rs = db.OpenRecordset(c.table); !rs.Eof(); rs.MoveNext()) {
    const dao::Field& field = rs.Fields()[c.column];
    ASSERT_TRUE(field.IsComplex());
    EXPECT_EQ(field.ComplexKind(), c.kind);
    // The id is kept as canonical text, because the link cells of the flat rows are compared as
    // text too.
    const std::string id = Cell(field.Value(), {});
    dao::Recordset values = field.ComplexValue();
    std::vector<size_t> columns;
    for (const dao::Field& value : values.Fields()) columns.push_back(flat.Column(value.Name()));
    // Every column of the flat table but the link and the value's own id.
    ASSERT_EQ(columns.size() + 2, flat.columns.size());
    // Column answers columns.size() for an unknown name, so a single such entry means a field the
    // flat table does not have.
    ASSERT_EQ(std::count(columns.begin(), columns.end(), flat.columns.size()), 0);

    std::vector<std::vector<std::string>> expected;
    for (const auto& row : flat.rows) {
      if (row.at(link) != id) continue;
      std::vector<std::string>& cells = expected.emplace_back();
      for (int k = 0; k < values.Fields().Count(); ++k) {
        const std::string& cell = row.at(columns[static_cast<size_t>(k)]);
        cells.push_back(values.Fields()[k].Name() == "FileData" ? FileOfStored(cell) : cell);
      }
    }
    std::vector<std::vector<std::string>> got;
    for (; !values.Eof(); values.MoveNext()) {
      std::vector<std::string>& cells = got.emplace_back();
      for (const dao::Field& value : values.Fields()) cells.push_back(Cell(value.Value(), {}));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "complex value id " << id;
    child_rows += got.size();
  }
  // The comparison per row cannot see a flat row whose id no parent row holds. With 5 flat rows
  // and one of them unlinked, every parent row could match, yet the sum would be 4.
  EXPECT_EQ(child_rows, flat.rows.size());
}

constexpr auto kAttachment = jet::ComplexKind::kAttachment;
constexpr auto kMultiValue = jet::ComplexKind::kMultiValue;
constexpr auto kVersionHistory = jet::ComplexKind::kVersionHistory;

// The flat tables are named "f_", 32 hex digits, "_" and the column's name, cut at 64 characters:
// for the version histories 2 + 32 + 1 leaves 29, so their names end in "0A3F-".
INSTANTIATE_TEST_SUITE_P(
    Corpus, ValuesAsTheirFlatTableHoldsThem,
    ::testing::Values(
        FlatTableCase{"accdb-more/jackcess_complexdatatest_v2007.accdb", "Table1", "multi-value-data",
                      "f_FCC66D28D650455480D923D1BD446BA6_multi-value-data", kMultiValue},
        FlatTableCase{"accdb-more/jackcess_complexdatatest_v2007.accdb", "Table1",
                      "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
                      "f_0BFE159C44334BFB968A820EA89C2D7E_VersionHistory_F5F8918F-0A3F-", kVersionHistory},
        FlatTableCase{"accdb-more/jackcess_complexdatatest_v2007.accdb", "Table1", "attach-data",
                      "f_3B07F994AD0A4B56A3A1E13B3A1D3B70_attach-data", kAttachment},
        FlatTableCase{"accdb/jackcess_complexDataTestV2010.accdb", "Table1", "multi-value-data",
                      "f_FCC66D28D650455480D923D1BD446BA6_multi-value-data", kMultiValue},
        FlatTableCase{"accdb/jackcess_complexDataTestV2010.accdb", "Table1",
                      "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
                      "f_0BFE159C44334BFB968A820EA89C2D7E_VersionHistory_F5F8918F-0A3F-", kVersionHistory},
        FlatTableCase{"accdb/jackcess_complexDataTestV2010.accdb", "Table1", "attach-data",
                      "f_3B07F994AD0A4B56A3A1E13B3A1D3B70_attach-data", kAttachment},
        FlatTableCase{"accdb-more/northwind2007_japanese_sortorder_spider.accdb", "Products", "Supplier IDs",
                      "f_FD56ACC222EE47F58CDCB42E8BD19D2E_Supplier IDs", kMultiValue},
        FlatTableCase{"accdb-more/northwind2007_japanese_sortorder_spider.accdb", "Orders",
                      "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880",
                      "f_6209A00F20C64CD4B7C28396C5F61E5E_VersionHistory_F5F8918F-0A3F-", kVersionHistory}),
    CaseName<FlatTableCase>);

}  // namespace
}  // namespace tabfix::jetdump
