// ACE files written through DatabaseWriter: new ones of every format, their
// tables, rows, indexes and relations, and tables of files Access made; each
// read back by our reader, held against the strict checks of
// written_file_check.h and the two independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dbengine/catalog/catalog.h"
#include "dbengine/index/index_key.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/index/text_key.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/every_type_table.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::MdbReaderDump;
using testing::OracleComplaint;
using testing::ReadTables;
using testing::TempFolder;

// Runs the step and turns its outcome into one number: that of the Failure it threw, or 0 when it
// went through. An expected refusal that does not happen therefore shows up as 0 against the
// wanted number. Exceptions of other types are not caught and fail the test.
int FailureNumber(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.Number();
  }
  return 0;
}

// Binary mode keeps line-end translation away from the bytes, and the stream-buffer iterator does
// not skip whitespace. A file that cannot be opened gives an empty string rather than an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Text(const std::string& s) { return Value(DaoType::kText, s); }

// The pointer leads into the vector passed in, so callers keep the result of ReadTables in a
// variable while they use it. A missing name gives null, which is why the tests assert on the
// result before reading its rows.
const std::vector<testing::TableContent>::value_type* Find(const std::vector<testing::TableContent>& tables,
                                                           const std::string& name) {
  for (const testing::TableContent& table : tables)
    if (table.name == name) return &table;
  return nullptr;
}

// What a newly created file must hold for one format. The cases at the instantiation fill it by
// position, so a member moved or inserted here silently shifts their values.
struct NewFileCase {
  FileFormat format;
  uint8_t sort_version;
  // Expected byte at offset 0x15 of page 0. It does not follow sort_version: of the four cases
  // only Access 2010 has 1 here, while sort_version is 1 in the three later formats.
  uint8_t byte_15;
  bool resources;      // MSysResources and its hidden table
  bool relationships;  // the navigation pane's two relations
};

class AceNewFile : public ::testing::TestWithParam<NewFileCase> {};

TEST_P(AceNewFile, HasItsVersionSortOrderAndSystemTables) {
  const NewFileCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.File("leer.accdb");
  // The writer returned by Create is dropped at once and Commit is not called, so Create alone
  // must leave a complete file on disk for the reader opened next.
  DatabaseWriter::Create(path, kGeneralLocale, c.format);
  auto db = DatabaseFile::Open(path, "");
  EXPECT_EQ(db->header().ace_version, static_cast<uint8_t>(c.format));
  // The sort order is 1033 in every format. What separates General legacy (Access 2007) from
  // General (2010 and later) is the sort version: 0 against 1.
  EXPECT_EQ(db->header().sort_order, 1033);
  EXPECT_EQ(db->header().sort_version, c.sort_version);
  EXPECT_EQ(db->header().database_key, 0u);
  EXPECT_FALSE(db->header().HasPassword());
  EXPECT_EQ(db->pages().Read(0)->view().U8(0x15), c.byte_15);
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  size_t relationships = 0;
  // The comparison counts as 0 or 1, so the sum is the number of relation objects in the catalog,
  // whatever their names.
  for (const CatalogObject& object : catalog.objects) relationships += object.type == kObjectRelationship;
  EXPECT_EQ(relationships, c.relationships ? 2u : 0u);
  EXPECT_EQ(catalog.FindTable("MSysResources") != nullptr, c.resources);
  for (const char* table : {"MSysComplexColumns", "MSysAccessStorage", "MSysNavPaneGroupCategories", "MSysNavPaneGroups",
                            "MSysNavPaneGroupToObjects"}) {
    // Must be an assertion that ends the test: the next line dereferences the same lookup, which
    // is null for a missing table.
    ASSERT_NE(catalog.FindTable(table), nullptr) << table;
    EXPECT_TRUE(catalog.FindTable(table)->IsSystem()) << table;
  }
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
}

// The last argument builds the test names from the format's number, giving "Version" and digits.
// GoogleTest takes only letters, digits and underscores there and needs each name to be unique, so
// two cases with the same format would collide.
INSTANTIATE_TEST_SUITE_P(Formats, AceNewFile,
                         ::testing::Values(NewFileCase{FileFormat::kAccess2007, 0, 0, false, false},
                                           NewFileCase{FileFormat::kAccess2010, 1, 1, true, false},
                                           NewFileCase{FileFormat::kAccess2016, 1, 0, true, true},
                                           NewFileCase{FileFormat::kAccess2019, 1, 0, true, true}),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param.format)); });

// True when the key builder has keys for the type.
bool Keyed(uint8_t type) { return CheckKeyColumn(JetVersion::kJet4, KeyColumn{.type = type}).ok(); }

// A table of every type the format stores, with a primary key, a
// descending text index (General in the files of Access 2010 and later, as
// their text columns sort) on the text and a date, and indexes on Large
// Number and Date/Time Extended once the key builder has their keys.
TableSpec EveryType(FileFormat format) {
  TableSpec spec = testing::EveryJet4Type();
  // The comparisons build on each other: a 2016 file gets only the Large Number column, a 2019
  // file gets that and then Date/Time Extended. EveryTypeRow appends its values under the same
  // conditions and in the same order; change both together.
  if (format >= FileFormat::kAccess2016) {
    spec.fields.push_back({.name = "Groß", .type = DaoType::kBigInt});
    // The second column matters because Large Number values repeat among the ten rows: k = 1 and k
    // = 7 both hold 42, and only Nr (2 and 8) tells their entries apart.
    if (Keyed(kJetBigInt)) spec.indexes.push_back({.name = "Groß", .fields = {{"Groß"}, {"Nr", false}}});
  }
  if (format >= FileFormat::kAccess2019) {
    spec.fields.push_back({.name = "Genau", .type = DaoType::kDateTimeExtended});
    if (Keyed(kJetDateTimeExtended)) spec.indexes.push_back({.name = "Genau", .fields = {{"Genau", false}}});
  }
  return spec;
}

// Builds row k from k alone, so the expected content can be worked out again at any time. The
// values stand in the column order of EveryType. The first is Null so that the file assigns the
// number itself, and long_size sets the length of both the binary and the memo value.
std::vector<Value> EveryTypeRow(FileFormat format, int32_t k, size_t long_size) {
  Guid guid;
  guid.bytes[0] = static_cast<uint8_t>(k);
  Decimal decimal{.negative = k % 2 == 1, .precision = 18, .scale = 4, .magnitude = {0, 0, 1, static_cast<uint32_t>(k)}};
  // Seven texts in turn, with Null wherever k % 8 is 7. Over ten rows, k = 0 to 6 use each text
  // once, k = 7 is Null, and k = 8 and 9 take the second and third again. The empty text (k = 2
  // and 9) and Null must come back as different values.
  const char* texts[] = {"Müller", "Ελληνικά", "", "中文字符", "ab", "Straße 12", "Table1"};
  std::vector<Value> row{Value::Null(DaoType::kLong),
                         Value(DaoType::kBoolean, k % 3 == 0),
                         Value(DaoType::kByte, static_cast<uint8_t>(k)),
                         Value(DaoType::kInteger, static_cast<int16_t>(-k)),
                         Value(DaoType::kCurrency, Currency{-12345678 * k}),
                         Value(DaoType::kSingle, 1.5f * static_cast<float>(k)),
                         Value(DaoType::kDouble, -0.1 * k),
                         Value(DaoType::kDate, DateTime{k % 2 ? -1.25 : 45000.75}),
                         Value(DaoType::kBinary, Bytes{0x00, static_cast<uint8_t>(k), 0xFF}),
                         k % 8 == 7 ? Value::Null(DaoType::kText) : Text(texts[k % 7]),
                         Value(DaoType::kLongBinary, Bytes(long_size, static_cast<uint8_t>(k))),
                         Value(DaoType::kMemo, std::string(long_size, static_cast<char>('a' + k % 26))),
                         Value(DaoType::kGuid, guid),
                         Value(DaoType::kDecimal, decimal)};
  // Holds both ends of the 64-bit range and a value too wide for 32 bits. Row k = 6 is Null
  // instead of taking the 0 again, so rows 7, 8 and 9 repeat 42, -1 and INT64_MAX.
  const int64_t big[] = {0, 42, -1, INT64_MAX, INT64_MIN, int64_t{1} << 40};
  if (format >= FileFormat::kAccess2016)
    row.push_back(k % 7 == 6 ? Value::Null(DaoType::kBigInt) : Value(DaoType::kBigInt, big[k % 6]));
  // 0001-01-01, 2021-06-14 22:45:12.3456789, 9999-12-31 23:59:59.9999999.
  const DateTimeExtended exact[] = {{0, 0, 0}, {737954, 81912, 3456789}, {3652058, 86399, 9999999}};
  // The three parts are days since 0001-01-01, seconds of the day and units of 100 ns. In the
  // second value, 81912 = 22 * 3600 + 45 * 60 + 12, which is 22:45:12, and 3456789 units are
  // 0.3456789 s.
  if (format >= FileFormat::kAccess2019) row.push_back(Value(DaoType::kDateTimeExtended, exact[k % 3]));
  return row;
}

class AceTables : public ::testing::TestWithParam<FileFormat> {};

// Rows of every type into a new file, some of them deleted and added again
// after the file was opened anew: what is read back is what was written,
// every index holds its rows, and both readers agree. They are asked before
// the deletions: mdb-reader takes a long value's part after a deleted row on
// its page for longer than it is (it does not mask the slot's flags) and
// drops it.
TEST_P(AceTables, EveryTypeReadsBackExactlyAndStaysSound) {
  const FileFormat format = GetParam();
  TempFolder folder;
  const std::string path = folder.File("typen.accdb");
  // One row per length. Length 0 is an empty value, not Null, and 30000 bytes are more than seven
  // pages of 4096 bytes, so that value has to be spread over several pages.
  const std::vector<size_t> long_sizes{0, 1, 64, 65, 4077, 8149, 30000, 2, 3, 4};
  std::vector<std::vector<Value>> written;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, format);
    db->CreateTable(EveryType(format));
    for (size_t k = 0; k < long_sizes.size(); ++k) {
      written.push_back(EveryTypeRow(format, static_cast<int32_t>(k), long_sizes[k]));
      db->AddRow("Alle Typen", written.back());
      // The row went in with Null as its number. The expected copy gets the number the file should
      // have assigned, which counts from 1: row k = 0 becomes 1. This has to follow AddRow, or the
      // number would be given instead of assigned.
      written.back()[0] = Long(static_cast<int32_t>(k + 1));
    }
    db->Commit();
  }
  EXPECT_EQ(OracleComplaint(path), "");
  {
    auto db = DatabaseWriter::Open(path);
    // Numbers 1 to 10 are present, so 3, 6 and 9 match, which makes three rows.
    EXPECT_EQ(db->DeleteRows("Alle Typen", [](const std::vector<Value>& row) { return row[0].As<int32_t>() % 3 == 0; }), 3u);
    for (int32_t k = 3; k <= 9; k += 3) {
      // Row number k sits at index k - 1. The row comes back with the same content under an
      // explicit number, 3 as 103, and replaces its old entry in the expected rows, so the total
      // stays ten.
      std::vector<Value> again = written[static_cast<size_t>(k - 1)];
      again[0] = Long(100 + k);
      db->AddRow("Alle Typen", again);
      written[static_cast<size_t>(k - 1)] = again;
    }
    db->Commit();
  }
  std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::vector<Value>> rows = tables[0].rows;
  // The order in which rows are read back is not what is tested, and re-added rows may lie
  // anywhere. Sorting both sides by the unique number pairs them up: 1, 2, 4, 5, 7, 8, 10, 103,
  // 106, 109.
  auto by_number = [](const std::vector<Value>& a, const std::vector<Value>& b) { return a[0].As<int32_t>() < b[0].As<int32_t>(); };
  std::sort(rows.begin(), rows.end(), by_number);
  std::sort(written.begin(), written.end(), by_number);
  // Ends the test on a difference, since the loop below indexes both vectors with the same k.
  ASSERT_EQ(rows.size(), written.size());
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k], written[k]) << "Zeile " << k;
  ExpectSoundFile(path);
}

// Enforced relations in an ACE file: foreign-key indexes on both sides, a
// missing parent refused, deletes cascading.
TEST_P(AceTables, RelationsCascadeAndRefuseAsInJet4) {
  TempFolder folder;
  const std::string path = folder.File("rel.accdb");
  auto db = DatabaseWriter::Create(path, kGeneralLocale, GetParam());
  db->CreateTable({.name = "Kunde",
                   .fields = {{.name = "KdNr", .type = DaoType::kText, .size = 10}, {.name = "Name", .type = DaoType::kText}},
                   .indexes = {{.name = "PrimaryKey", .fields = {{"KdNr"}}, .primary = true}}});
  db->CreateTable({.name = "Auftrag",
                   .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                              {.name = "KdNr", .type = DaoType::kText, .size = 10}},
                   .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
  for (int k = 1; k <= 10; ++k) db->AddRow("Kunde", {Text("Kä" + std::to_string(k)), Text("K" + std::to_string(k))});
  // 1 + k % 10 runs through 2 to 10 and then 1, three times over, so each customer gets three
  // orders. The parent keys are written "Kä" and these "kä", so the relation can only hold if keys
  // match without regard to case.
  for (int k = 1; k <= 30; ++k) db->AddRow("Auftrag", {Value::Null(DaoType::kLong), Text("kä" + std::to_string(1 + k % 10))});
  // Made after the rows exist, so the 30 orders already stored have to satisfy it. Attribute
  // 0x1000 is DAO's flag for cascading deletes.
  db->CreateRelationship({.name = "KundeAuftrag", .table = "Kunde", .foreign_table = "Auftrag", .attributes = 0x1000,
                          .fields = {{"KdNr", "KdNr"}}});
  EXPECT_EQ(FailureNumber([&] { db->AddRow("Auftrag", {Value::Null(DaoType::kLong), Text("Kä11")}); }), 3201);
  // This is a plain string comparison, not a numeric one: "K1", "K10", "K2" and "K3" lie below
  // "K4", which makes four customers.
  EXPECT_EQ(db->DeleteRows("Kunde", [](const std::vector<Value>& row) { return row[1].As<std::string>() < "K4"; }), 4u);
  db->Commit();
  // Six of ten customers remain. The cascade took three orders for each of the four deleted, so 30
  // - 12 = 18 are left; the refused order must not be among them.
  for (const testing::TableContent& table : ReadTables(path)) EXPECT_EQ(table.rows.size(), table.name == "Kunde" ? 6u : 18u);
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
}

// Text keys sort as the file's text columns do: General in the files of
// Access 2010 and later (the key of "Table1" as Access builds it there),
// General legacy in those of Access 2007 (its key as in Jet 4 files).
TEST_P(AceTables, TextKeysFollowTheFilesSortOrder) {
  TempFolder folder;
  const std::string path = folder.File("text.accdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, GetParam());
    db->CreateTable({.name = "Namen",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 40}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Name"}}, .primary = true}}});
    db->AddRow("Namen", {Text("Table1")});
    db->Commit();
  }
  auto db = DatabaseFile::Open(path, "");
  PageInventory inventory(db->pages());
  const Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  const CatalogObject* table = catalog.FindTable("Namen");
  ASSERT_NE(table, nullptr);
  TableDefinition definition = ReadTableDefinition(db->pages(), table->TdefPage(), db->version(), db->text()).ValueOrThrow();
  // Takes the stored key bytes straight from the index pages. Comparing rows would not do, as a
  // key built by the wrong sort order still leads to a row with the right text.
  std::vector<IndexEntry> entries =
      IndexTree(db->pages(), db->version(), definition.real_indexes[0].first_page, table->TdefPage()).Entries().ValueOrThrow();
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<uint8_t> general{0x7F, 0x0E, 0x99, 0x0E, 0x02, 0x0E, 0x09, 0x0E, 0x48, 0x0E, 0x21, 0x0D, 0x19, 0x01, 0x00};
  std::vector<uint8_t> legacy{0x7F};
  AppendGeneralLegacyText(u"Table1", true, legacy);
  EXPECT_EQ(entries[0].key, GetParam() >= FileFormat::kAccess2010 ? general : legacy);
  // Guards the check above: if both sort orders gave the same key for this text, it could not tell
  // which one the writer used.
  EXPECT_NE(general, legacy);
}

// Large Number and Date/Time Extended values as mdb-reader reads them (mdbtools
// reads neither type).
TEST(AceTables, LargeNumbersAndExactDatesAsMdbReaderReadsThem) {
  TempFolder folder;
  const std::string path = folder.File("genau.accdb");
  struct Case {
    int64_t big;
    DateTimeExtended exact;
    // Begins with the row's number, which the loop below assigns as index + 1, so the cases cannot
    // be reordered without changing these lines. The dump shows nine decimals where the value has
    // seven: 3456789 units appear as .345678900, and 1 unit as .000000100.
    const char* line;  // the row in mdb-reader's dump
  };
  const std::vector<Case> cases = {
      {0, {0, 0, 0}, R"([1, 0, "0001-01-01T00:00:00.000000000"])"},
      {42, {737954, 81912, 3456789}, R"([2, 42, "2021-06-14T22:45:12.345678900"])"},
      {-1, {3652058, 86399, 9999999}, R"([3, -1, "9999-12-31T23:59:59.999999900"])"},
      {INT64_MAX, {693595, 43200, 1}, R"([4, 9223372036854775807, "1900-01-01T12:00:00.000000100"])"},
      {INT64_MIN, {36524, 59, 0}, R"([5, -9223372036854775808, "0101-01-01T00:00:59.000000000"])"},
  };
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2019);
    db->CreateTable({.name = "Genau",
                     .fields = {{.name = "Nr", .type = DaoType::kLong},
                                {.name = "Groß", .type = DaoType::kBigInt},
                                {.name = "Zeit", .type = DaoType::kDateTimeExtended}}});
    for (size_t k = 0; k < cases.size(); ++k)
      db->AddRow("Genau", {Long(static_cast<int32_t>(k + 1)), Value(DaoType::kBigInt, cases[k].big),
                           Value(DaoType::kDateTimeExtended, cases[k].exact)});
    db->Commit();
  }
  const std::string dump = MdbReaderDump(path, "Genau");
  ASSERT_FALSE(dump.empty());
  // Looks for each line anywhere in the dump, so the order in which the rows are listed does not
  // matter.
  for (const Case& c : cases) EXPECT_NE(dump.find(c.line), std::string::npos) << c.line;
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
}

// Applies to the TEST_P cases of this suite only. The plain TEST that shares the suite name runs
// once and picks its format itself.
INSTANTIATE_TEST_SUITE_P(Formats, AceTables,
                         ::testing::Values(FileFormat::kAccess2007, FileFormat::kAccess2010, FileFormat::kAccess2016,
                                           FileFormat::kAccess2019),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param)); });

// A type the file's format does not store is refused when the table is
// made, and so is an index whose keys cannot be built yet; nothing changes.
TEST(AceRefusals, TypesNewerThanTheFileAndUnbuildableIndexes) {
  struct Case {
    FileFormat format;
    DaoType type;
    bool indexed;
  };
  // The first four cases ask for a type newer than the format. The last two ask for a type the
  // format does store, but with an index on it.
  const std::vector<Case> cases = {
      {FileFormat::kJet4, DaoType::kBigInt, false},           {FileFormat::kAccess2007, DaoType::kBigInt, false},
      {FileFormat::kAccess2010, DaoType::kBigInt, false},     {FileFormat::kAccess2016, DaoType::kDateTimeExtended, false},
      {FileFormat::kAccess2016, DaoType::kBigInt, true},      {FileFormat::kAccess2019, DaoType::kDateTimeExtended, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + ", Typ " + std::to_string(static_cast<int>(c.type)) +
                 (c.indexed ? ", indiziert" : ""));
    TempFolder folder;
    const std::string path = folder.File("neu.accdb");
    auto db = DatabaseWriter::Create(path, kGeneralLocale, c.format);
    const std::vector<std::string> before = db->TableNames();
    TableSpec spec{.name = "Neu", .fields = {{.name = "Wert", .type = c.type}}};
    if (c.indexed) spec.indexes.push_back({.name = "Wert", .fields = {{"Wert"}}});
    // Until the key builder knows the type, its index is refused.
    const bool keyed = Keyed(c.type == DaoType::kBigInt ? kJetBigInt : kJetDateTimeExtended);
    // Without an index, each case is a type the format lacks: 3259. With one, the outcome depends
    // on the key builder: 0, meaning the table is made, when it has keys for the type, and 3251
    // when it does not. The expectation thus adapts once keys for a type are added.
    const int expected = !c.indexed ? 3259 : keyed ? 0 : 3251;
    try {
      db->CreateTable(spec);
      // Reached only when CreateTable did not throw, which is right only if no failure was
      // expected.
      EXPECT_EQ(expected, 0);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), expected) << failure.Text();
      EXPECT_NE(failure.Text().find("'Wert'"), std::string::npos) << failure.Text();
    }
    // Compared for refusals only; a table that was made adds "Neu" to the list.
    if (expected != 0) {
      EXPECT_EQ(db->TableNames(), before);
    }
    // Committing after a refusal shows that the failed attempt left nothing half-done in the file,
    // which the soundness check would then find.
    db->Commit();
    ExpectSoundFile(path);
  }
}

TEST(AceRefusals, DatesBeyondDateTimeExtendedEngineTablesAndEncryptedFiles) {
  TempFolder folder;
  const std::string path = folder.File("genau.accdb");
  auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2019);
  db->CreateTable({.name = "Genau", .fields = {{.name = "Zeit", .type = DaoType::kDateTimeExtended}}});
  // Each value goes one step past a limit in a single part: days run from 0 to 3652058, seconds
  // from 0 to 86399 and the 100 ns units from 0 to 9999999.
  for (DateTimeExtended beyond : {DateTimeExtended{3652059, 0, 0}, DateTimeExtended{-1, 0, 0}, DateTimeExtended{0, 86400, 0},
                                  DateTimeExtended{0, 0, 10000000}})
    EXPECT_EQ(FailureNumber([&] { db->AddRow("Genau", {Value(DaoType::kDateTimeExtended, beyond)}); }), 3421);
  for (const char* engine : {"MSysComplexColumns", "MSysComplexType_Text", "MSysObjects"})
    EXPECT_EQ(FailureNumber([&] { db->DropTable(engine); }), kJetPartOfRelationship) << engine;
  db->Commit();
  const std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_NE(Find(tables, "Genau"), nullptr);
  // The table is there but empty, so none of the four refused rows reached the file.
  EXPECT_TRUE(Find(tables, "Genau")->rows.empty());
  const std::string encrypted = folder.File("verschluesselt.accdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"), encrypted);
  // The writer turns the encrypted file away with the same number whether or not a password is
  // passed.
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Open(encrypted); }), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Open(encrypted, "Tika"); }), kJetNotValidPassword);
}

// Rows of a General-sorted file of Access 2010 added and deleted: Access's
// keys and ours sit in one index, in order, and both readers agree.
TEST(AceAccessMadeFile, GeneralSortedRowsAddedAndDeleted) {
  TempFolder folder;
  const std::string path = folder.File("general.accdb");
  // Works on a copy, because the rows below are written into the file and the corpus must stay as
  // it is.
  std::filesystem::copy_file(jet::testing::CorpusFile("accdb-more/jackcess_test_v2010.accdb"), path);
  std::vector<std::vector<Value>> added;
  {
    auto db = DatabaseWriter::Open(path);
    for (int k = 0; k < 300; ++k) {
      const std::string a = "Zeile " + std::to_string(k) + (k % 2 ? " ab" : " AB-12");
      // Nine values in the column order of Table1. The second column repeats often: outside every
      // fifth row it is one of 17 texts, so k = 1 and k = 18 both give "b1". The Byte value wraps,
      // 256 becoming 0.
      std::vector<Value> row{Text(a),
                             Text(k % 5 ? "b" + std::to_string(k % 17) : "Table" + std::to_string(k)),
                             Value(DaoType::kByte, static_cast<uint8_t>(k)),
                             Value(DaoType::kInteger, static_cast<int16_t>(k)),
                             Long(k * 1000),
                             Value(DaoType::kDouble, k / 8.0),
                             Value(DaoType::kDate, DateTime{30000.0 + k}),
                             Value(DaoType::kCurrency, Currency{k * 10000}),
                             Value(DaoType::kBoolean, k % 2 == 0)};
      db->AddRow("Table1", row);
      added.push_back(row);
    }
    // The row with "a" came with the file; the added rows all start with "Zeile", so exactly one
    // matches.
    EXPECT_EQ(db->DeleteRows("Table1", [](const std::vector<Value>& row) { return row[0].As<std::string>() == "a"; }), 1u);
    db->Commit();
  }
  const std::vector<testing::TableContent> tables = ReadTables(path);
  const testing::TableContent* table = Find(tables, "Table1");
  ASSERT_NE(table, nullptr);
  // 300 added and one deleted leave 301, so the file held two rows at the start.
  EXPECT_EQ(table->rows.size(), 301u);
  for (const std::vector<Value>& row : added) EXPECT_NE(std::find(table->rows.begin(), table->rows.end(), row), table->rows.end());
  // The second argument is true here and in PassesTheWrittenFileCheck, the two places where the
  // file came from Access; files made by our writer use the default.
  ExpectSoundFile(path, true);
  EXPECT_EQ(OracleComplaint(path, false), "");
}

// The check of written files holds for the files Access made: its ACE rules
// are Access's. Not for calcFieldTestV2010, whose table keeps a stale row
// count (3 for 4 rows).
TEST(AceAccessMadeFile, PassesTheWrittenFileCheck) {
  for (const char* folder : {"accdb", "accdb-more"}) {
    for (const auto& entry : std::filesystem::directory_iterator(jet::testing::CorpusFile(folder))) {
      if (entry.path().filename() == "jackcess_calcfieldtest_v2010.accdb") continue;
      const std::string bytes = FileBytes(entry.path().string());
      // Only the header is decoded at this point, from bytes in memory. The result can be an
      // error, as the folders may hold files of other kinds. The span points into bytes, which has
      // to outlive the call.
      const Result<DatabaseHeader> header =
          DecodeDatabaseHeader(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      // The order matters: the header must be known to be valid before its key is read. A key
      // other than 0 marks an encrypted file, which is passed over.
      if (entry.path().extension() != ".accdb" || !header || header->database_key != 0) continue;
      SCOPED_TRACE(entry.path().filename().string());
      ExpectSoundFile(entry.path().string(), true);
    }
  }
}

}  // namespace
}  // namespace tabfix::jet
