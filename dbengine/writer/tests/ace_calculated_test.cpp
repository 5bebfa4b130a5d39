// Calculated fields of ACE files written through DatabaseWriter: their
// column entries, properties and wrapped results as Access writes them, read
// back through the format layer and the object model, held against the
// strict checks of written_file_check.h, the independent readers and the
// columns Access made in calcFieldTestV2010. mdbtools and mdb-reader do not
// unwrap calculated results (they read the wrapper as the column's type):
// they must read the tables and agree; the values are held against our
// reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/property_blob.h"
#include "dbengine/longvalue/long_value.h"
#include "dbengine/model/database.h"
#include "dbengine/model/field.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/page_inventory.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/tabledef/tdef_layout.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::MdbReaderDump;
using testing::OracleComplaint;
using testing::ReadTables;
using testing::TempFolder;

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Text(const std::string& s) { return Value(DaoType::kText, s); }

// The reader gives a calculated Decimal the full 28 digits; a result may
// have more than 96 bits (`wide`), which a wrapper holds in 16 bytes.
Decimal DecimalOf(bool negative, uint8_t scale, uint32_t high, uint32_t low, bool wide) {
  return Decimal{.negative = negative, .precision = 28, .scale = scale, .magnitude = {wide ? 1u : 0u, 7, high, low}};
}

// A calculated field of each result type Access offers, after the fields its
// expressions name.
TableSpec CalculatedTable() {
  auto calculated = [](const char* name, DaoType type, const char* expression) {
    return FieldSpec{.name = name, .type = type, .expression = expression};
  };
  return TableSpec{.name = "Berechnet",
                   .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                              {.name = "Name", .type = DaoType::kText, .size = 40, .allow_zero_length = true},
                              {.name = "Betrag", .type = DaoType::kCurrency},
                              calculated("Gruß", DaoType::kText, "\"Hallo \" & [Name]"),
                              calculated("Doppelt", DaoType::kMemo, "[Name] & \", \" & [Name]"),
                              calculated("Länge", DaoType::kLong, "Len([Name])"),
                              calculated("Reich", DaoType::kBoolean, "[Betrag]>1000"),
                              calculated("Monat", DaoType::kCurrency, "[Betrag]/12"),
                              calculated("Anteil", DaoType::kDouble, "[Betrag]/7"),
                              calculated("Einfach", DaoType::kSingle, "[Betrag]/3"),
                              calculated("Klein", DaoType::kByte, "[Nr] Mod 200"),
                              calculated("Ganz", DaoType::kInteger, "-[Nr]"),
                              calculated("Tag", DaoType::kDate, "#2021-06-14#+[Nr]"),
                              calculated("Woche", DaoType::kDecimal, "CDec([Betrag])/52")},
                   .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}};
}

// A row with its results as an evaluator would have given them; the last
// row's results are all null, the second's memo leaves the row for a page
// of its own.
std::vector<Value> CalculatedRow(int32_t k) {
  const std::string name = k == 1 ? std::string(3000, 'x') : k == 2 ? "" : "Müller " + std::to_string(k);
  const int64_t amount = 12345678 * (k - 1);
  if (k == 3)
    return {Long(k), Text("Leer"), Value::Null(DaoType::kCurrency), Value::Null(DaoType::kText), Value::Null(DaoType::kMemo),
            Value::Null(DaoType::kLong), Value::Null(DaoType::kBoolean), Value::Null(DaoType::kCurrency),
            Value::Null(DaoType::kDouble), Value::Null(DaoType::kSingle), Value::Null(DaoType::kByte),
            Value::Null(DaoType::kInteger), Value::Null(DaoType::kDate), Value::Null(DaoType::kDecimal)};
  return {Long(k),
          Text(k == 1 ? "Lang" : name),
          Value(DaoType::kCurrency, Currency{amount}),
          Text(k == 2 ? "" : "Hallo " + name.substr(0, 200)),
          Value(DaoType::kMemo, name + ", " + name),
          Long(static_cast<int32_t>(name.size())),
          Value(DaoType::kBoolean, amount > 10000000),
          Value(DaoType::kCurrency, Currency{amount / 12}),
          Value(DaoType::kDouble, static_cast<double>(amount) / 70000.0),
          Value(DaoType::kSingle, static_cast<float>(amount) / 30000.0f),
          Value(DaoType::kByte, static_cast<uint8_t>(k)),
          Value(DaoType::kInteger, static_cast<int16_t>(-k)),
          Value(DaoType::kDate, DateTime{44361.0 + k}),
          Value(DaoType::kDecimal, DecimalOf(k % 2 == 1, 10, 0xAEE7u * static_cast<uint32_t>(k), 0x1FB004ECu, k == 2))};
}

class AceCalculated : public ::testing::TestWithParam<FileFormat> {};

// Calculated fields of every result type: their rows read back exactly, the
// object model gives each its result type, expression and ResultType, and the
// table takes rows and deletions again once the file is opened anew.
TEST_P(AceCalculated, EveryResultTypeReadsBackAndStaysSound) {
  TempFolder folder;
  const std::string path = folder.File("berechnet.accdb");
  const TableSpec spec = CalculatedTable();
  std::vector<std::vector<Value>> written;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, GetParam());
    db->CreateTable(spec);
    for (int32_t k = 0; k < 4; ++k) {
      written.push_back(CalculatedRow(k));
      db->AddRow("Berechnet", written.back());
    }
    db->Commit();
  }
  EXPECT_EQ(OracleComplaint(path), "");
  EXPECT_NE(MdbReaderDump(path, "Berechnet").find("Müller 0"), std::string::npos);
  {
    auto db = DatabaseWriter::Open(path);
    EXPECT_EQ(db->DeleteRows("Berechnet", [](const std::vector<Value>& row) { return row[0].As<int32_t>() == 1; }), 1u);
    written.erase(written.begin() + 1);
    written.push_back(CalculatedRow(1));
    written.back()[0] = Long(5);
    db->AddRow("Berechnet", written.back());
    db->Commit();
  }
  const std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::vector<Value>> rows = tables[0].rows;
  auto by_number = [](const std::vector<Value>& a, const std::vector<Value>& b) { return a[0].As<int32_t>() < b[0].As<int32_t>(); };
  std::sort(rows.begin(), rows.end(), by_number);
  std::sort(written.begin(), written.end(), by_number);
  ASSERT_EQ(rows.size(), written.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < spec.fields.size(); ++k) EXPECT_TRUE(rows[r][k] == written[r][k]) << "Zeile " << r << ", " << spec.fields[k].name;
  ExpectSoundFile(path);

  dao::Database database = dao::Database::Open(path, true, "");
  const dao::TableDef& table = database.TableDefs()["Berechnet"];
  for (const FieldSpec& field : spec.fields) {
    SCOPED_TRACE(field.name);
    const dao::Field& read = table.Fields()[field.name];
    EXPECT_EQ(read.Type(), static_cast<int>(field.type));
    EXPECT_EQ(read.Expression(), field.expression);
    ASSERT_TRUE(read.Properties().Contains("ResultType"));
    const uint8_t code = read.Properties()["ResultType"].Value().As<uint8_t>();
    if (field.expression.empty()) {
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_EQ(DaoTypeOfJetType(code), field.type);
    }
  }
  EXPECT_EQ(table.Fields()["Gruß"].Size(), 243);
  size_t read = 0;
  for (dao::Recordset recordset = database.OpenRecordset("Berechnet"); !recordset.Eof(); recordset.MoveNext(), ++read) {
    std::vector<Value> row;
    for (const dao::Field& field : recordset.Fields()) row.push_back(field.Value());
    EXPECT_NE(std::find(written.begin(), written.end(), row), written.end()) << "Zeile " << read;
  }
  EXPECT_EQ(read, written.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, AceCalculated,
                         ::testing::Values(FileFormat::kAccess2010, FileFormat::kAccess2016, FileFormat::kAccess2019),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param)); });

// A calculated field the file or the writer cannot hold is refused when the
// table is made, and nothing changes.
TEST(AceCalculatedRefusals, OlderFormatsOtherResultTypesIndexesAndLongTexts) {
  struct Case {
    FileFormat format;
    FieldSpec field;
    bool indexed;
    int number;
  };
  const std::vector<Case> cases = {
      {FileFormat::kJet4, {.name = "Wert", .type = DaoType::kLong, .expression = "1"}, false, kJetInvalidFieldType},
      {FileFormat::kAccess2007, {.name = "Wert", .type = DaoType::kLong, .expression = "1"}, false, kJetInvalidFieldType},
      {FileFormat::kAccess2016, {.name = "Wert", .type = DaoType::kBigInt, .expression = "1"}, false, kJetInvalidFieldType},
      {FileFormat::kAccess2010, {.name = "Wert", .type = DaoType::kLongBinary, .expression = "1"}, false, kJetInvalidFieldType},
      {FileFormat::kAccess2010, {.name = "Wert", .type = DaoType::kLong, .expression = "1"}, true, kJetInvalidFieldType},
      {FileFormat::kAccess2010, {.name = "Wert", .type = DaoType::kText, .size = 244, .expression = "\"a\""}, false,
       kJetInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + ", Typ " + std::to_string(static_cast<int>(c.field.type)));
    TempFolder folder;
    const std::string path = folder.File("neu.accdb");
    auto db = DatabaseWriter::Create(path, kGeneralLocale, c.format);
    const std::vector<std::string> before = db->TableNames();
    TableSpec spec{.name = "Neu", .fields = {c.field}};
    if (c.indexed) spec.indexes.push_back({.name = "Wert", .fields = {{"Wert"}}});
    try {
      db->CreateTable(spec);
      ADD_FAILURE() << "nicht abgelehnt";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), c.number) << failure.Text();
      EXPECT_NE(failure.Text().find("'Wert'"), std::string::npos) << failure.Text();
    }
    EXPECT_EQ(db->TableNames(), before);
  }
}

// Access's table of calculated fields takes a row with its results and
// gives one up; our reader reads Access's rows and ours, and both readers
// agree. (Its stale row count, 3 for 4 rows, keeps the strict check away.)
TEST(AceCalculatedAccessMade, RowsAddedAndDeleted) {
  TempFolder folder;
  const std::string path = folder.File("access.accdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("accdb-more/jackcess_calcfieldtest_v2010.accdb"), path);
  std::vector<std::vector<Value>> before = ReadTables(path)[0].rows;
  ASSERT_EQ(before.size(), 4u);
  std::vector<Value> added = before[0];
  added[0] = Long(100);
  {
    auto db = DatabaseWriter::Open(path);
    db->AddRow("Table1", added);
    EXPECT_EQ(db->DeleteRows("Table1", [&](const std::vector<Value>& row) { return row == before[1]; }), 1u);
    db->Commit();
  }
  std::vector<std::vector<Value>> expected = before;
  expected.erase(expected.begin() + 1);
  expected.push_back(added);
  std::vector<std::vector<Value>> after = ReadTables(path)[0].rows;
  ASSERT_EQ(after.size(), expected.size());
  for (const std::vector<Value>& row : expected) EXPECT_NE(std::find(after.begin(), after.end(), row), after.end());
  EXPECT_EQ(OracleComplaint(path, false), "");
}

// The calculated columns of a file as the format layer gives them: column
// entries, property blocks, and per row (by its first column) the stored
// bytes of each calculated column, a memo result's long value unwrapped.
struct CalculatedColumns {
  std::map<std::string, std::vector<uint8_t>> entries;
  PropertyBlob properties;
  std::map<std::string, std::vector<uint8_t>> stored;  // "column/row"
  std::vector<Column> columns;
};

CalculatedColumns ReadCalculated(const std::string& path, const std::string& name) {
  CalculatedColumns read;
  auto db = DatabaseFile::Open(path, "");
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  for (const CatalogObject& object : catalog.objects) {
    if (!object.IsLocalTable() || object.name != name) continue;
    read.properties = DecodePropertyBlob(object.properties, db->text());
    TableDefinition table = ReadTableDefinition(db->pages(), object.TdefPage(), db->version(), db->text()).ValueOrThrow();
    read.columns = table.columns;
    const std::vector<uint8_t> bytes = ReadDefinitionBytes(db->pages(), object.TdefPage()).ValueOrThrow();
    const TdefLayout& L = kJet4Tdef;
    const size_t first = L.variable_part + L.real_index_count_entry * table.real_indexes.size();
    for (size_t k = 0; k < table.columns.size(); ++k) {
      const std::vector<uint8_t> entry(bytes.begin() + first + k * L.column_entry, bytes.begin() + first + (k + 1) * L.column_entry);
      const Column* column = table.ColumnByNumber(ByteView(entry).U16(L.col_number));
      EXPECT_NE(column, nullptr);
      if (column != nullptr) read.entries[column->name] = entry;
    }
    const std::vector<uint32_t> pages = ReadUsageMap(db->pages(), db->version(), table.owned_pages).ValueOrThrow();
    RowScanner scanner(db->pages(), table, pages);
    while (scanner.Next()) {
      const RowLayout layout = RowLayout::Parse(scanner.row()->bytes, table).ValueOrThrow();
      const ByteView id = layout.FixedBytes(*table.ColumnByNumber(0), 4).ValueOrThrow();
      const std::string row = std::to_string(id.U32(0));
      for (const Column& column : table.columns) {
        if (!column.IsCalculated()) continue;
        EXPECT_TRUE(layout.Present(column.number)) << column.name;
        ByteView value = layout.VariableBytes(column).ValueOrThrow().value();
        std::vector<uint8_t> content(value.bytes().begin(), value.bytes().end());
        if (column.length == 0)
          content = ReadLongValue(db->pages(), db->version(), DecodeLongValueRef(value).ValueOrThrow()).ValueOrThrow();
        read.stored[column.name + "/" + row] = content;
      }
    }
  }
  return read;
}

const StoredProperty* Named(const PropertyBlock& block, const std::string& name) {
  for (const StoredProperty& property : block.properties)
    if (property.name == name) return &property;
  return nullptr;
}

// The calculated columns of calcFieldTestV2010 made again from their
// expressions and result types, with the file's rows and their results:
// column entries, Expression and ResultType, and the stored results are
// Access's but for bytes named here.
TEST(AceCalculatedAccessMade, ColumnsPropertiesAndResultsAsAccessWritesThem) {
  const std::string access = jet::testing::CorpusFile("accdb-more/jackcess_calcfieldtest_v2010.accdb");
  dao::Database source = dao::Database::Open(access, true, "");
  const dao::TableDef& from = source.TableDefs()["Table1"];
  TableSpec spec{.name = "Table1"};
  for (const dao::Field& field : from.Fields()) {
    FieldSpec made{.name = field.Name(), .type = static_cast<DaoType>(field.Type()), .expression = field.Expression()};
    made.auto_increment = (field.Attributes() & dao::kAutoIncrField) != 0;
    if (made.type == DaoType::kText) made.size = static_cast<uint16_t>(field.Size());
    made.precision = field.Precision();
    made.scale = field.Scale();
    spec.fields.push_back(made);
  }
  TempFolder folder;
  const std::string path = folder.File("nachgebaut.accdb");
  {
    // Access's file sorts its text in General legacy.
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2010, TextSort::kGeneralLegacy);
    db->CreateTable(spec);
    for (dao::Recordset rows = source.OpenRecordset("Table1"); !rows.Eof(); rows.MoveNext()) {
      std::vector<Value> values;
      for (const dao::Field& field : rows.Fields()) values.push_back(field.Value());
      db->AddRow("Table1", values);
    }
    db->Commit();
  }
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");

  const CalculatedColumns theirs = ReadCalculated(access, "Table1");
  const CalculatedColumns ours = ReadCalculated(path, "Table1");
  const TdefLayout& L = kJet4Tdef;
  size_t calculated = 0;
  for (const Column& column : theirs.columns) {
    SCOPED_TRACE(column.name);
    const PropertyBlock* their_block = theirs.properties.Column(column.name);
    const PropertyBlock* our_block = ours.properties.Column(column.name);
    ASSERT_NE(their_block, nullptr);
    ASSERT_NE(our_block, nullptr);
    for (const char* name : {"Expression", "ResultType", "Required", "AllowZeroLength", "UnicodeCompression"}) {
      const StoredProperty* their = Named(*their_block, name);
      const StoredProperty* our = Named(*our_block, name);
      if (!column.IsCalculated() && std::string(name) != "ResultType") continue;
      ASSERT_EQ(our == nullptr, their == nullptr) << name;
      if (their == nullptr) continue;
      EXPECT_EQ(std::tie(our->type, our->ddl, our->value), std::tie(their->type, their->ddl, their->value)) << name;
    }
    if (!column.IsCalculated()) continue;
    ++calculated;
    // Expression and ResultType lead the block, as in Access's.
    EXPECT_EQ(our_block->properties[0].name, "Expression");
    EXPECT_EQ(our_block->properties[1].name, "ResultType");
    const uint8_t result = Named(*their_block, "ResultType")->value[0];
    const std::vector<uint8_t>& their_entry = theirs.entries.at(column.name);
    const std::vector<uint8_t>& our_entry = ours.entries.at(column.name);
    // Bytes that may differ: the column mark at 9 (Access's counts from 0,
    // ours from 1); the fixed offset, stale in Access's; the type byte where
    // Access's is not the result type (it is the type the expression first
    // had), and with it bytes 11-14 where either is a Decimal (precision and
    // scale, stale in Access's). Access keeps the plain Decimal column
    // Popularity among the variable columns, ours in the fixed area: the
    // variable index of each column after it is one more in Access's.
    std::set<size_t> allowed{9, 10, L.col_fixed_offset, L.col_fixed_offset + 1u};
    const Column* popularity = nullptr;
    for (const Column& other : theirs.columns)
      if (other.name == "Popularity") popularity = &other;
    ASSERT_NE(popularity, nullptr);
    ASSERT_FALSE(popularity->IsFixedLength());
    if (column.number > popularity->number) {
      EXPECT_EQ(their_entry[L.col_var_index], our_entry[L.col_var_index] + 1);
      allowed.insert(L.col_var_index);
    }
    if (their_entry[0] != our_entry[0]) allowed.insert(0);
    if (their_entry[0] == kJetDecimal || our_entry[0] == kJetDecimal)
      allowed.insert({L.col_collation, L.col_collation + 1u, L.col_collation + 2u, L.col_collation + 3u});
    for (size_t k = 0; k < L.column_entry; ++k) {
      if (!allowed.contains(k)) {
        EXPECT_EQ(our_entry[k], their_entry[k]) << "Byte " << k;
      }
    }
    const uint8_t type = result == kJetBoolean ? uint8_t{kJetInteger} : result == kJetMemo ? uint8_t{kJetText} : result;
    EXPECT_EQ(our_entry[0], type);
    for (const auto& [key, stored] : theirs.stored) {
      if (key.rfind(column.name + "/", 0) != 0) continue;
      SCOPED_TRACE(key);
      ASSERT_TRUE(ours.stored.contains(key));
      std::vector<uint8_t> expected = stored;
      // Access gave one Decimal result a stated length of 0 (the rest).
      if (result == kJetDecimal && expected[20] == 0 && expected[21] == 0) expected[20] = 14;
      EXPECT_EQ(ours.stored.at(key), expected);
    }
  }
  EXPECT_EQ(calculated, 11u);
}

}  // namespace
}  // namespace tabfix::jet
