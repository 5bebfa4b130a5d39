// Attachment and multi-value fields made and filled through DatabaseWriter:
// the definitions, registry rows and hidden tables are held against those
// Access made in files of the corpus, the files against the strict checks
// of written_file_check.h and the independent readers (mdb-reader reads
// attachments but fails on multi-value fields, so those files go to
// mdbtools alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/property_blob.h"
#include "dbengine/longvalue/attachment_data.h"
#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_layout.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/writer/ace_system_tables.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::MdbReaderDump;
using testing::OracleComplaint;
using testing::ReadStoredTable;
using testing::StoredTable;
using testing::TempFolder;

namespace F = column_flags;

// Runs the step and hands back the number of the Failure it throws, or 0 when it returns normally,
// so a refusal that did not happen shows up as 0 in the comparison. Other exceptions pass through
// and fail the test by themselves.
int FailureNumber(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.Number();
  }
  return 0;
}

// Runs the mdbtools dumper through a shell and returns what it prints. Table and path stand
// between single quotes in the command, so neither may contain one. The result is empty when the
// tool cannot start or exits with an error; a check that some text is absent therefore needs a
// check beside it that other text is present in the same dump.
std::string MdbToolsDump(const std::string& path, const std::string& table) {
  FILE* pipe = popen((std::string(TABFIX_SHARED_TOOLS_DIR) + "/mdbdump-mdbtools --system --table '" + table + "' '" + path +
                      "' 2>/dev/null")
                         .c_str(),
                     "r");
  if (pipe == nullptr) return {};
  std::string output;
  std::array<char, 4096> buffer;
  while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
  return pclose(pipe) == 0 ? output : std::string();
}

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Text(const std::string& s) { return Value(DaoType::kText, s); }
// A null Long in a row leaves the number to the writer: the next auto-number for an auto-increment
// field, the row's next complex value id for a complex field.
Value NoLong() { return Value::Null(DaoType::kLong); }

// Gives the text's bytes `times` over without a terminating zero: Repeated("Notiz ", 400) is 6 *
// 400 = 2400 bytes.
Bytes Repeated(const std::string& text, size_t times) {
  Bytes bytes;
  for (size_t k = 0; k < times; ++k) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// One complex column of a file, read through the format layer.
struct ComplexParts {
  Column column;                 // in the table's definition
  TableDefinition table;
  // Holds the row's non-null Long columns by name. A column that is null in the registry row has
  // no key here, unless a lookup through operator[] has added one with 0.
  std::map<std::string, int32_t> registry;  // its MSysComplexColumns row
  // Both object pointers lead into the catalog of the OpenFile given to PartsOf, so that OpenFile
  // must outlive this struct. Null means the object was not found.
  const CatalogObject* table_object = nullptr;
  const CatalogObject* flat_object = nullptr;
  StoredTable flat;
  uint32_t last_complex_value_id = 0;  // TDEF 0x1C
};

// Keeps the database and its catalog together, because the pages are read through the one and the
// objects that ComplexParts points to live in the other.
struct OpenFile {
  std::unique_ptr<DatabaseFile> db;
  Catalog catalog;
};

OpenFile Open(const std::string& path) {
  OpenFile file{DatabaseFile::Open(path, ""), {}};
  PageInventory inventory(file.db->pages());
  file.catalog = ReadCatalog(*file.db, inventory).ValueOrThrow();
  return file;
}

// Follows a complex column from the catalog to its values: table definition, the column's complex
// id, the MSysComplexColumns row with that id, and through its FlatTableID the hidden table with
// its rows. Missing objects are reported with EXPECT only, so a caller must ASSERT on flat_object
// before it uses it.
ComplexParts PartsOf(OpenFile& file, const std::string& table, const std::string& column) {
  ComplexParts parts;
  parts.table_object = file.catalog.FindTable(table);
  EXPECT_NE(parts.table_object, nullptr) << table;
  if (parts.table_object == nullptr) return parts;
  parts.table = ReadTableDefinition(file.db->pages(), parts.table_object->TdefPage(), file.db->version(), file.db->text()).ValueOrThrow();
  for (const Column& c : parts.table.columns)
    if (c.name == column) parts.column = c;
  // The counter is read from the raw definition bytes. They are a temporary that lives to the end
  // of this statement, long enough for U32 to copy the value out.
  parts.last_complex_value_id =
      ByteView(ReadDefinitionBytes(file.db->pages(), parts.table_object->TdefPage()).ValueOrThrow()).U32(0x1C);
  StoredTable registry = ReadStoredTable(*file.db, file.catalog.FindTable("MSysComplexColumns")->TdefPage());
  for (const std::vector<Value>& row : registry.rows) {
    // Collects the Long values of one registry row under their column names. Nulls and values of
    // other types are passed over, which lets ExpectSameParentSide compare by key which ids a row
    // has set.
    std::map<std::string, int32_t> values;
    for (size_t k = 0; k < row.size(); ++k)
      if (!row[k].IsNull() && std::holds_alternative<int32_t>(row[k].payload()))
        values[registry.definition.columns[k].name] = row[k].As<int32_t>();
    // The id is unsigned in the column entry and a signed Long in the registry, hence the cast.
    // operator[] gives 0 for a row whose ComplexID is null.
    if (values["ComplexID"] == static_cast<int32_t>(parts.column.complex_id)) parts.registry = values;
  }
  // The registry names the hidden table by object id and not by name, so the search runs over the
  // ids of all local tables.
  for (const CatalogObject& object : file.catalog.objects)
    if (object.IsLocalTable() && object.id == parts.registry["FlatTableID"]) parts.flat_object = &object;
  EXPECT_NE(parts.flat_object, nullptr);
  if (parts.flat_object != nullptr) parts.flat = ReadStoredTable(*file.db, parts.flat_object->TdefPage());
  return parts;
}

// The pointer leads into flat.columns. Tests subtract columns.data() from it to get the column's
// position, which is also the position of its value in a StoredTable row; that works only while
// the definition lives and the column was found.
const Column* FlatColumn(const TableDefinition& flat, const std::string& name) {
  for (const Column& column : flat.columns)
    if (column.name == name) return &column;
  return nullptr;
}

// The flat-table column of `name`, the two Longs by their flags.
std::string RoleOf(const Column& column) {
  // The flags decide before the name, because the names of the two Longs are built from table and
  // field: "Tabelle_Anlagen" in our file and a different name in Access's must give the same role.
  if ((column.extra_flags & F::kFlatTableLink) != 0) return "<link>";
  if ((column.extra_flags & F::kFlatTableValueId) != 0) return "<own id>";
  return column.name;
}

// Everything of a flat table's definition but the names of the two Longs
// (they hold the table's and field's names) and the GUID in its name.
void ExpectSameFlatTable(const TableDefinition& ours, const TableDefinition& access) {
  // Equal counts are asserted first because the loop below indexes both column lists with one k.
  ASSERT_EQ(ours.columns.size(), access.columns.size());
  EXPECT_EQ(ours.table_type, access.table_type);
  EXPECT_EQ(ours.max_columns, access.max_columns);
  EXPECT_EQ(ours.variable_columns, access.variable_columns);
  // Takes the definition by value, so the sort leaves the original order alone. Columns are paired
  // by number because the stored order follows their names, and the names of the two Longs differ
  // between the files.
  auto by_number = [](TableDefinition table) {
    std::sort(table.columns.begin(), table.columns.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
    return table.columns;
  };
  const std::vector<Column> a = by_number(ours), b = by_number(access);
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(RoleOf(b[k]));
    EXPECT_EQ(RoleOf(a[k]), RoleOf(b[k]));
    EXPECT_EQ(a[k].type, b[k].type);
    EXPECT_EQ(a[k].flags, b[k].flags);
    EXPECT_EQ(a[k].extra_flags, b[k].extra_flags);
    EXPECT_EQ(a[k].length, b[k].length);
    EXPECT_EQ(a[k].var_index, b[k].var_index);
    // Access's file may sort in another language than General.
    EXPECT_EQ(a[k].collation == 0, b[k].collation == 0);
    // The collation version is compared when both columns sort alike or when Access's has no
    // collation at all. With two different languages the versions say nothing about each other.
    if (b[k].collation == a[k].collation || b[k].collation == 0) {
      EXPECT_EQ(a[k].collation_version, b[k].collation_version);
    }
    // Only a fixed-length column has an offset worth comparing; the variable columns are held
    // together by var_index above.
    if (a[k].IsFixedLength()) {
      EXPECT_EQ(a[k].fixed_offset, b[k].fixed_offset);
    }
  }
  ASSERT_EQ(ours.logical_indexes.size(), access.logical_indexes.size());
  for (size_t k = 0; k < ours.logical_indexes.size(); ++k) {
    const LogicalIndex& x = ours.logical_indexes[k];
    const LogicalIndex& y = access.logical_indexes[k];
    // An index whose name begins with an underscore in Access's file is named after the field, so
    // both names are replaced by "_" and only its kind, flags and columns are compared. Other
    // index names must match exactly.
    const bool link = y.name.starts_with("_");
    EXPECT_EQ(link ? "_" : x.name, link ? "_" : y.name);
    EXPECT_EQ(x.kind, y.kind) << y.name;
    const RealIndex& rx = ours.real_indexes.at(x.real_index);
    const RealIndex& ry = access.real_indexes.at(y.real_index);
    EXPECT_EQ(rx.flags, ry.flags) << y.name;
    ASSERT_EQ(rx.columns.size(), ry.columns.size()) << y.name;
    // Index columns are compared by role, in key order, since their names may hold the table's and
    // field's names.
    for (size_t c = 0; c < rx.columns.size(); ++c)
      EXPECT_EQ(RoleOf(*ours.ColumnByNumber(rx.columns[c].column_number)), RoleOf(*access.ColumnByNumber(ry.columns[c].column_number)));
  }
}

// The parent's side: the column entry, its unique index and the catalog flags.
void ExpectSameParentSide(const ComplexParts& ours, const ComplexParts& access) {
  EXPECT_EQ(ours.column.type, kJetComplex);
  EXPECT_EQ(ours.column.type, access.column.type);
  EXPECT_EQ(ours.column.flags, access.column.flags);
  EXPECT_EQ(ours.column.extra_flags, access.column.extra_flags);
  EXPECT_EQ(ours.column.length, access.column.length);
  EXPECT_EQ(static_cast<int32_t>(ours.column.complex_id), ours.registry.at("ComplexID"));
  EXPECT_EQ(static_cast<int32_t>(access.column.complex_id), access.registry.at("ComplexID"));
  // Finds the indexes over the complex column alone and returns each with its flags. The 32 hex
  // digits at the end of the name are random per file, so "Anlagen_" and its digits become
  // "Anlagen_<GUID>" and can be compared.
  auto index_flags_of = [](const ComplexParts& parts) {
    std::vector<std::pair<std::string, uint8_t>> found;  // name without the GUID, flags
    for (const LogicalIndex& logical : parts.table.logical_indexes) {
      const RealIndex& real = parts.table.real_indexes.at(logical.real_index);
      if (real.columns.size() == 1 && real.columns[0].column_number == parts.column.number)
        found.emplace_back(std::regex_replace(logical.name, std::regex("_[0-9A-F]{32}$"), "_<GUID>"), real.flags);
    }
    return found;
  };
  const auto ours_index = index_flags_of(ours), access_index = index_flags_of(access);
  ASSERT_EQ(ours_index.size(), 1u);
  ASSERT_EQ(access_index.size(), 1u);
  // The column's name cut to leave room for the GUID.
  EXPECT_EQ(ours_index[0].first, ours.column.name.substr(0, 64 - 33) + "_<GUID>");
  EXPECT_EQ(ours_index[0].second, access_index[0].second);
  // Only this one bit of the parent table's flags is compared, since its other bits may differ
  // between the files. The hidden table's flags must be equal as a whole.
  EXPECT_EQ(ours.table_object->flags & 0x00040000u, access.table_object->flags & 0x00040000u);
  EXPECT_EQ(ours.flat_object->flags, access.flat_object->flags);
  // Cut to 64 characters.
  EXPECT_TRUE(std::regex_match(ours.flat_object->name, std::regex("f_[0-9A-F]{32}_.*"))) << ours.flat_object->name;
  // "f_", 32 digits and "_" make 35 characters, so 29 are left for the column's name. kHistory
  // becomes "VersionHistory_F5F8918F-0A3F-" here, two characters shorter than in the index name.
  EXPECT_EQ(ours.flat_object->name.substr(35), ours.column.name.substr(0, 64 - 35));
  // The registry row: the column's name and the ids of template, hidden
  // table and table.
  for (const char* name : {"ComplexTypeObjectID", "FlatTableID", "ConceptualTableID", "ComplexID"}) {
    // Compares which ids are set and not their values, which depend on the objects each file
    // already held. Our own ids are held against our own objects below.
    EXPECT_EQ(ours.registry.count(name), access.registry.count(name)) << name;
  }
  EXPECT_EQ(ours.registry.at("ConceptualTableID"), ours.table_object->id);
  EXPECT_EQ(ours.registry.at("FlatTableID"), ours.flat_object->id);
}

// One column of a corpus file and the field that should come out like it. `format` must be the
// format of that file, as the definitions are compared within one format.
struct AccessColumn {
  FileFormat format;
  const char* file;
  const char* table;
  const char* column;
  FieldSpec field;  // ours, made like Access's
};

class ComplexLikeAccess : public ::testing::TestWithParam<AccessColumn> {};

// A complex field of ours has Access's definition, registry row and hidden
// table in a file of the same format, but for the named differences.
TEST_P(ComplexLikeAccess, DefinitionsMatchAccesss) {
  const AccessColumn& c = GetParam();
  TempFolder folder;
  const std::string path = folder.File("neu.accdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, c.format);
    db->CreateTable({.name = "Tabelle", .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true}, c.field},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
    db->Commit();
  }
  ExpectSoundFile(path);
  OpenFile ours = Open(path);
  OpenFile access = Open(jet::testing::CorpusFile(c.file));
  ComplexParts a = PartsOf(ours, "Tabelle", c.field.name);
  ComplexParts b = PartsOf(access, c.table, c.column);
  // PartsOf only records a missing hidden table and returns; the comparisons below dereference
  // flat_object, so the test has to stop here.
  ASSERT_NE(a.flat_object, nullptr);
  ASSERT_NE(b.flat_object, nullptr);
  ExpectSameParentSide(a, b);
  ExpectSameFlatTable(a.flat.definition, b.flat.definition);
  // ExpectSameFlatTable leaves out the names of the two Longs, so they are checked here: for the
  // field "Anlagen" they are "_Anlagen" and "Tabelle_Anlagen".
  EXPECT_NE(FlatColumn(a.flat.definition, "_" + c.field.name), nullptr);
  EXPECT_NE(FlatColumn(a.flat.definition, "Tabelle_" + c.field.name), nullptr);
  // No row was added yet, so no complex value id has been given out.
  EXPECT_EQ(a.last_complex_value_id, 0u);
}

// Test names may hold only letters, digits and underscores, which rules out column names such as
// "attach-data". The index makes each name unique: the Shippers case is called "Attachments2", the
// others "0", "1" and "3".
INSTANTIATE_TEST_SUITE_P(
    Corpus, ComplexLikeAccess,
    ::testing::Values(
        AccessColumn{FileFormat::kAccess2010, "accdb/jackcess_complexDataTestV2010.accdb", "Table1", "attach-data",
                     {.name = "Anlagen", .complex = ComplexField::kAttachment}},
        AccessColumn{FileFormat::kAccess2010, "accdb/jackcess_complexDataTestV2010.accdb", "Table1", "multi-value-data",
                     {.name = "Farben", .type = DaoType::kText, .complex = ComplexField::kMultiValue}},
        AccessColumn{FileFormat::kAccess2007, "accdb-more/northwind2007_japanese_sortorder_spider.accdb", "Shippers",
                     "Attachments", {.name = "Anlagen", .complex = ComplexField::kAttachment}},
        AccessColumn{FileFormat::kAccess2007, "accdb-more/northwind2007_japanese_sortorder_spider.accdb", "Products",
                     "Supplier IDs", {.name = "Lieferanten", .type = DaoType::kLong, .complex = ComplexField::kMultiValue}}),
    [](const auto& info) { return std::string(info.param.column == std::string("Attachments") ? "Attachments" : "") +
                                  std::to_string(info.index); });

// Both corpus files use this name for the hidden column, and our tables take it over so that the
// two sides can be looked up with the same name.
constexpr char kHistory[] = "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880";
constexpr char kAppendMemo[] = "append-memo-data";

// A memo with its version history: history_of ties the hidden column to the memo by name. The
// hidden column still has a place in each row, so AddRow takes three values for this table.
TableSpec HistoryTable(const std::string& name) {
  return {.name = name,
          .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                     {.name = kAppendMemo, .type = DaoType::kMemo},
                     {.name = kHistory, .complex = ComplexField::kVersionHistory, .history_of = kAppendMemo}},
          .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}};
}

// Finds an object by the id a registry row gives. The template of a version history has a GUID in
// its name, so it cannot be looked up by a name known beforehand. Returns null if no object has
// the id.
const CatalogObject* ObjectWithId(const Catalog& catalog, int32_t id) {
  for (const CatalogObject& object : catalog.objects)
    if (object.id == id) return &object;
  return nullptr;
}

class VersionHistoryLikeAccess : public ::testing::TestWithParam<std::pair<FileFormat, const char*>> {};

// A version history of ours is Access's in the same format: the hidden
// column (extra flags 0x20) and its index, the registry row, a template of
// its own (the memo's name and Modified_...) and the flat table without
// IdxFKPrimaryScalar, the memo's AppendOnly first among its properties and
// no properties on the hidden column. What must differ: the GUIDs in the
// template's, flat table's and index's names, the objects' ids and pages,
// the ComplexID, and the dates. Access also gave the table an AppendOnly
// property of its own, left out here.
TEST_P(VersionHistoryLikeAccess, DefinitionsMatchAccesss) {
  TempFolder folder;
  const std::string path = folder.File("verlauf.accdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, GetParam().first);
    db->CreateTable(HistoryTable("Tabelle"));
    db->Commit();
  }
  ExpectSoundFile(path);
  OpenFile ours = Open(path);
  OpenFile access = Open(jet::testing::CorpusFile(GetParam().second));
  ComplexParts a = PartsOf(ours, "Tabelle", kHistory);
  ComplexParts b = PartsOf(access, "Table1", kHistory);
  ASSERT_NE(a.flat_object, nullptr);
  ASSERT_NE(b.flat_object, nullptr);
  // Pins the value in Access's file; ExpectSameParentSide then demands the same extra flags of our
  // column.
  EXPECT_EQ(b.column.extra_flags, 0x20);
  ExpectSameParentSide(a, b);
  ExpectSameFlatTable(a.flat.definition, b.flat.definition);
  EXPECT_EQ(a.flat.definition.logical_indexes.size(), 2u);
  const CatalogObject* ours_template = ObjectWithId(ours.catalog, a.registry.at("ComplexTypeObjectID"));
  const CatalogObject* access_template = ObjectWithId(access.catalog, b.registry.at("ComplexTypeObjectID"));
  ASSERT_NE(ours_template, nullptr);
  ASSERT_NE(access_template, nullptr);
  EXPECT_TRUE(std::regex_match(ours_template->name, std::regex("MSysComplexTypeVH_[0-9A-F]{32}"))) << ours_template->name;
  EXPECT_EQ(ours_template->flags, access_template->flags);
  // The line before only shows that the two agree. The fixed value makes sure they do not agree on
  // something else.
  EXPECT_EQ(ours_template->flags, 0x80030000u);
  const StoredTable x = ReadStoredTable(*ours.db, ours_template->TdefPage());
  const StoredTable y = ReadStoredTable(*access.db, access_template->TdefPage());
  // A template serves by its columns alone and holds no rows.
  EXPECT_TRUE(x.rows.empty());
  EXPECT_EQ(x.definition.table_type, y.definition.table_type);
  EXPECT_EQ(x.definition.logical_indexes.size(), y.definition.logical_indexes.size());
  ASSERT_EQ(x.definition.columns.size(), y.definition.columns.size());
  // Template columns have no names made from the table or field, so they are compared in stored
  // order, names and numbers included.
  for (size_t k = 0; k < x.definition.columns.size(); ++k) {
    const Column& c = x.definition.columns[k];
    const Column& d = y.definition.columns[k];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(c.name, d.name);
    EXPECT_EQ(c.number, d.number);
    EXPECT_EQ(c.type, d.type);
    EXPECT_EQ(c.flags, d.flags);
    EXPECT_EQ(c.extra_flags, d.extra_flags);
    EXPECT_EQ(c.length, d.length);
    EXPECT_EQ(c.collation == 0, d.collation == 0);
  }
  // Both files go through the same checks, each blob decoded with the text settings of its own
  // file. Running Access's file through them too shows that the expectations are what Access
  // writes.
  for (const auto& [file, table] : {std::pair{&ours, a.table_object}, std::pair{&access, b.table_object}}) {
    const PropertyBlob blob = DecodePropertyBlob(table->properties, file->db->text());
    EXPECT_EQ(blob.Column(kHistory), nullptr);
    const PropertyBlock* memo = blob.Column(kAppendMemo);
    ASSERT_NE(memo, nullptr);
    ASSERT_FALSE(memo->properties.empty());
    EXPECT_EQ(memo->properties[0].name, "AppendOnly");
    EXPECT_EQ(memo->properties[0].type, kJetBoolean);
    EXPECT_EQ(memo->properties[0].value, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(memo->properties[0].ddl, DecodePropertyBlob(b.table_object->properties, access.db->text()).Column(kAppendMemo)->properties[0].ddl);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, VersionHistoryLikeAccess,
                         ::testing::Values(std::pair{FileFormat::kAccess2010, "accdb/jackcess_complexDataTestV2010.accdb"},
                                           std::pair{FileFormat::kAccess2007, "accdb-more/jackcess_complexdatatest_v2007.accdb"}));

// Rows with versions of their memo: each version one row of the hidden
// table, with its text and date, repeated texts too; the rows read back
// through the format layer and by mdbtools (mdb-reader cannot read a table
// with a version history); a table dropped takes its template along.
TEST(VersionHistoryWritten, VersionsReadBackAndDroppedWithTheTable) {
  TempFolder folder;
  const std::string path = folder.File("verlauf.accdb");
  auto date = [](double days) { return Value(DaoType::kDate, DateTime{days}); };
  // Builds one version of a memo from its text and its date in days; a fraction is the time of
  // day.
  auto version = [&](const char* text, double days) { return MemoVersion{Value(DaoType::kMemo, std::string(text)), date(days)}; };
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2016);
    db->CreateTable(HistoryTable("Notizen"));
    db->AddRow("Notizen", {NoLong(), Value(DaoType::kMemo, std::string("dritte")), NoLong()},
               {{.field = kHistory, .versions = {version("erste", 45000.25), version("zweite", 45001.5), version("dritte", 45002.75)}}});
    db->AddRow("Notizen", {NoLong(), Value(DaoType::kMemo, std::string("gleich")), NoLong()},
               {{.field = kHistory, .versions = {version("gleich", 45003), version("gleich", 45004)}}});
    db->AddRow("Notizen", {NoLong(), Value::Null(DaoType::kMemo), NoLong()});
    // A version history takes `versions`. Plain `values` are refused, and the refused row must
    // leave no trace: the counter and the row counts below include only the three rows that were
    // accepted.
    EXPECT_EQ(FailureNumber([&] {
                db->AddRow("Notizen", {NoLong(), Value::Null(DaoType::kMemo), NoLong()},
                           {{.field = kHistory, .values = {Text("x")}}});
              }),
              kJetInvalidArgument);
    db->Commit();
  }
  ExpectSoundFile(path);
  // The names are kept outside the block because after the drop neither the table nor its registry
  // row leads to these objects any more.
  std::string flat_name, template_name;
  {
    OpenFile file = Open(path);
    ComplexParts parts = PartsOf(file, "Notizen", kHistory);
    ASSERT_NE(parts.flat_object, nullptr);
    flat_name = parts.flat_object->name;
    template_name = ObjectWithId(file.catalog, parts.registry.at("ComplexTypeObjectID"))->name;
    // Each of the three rows drew an id, the one without versions too. The five hidden rows are
    // the three versions of the first row and the two of the second.
    EXPECT_EQ(parts.last_complex_value_id, 3u);
    ASSERT_EQ(parts.flat.rows.size(), 5u);
    const size_t text = FlatColumn(parts.flat.definition, kAppendMemo) - parts.flat.definition.columns.data();
    const size_t modified = FlatColumn(parts.flat.definition, kVersionModified) - parts.flat.definition.columns.data();
    std::vector<std::pair<std::string, double>> read;
    for (const std::vector<Value>& row : parts.flat.rows) read.emplace_back(row[text].As<std::string>(), row[modified].As<DateTime>().days);
    // The pairs come in the order the versions were added, and the two "gleich" rows show that
    // equal texts are kept as separate versions.
    EXPECT_EQ(read, (std::vector<std::pair<std::string, double>>{
                        {"erste", 45000.25}, {"zweite", 45001.5}, {"dritte", 45002.75}, {"gleich", 45003}, {"gleich", 45004}}));
  }
  const std::string notes = MdbToolsDump(path, "Notizen");
  // An empty error list can only come from a dump that ran to its end, so this also guards against
  // the empty string MdbToolsDump returns on failure.
  EXPECT_NE(notes.find("\"errors\": []"), std::string::npos) << notes;
  EXPECT_NE(notes.find("[1, \"dritte\", 1]"), std::string::npos) << notes;
  EXPECT_NE(notes.find("[3, null, 3]"), std::string::npos) << notes;
  const std::string versions = MdbToolsDump(path, flat_name);
  EXPECT_NE(versions.find("\"errors\": []"), std::string::npos) << versions;
  // The first number is the row's complex value id, the last the version's own id: the second
  // "gleich" is version 5 and belongs to row 2. Day 45000.25 is 15 March 2023 plus a quarter of a
  // day, thus 06:00.
  for (const char* row : {"[1, \"erste\", \"2023-03-15T06:00:00\", 1]", "[2, \"gleich\", \"2023-03-19T00:00:00\", 5]"})
    EXPECT_NE(versions.find(row), std::string::npos) << row << versions;
  {
    auto db = DatabaseWriter::Open(path);
    db->DropTable("Notizen");
    db->Commit();
  }
  ExpectSoundFile(path);
  OpenFile file = Open(path);
  EXPECT_EQ(file.catalog.FindTable(flat_name), nullptr);
  EXPECT_EQ(file.catalog.FindTable(template_name), nullptr);
}

// Access's table with a version history takes rows with their versions
// beside Access's; deleting a row takes its versions along, dropping the
// table its hidden tables and the history's own template (the shared
// templates and Access's other history template stay).
TEST(VersionHistoryIntoAccessTable, AddedDeletedAndDropped) {
  TempFolder folder;
  const std::string path = folder.File("access.accdb");
  // The test writes to a copy, as other tests read the same corpus file.
  std::filesystem::copy_file(jet::testing::CorpusFile("accdb/jackcess_complexDataTestV2010.accdb"), path);
  auto version = [](const char* text, double days) {
    return MemoVersion{Value(DaoType::kMemo, std::string(text)), Value(DaoType::kDate, DateTime{days})};
  };
  {
    auto db = DatabaseWriter::Open(path);
    std::vector<Column> columns = db->Table("Table1").definition().columns;
    // The values of a row go by column number while the definition keeps its columns in another
    // order, so the columns are sorted before the row is built from them.
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
    std::vector<Value> fields;
    size_t id = 0;
    for (const Column& column : columns) {
      // Taken before the push_back, the size is the position the "id" value is about to get; the
      // delete condition below uses it to read the same column.
      if (column.name == "id") id = fields.size();
      fields.push_back(column.name == "id"                ? Text("row5")
                       : column.name == kAppendMemo ? Value(DaoType::kMemo, std::string("zwei"))
                                                    : Value::Null(DaoTypeOfJetType(column.type)));
    }
    db->AddRow("Table1", fields, {{.field = kHistory, .versions = {version("eins", 45000), version("zwei", 45001)}}});
    EXPECT_EQ(db->DeleteRows("Table1", [&](const std::vector<Value>& row) { return row[id].As<std::string>() == "row3"; }), 1u);
    db->Commit();
  }
  ExpectSoundFile(path, true);
  std::string flat_name, template_name;
  {
    OpenFile file = Open(path);
    ComplexParts parts = PartsOf(file, "Table1", kHistory);
    ASSERT_NE(parts.flat_object, nullptr);
    flat_name = parts.flat_object->name;
    template_name = ObjectWithId(file.catalog, parts.registry.at("ComplexTypeObjectID"))->name;
    const size_t text = FlatColumn(parts.flat.definition, kAppendMemo) - parts.flat.definition.columns.data();
    std::vector<std::string> texts;
    for (const std::vector<Value>& row : parts.flat.rows) texts.push_back(row[text].As<std::string>());
    // Sorted so that the check does not depend on where the new rows were put. "row3-memo" is gone
    // with its row, Access's other two versions stay, and ours are added.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"eins", "row2-memo", "row4-memo", "zwei"}));
  }
  const std::string versions = MdbToolsDump(path, flat_name);
  EXPECT_NE(versions.find("\"eins\", \"2023-03-15T00:00:00\""), std::string::npos) << versions;
  {
    auto db = DatabaseWriter::Open(path);
    db->DropTable("Table1");
    db->Commit();
  }
  ExpectSoundFile(path, true);
  OpenFile file = Open(path);
  EXPECT_EQ(file.catalog.FindTable(flat_name), nullptr);
  EXPECT_EQ(file.catalog.FindTable(template_name), nullptr);
  EXPECT_NE(file.catalog.FindTable("MSysComplexTypeVH_E861D651DAC0459D9E610CDAADB46706"), nullptr);
  EXPECT_NE(file.catalog.FindTable("MSysComplexType_Attachment"), nullptr);
}

class AttachmentsWritten : public ::testing::TestWithParam<FileFormat> {};

// Rows with attachments: the row's id links its files, stored as Access
// stores them; both readers read them back, and deleting a row deletes its
// files.
TEST_P(AttachmentsWritten, ReadBackByBothReadersAndDeletedWithTheirRow) {
  TempFolder folder;
  const std::string path = folder.File("anlagen.accdb");
  // The note repeats itself and so compresses well; the picture's name ends in a format that is
  // compressed already. The two take the two ways of storing a file that are checked below.
  const Bytes note = Repeated("Notiz ", 400), picture = Repeated("\xFF\xD8 jpeg", 3);
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, GetParam());
    db->CreateTable({.name = "Akten",
                     .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                                {.name = "Titel", .type = DaoType::kText, .size = 50},
                                {.name = "Anlagen", .complex = ComplexField::kAttachment}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
    db->AddRow("Akten", {NoLong(), Text("zwei"), NoLong()},
               {{.field = "Anlagen", .files = {{"notiz.txt", note}, {"bild.JPG", picture}}}});
    db->AddRow("Akten", {NoLong(), Text("keine"), NoLong()});
    // The field is written "anlagen" here, so field names must match without regard to case. The
    // file name has no dot, which has to give an empty type in the dump.
    db->AddRow("Akten", {NoLong(), Text("eine"), NoLong()}, {{.field = "anlagen", .files = {{"ohne", {'x'}}}}});
    // The same file name twice for one row, values for an attachment field,
    // an unknown field: nothing is added.
    for (const std::vector<ComplexFieldValues>& bad :
         {std::vector<ComplexFieldValues>{{.field = "Anlagen", .files = {{"a.txt", note}, {"a.txt", note}}}},
          std::vector<ComplexFieldValues>{{.field = "Anlagen", .values = {Text("x")}}},
          std::vector<ComplexFieldValues>{{.field = "Titel", .files = {{"a.txt", note}}}}}) {
      // AddRow fills this list even when it refuses the row, one value for each of the table's
      // three columns. The three cases fail for different reasons, so only a number other than 0
      // is asked for.
      std::vector<Value> refused;
      EXPECT_NE(FailureNumber([&] { db->AddRow("Akten", {NoLong(), Text("nein"), NoLong()}, bad, &refused); }), 0);
      EXPECT_EQ(refused.size(), 3u);
    }
    db->Commit();
  }
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
  const std::string dump = MdbReaderDump(path, "Akten");
  EXPECT_NE(dump.find("\"name\": \"notiz.txt\", \"type\": \"txt\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"name\": \"bild.JPG\", \"type\": \"JPG\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("[2, \"keine\", []]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[3, \"eine\", [{\"data\": \"78\", \"name\": \"ohne\", \"type\": \"\"}]]"), std::string::npos) << dump;
  {
    OpenFile file = Open(path);
    ComplexParts parts = PartsOf(file, "Akten", "Anlagen");
    // Three accepted rows, three ids: the refused rows used none up. The three hidden rows are two
    // files of "zwei" and one of "eine".
    EXPECT_EQ(parts.last_complex_value_id, 3u);
    ASSERT_EQ(parts.flat.rows.size(), 3u);
    const size_t data = FlatColumn(parts.flat.definition, "FileData") - parts.flat.definition.columns.data();
    const size_t name = FlatColumn(parts.flat.definition, "FileName") - parts.flat.definition.columns.data();
    for (const std::vector<Value>& row : parts.flat.rows) {
      const Bytes& stored = row[data].As<Bytes>();
      // Bytes 8 and 9 are read below, so the stored value must be at least 10 bytes long.
      ASSERT_GE(stored.size(), 10u);
      const bool text = row[name].As<std::string>() == "notiz.txt";
      // Deflated (78 5E) but for a format compressed already.
      EXPECT_EQ(ByteView(stored).U32(0), row[name].As<std::string>() == "bild.JPG" ? 0u : 1u);
      if (ByteView(stored).U32(0) == 1) {
        EXPECT_EQ(stored[8], 0x78);
        EXPECT_EQ(stored[9], 0x5E);
      }
      // The note's 2400 bytes must shrink below 600, and unwrapping must give back exactly the
      // bytes that were added.
      if (text) {
        EXPECT_LT(stored.size(), note.size() / 4);
        EXPECT_EQ(UnwrapAttachmentData(ByteView(stored)).ValueOrThrow(), note);
      }
    }
  }
  {
    auto db = DatabaseWriter::Open(path);
    EXPECT_EQ(db->DeleteRows("Akten", [](const std::vector<Value>& row) { return row[1].As<std::string>() == "zwei"; }), 1u);
    db->AddRow("Akten", {NoLong(), Text("neu"), NoLong()}, {{.field = "Anlagen", .files = {{"neu.txt", note}}}});
    db->Commit();
  }
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
  {
    OpenFile file = Open(path);
    ComplexParts parts = PartsOf(file, "Akten", "Anlagen");
    // The new row gets id 4 although row 1 was deleted, since ids are not given out twice. Of
    // three files two went with their row and one came, which leaves two.
    EXPECT_EQ(parts.last_complex_value_id, 4u);
    EXPECT_EQ(parts.flat.rows.size(), 2u);
  }
  const std::string after = MdbReaderDump(path, "Akten");
  EXPECT_EQ(after.find("notiz.txt"), std::string::npos) << after;
  EXPECT_NE(after.find("[4, \"neu\", [{\"data\": "), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Formats, AttachmentsWritten,
                         ::testing::Values(FileFormat::kAccess2007, FileFormat::kAccess2010, FileFormat::kAccess2016,
                                           FileFormat::kAccess2019),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param)); });

// Multi-value fields of several types: a value once per row, the ids
// shared by all complex fields of a row, given ids kept; deleted rows take
// their values along, a dropped table its hidden tables and registry rows.
TEST(MultiValueWritten, ValuesLinkedDeletedAndDropped) {
  TempFolder folder;
  const std::string path = folder.File("mehrwertig.accdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2016);
    // Three complex fields in one row share one value id, while each hidden table counts its own
    // ids for the values.
    db->CreateTable({.name = "Teile",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 20},
                                {.name = "Farben", .type = DaoType::kText, .complex = ComplexField::kMultiValue},
                                {.name = "Lieferanten", .type = DaoType::kLong, .complex = ComplexField::kMultiValue},
                                {.name = "Anhang", .complex = ComplexField::kAttachment}}});
    db->AddRow("Teile", {Text("Rad"), NoLong(), NoLong(), NoLong()},
               {{.field = "Farben", .values = {Text("rot"), Text("blau")}}, {.field = "Lieferanten", .values = {Long(7)}}});
    db->AddRow("Teile", {Text("Sattel"), NoLong(), NoLong(), NoLong()},
               {{.field = "Farben", .values = {Text("rot")}}, {.field = "Anhang", .files = {{"sattel.txt", Repeated("s", 9)}}}});
    // The two values differ only in the case of one letter. They count as the same value under the
    // text's sort order, and a row may hold a value only once.
    EXPECT_EQ(FailureNumber([&] {
                db->AddRow("Teile", {Text("Doppelt"), NoLong(), NoLong(), NoLong()},
                           {{.field = "Farben", .values = {Text("grün"), Text("Grün")}}});
              }),
              kJetDuplicateKey);
    EXPECT_EQ(FailureNumber([&] {
                db->AddRow("Teile", {Text("Falsch"), NoLong(), NoLong(), NoLong()}, {{.field = "Farben", .files = {{"a", {}}}}});
              }),
              kJetInvalidArgument);
    // A copied row keeps its id in every complex field.
    db->AddRow("Teile", {Text("Kopie"), Long(40), Long(40), Long(40)},
               {{.field = "Lieferanten", .values = {Long(7), Long(8)}, .ids = {30, 20}}});
    // Given ids must pair up with the values; two ids for one value are refused.
    EXPECT_EQ(FailureNumber([&] {
                db->AddRow("Teile", {Text("Falsch"), NoLong(), NoLong(), NoLong()},
                           {{.field = "Farben", .values = {Text("gelb")}, .ids = {1, 2}}});
              }),
              kJetInvalidArgument);
    // Comes after the row that brought id 40 with it, so it shows that the counter goes on from
    // the largest id given and not from the number of rows.
    db->AddRow("Teile", {Text("Danach"), NoLong(), NoLong(), NoLong()}, {{.field = "Lieferanten", .values = {Long(9)}}});
    db->CreateTable({.name = "Weg", .fields = {{.name = "Stufen", .type = DaoType::kByte, .complex = ComplexField::kMultiValue}}});
    db->AddRow("Weg", {NoLong()}, {{.field = "Stufen", .values = {Value(DaoType::kByte, uint8_t{1})}}});
    db->Commit();
  }
  ExpectSoundFile(path);
  {
    OpenFile file = Open(path);
    ComplexParts colors = PartsOf(file, "Teile", "Farben");
    ComplexParts suppliers = PartsOf(file, "Teile", "Lieferanten");
    // "Rad" has 1, "Sattel" 2, "Kopie" brought 40 and "Danach" got 41. The refused rows in between
    // moved nothing.
    EXPECT_EQ(colors.last_complex_value_id, 41u);
    EXPECT_EQ(suppliers.column.complex_id, colors.column.complex_id + 1);
    // Colors are two for "Rad" and one for "Sattel"; suppliers are 7 for "Rad", 7 and 8 for
    // "Kopie" and 9 for "Danach".
    EXPECT_EQ(colors.flat.rows.size(), 3u);
    EXPECT_EQ(suppliers.flat.rows.size(), 4u);
    const std::string teile = MdbToolsDump(path, "Teile");
    EXPECT_NE(teile.find("[\"Rad\", 1, 1, 1]"), std::string::npos) << teile;
    EXPECT_NE(teile.find("[\"Sattel\", 2, 2, 2]"), std::string::npos) << teile;
    EXPECT_NE(teile.find("[\"Kopie\", 40, 40, 40]"), std::string::npos) << teile;
    EXPECT_EQ(teile.find("Doppelt"), std::string::npos) << teile;
    const std::string values = MdbToolsDump(path, colors.flat_object->name);
    // Each row holds the parent's id, the value's own id and the value: "rot" of "Sattel" is
    // linked to 2 and is the third color stored.
    for (const char* row : {"[1, 1, \"rot\"]", "[1, 2, \"blau\"]", "[2, 3, \"rot\"]"})
      EXPECT_NE(values.find(row), std::string::npos) << row << values;
    const std::string numbers = MdbToolsDump(path, suppliers.flat_object->name);
    // Given own ids kept, the next one after the largest.
    for (const char* row : {"[1, 1, 7]", "[40, 30, 7]", "[40, 20, 8]", "[41, 31, 9]"})
      EXPECT_NE(numbers.find(row), std::string::npos) << row << numbers;
  }
  std::string dropped_flat;
  {
    auto db = DatabaseWriter::Open(path);
    EXPECT_EQ(db->DeleteRows("Teile", [](const std::vector<Value>& row) { return row[0].As<std::string>() != "Sattel"; }), 3u);
    // The hidden table's name has a random GUID and can only be found through the registry, so it
    // is read from the file before the drop is committed.
    OpenFile before = Open(path);
    dropped_flat = PartsOf(before, "Weg", "Stufen").flat_object->name;
    db->DropTable("Weg");
    db->Commit();
  }
  ExpectSoundFile(path);
  OpenFile file = Open(path);
  // Only "Sattel" is left, with one color, no supplier and one attachment.
  EXPECT_EQ(PartsOf(file, "Teile", "Farben").flat.rows.size(), 1u);
  EXPECT_TRUE(PartsOf(file, "Teile", "Lieferanten").flat.rows.empty());
  EXPECT_EQ(PartsOf(file, "Teile", "Anhang").flat.rows.size(), 1u);
  EXPECT_EQ(file.catalog.FindTable("Weg"), nullptr);
  EXPECT_EQ(file.catalog.FindTable(dropped_flat), nullptr);
  StoredTable registry = ReadStoredTable(*file.db, file.catalog.FindTable("MSysComplexColumns")->TdefPage());
  EXPECT_EQ(registry.rows.size(), 4u);  // MSysResources' and Teile's three
}

// Rows added to and deleted from Access's own attachment table: the new
// row's id follows Access's counter, its files sit beside Access's, and
// deleting Access's rows takes their files along.
TEST(AttachmentsIntoAccessTable, AddedBesideAccesssAndDeletedWithTheirRows) {
  TempFolder folder;
  const std::string path = folder.File("access.accdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("accdb-more/mdbreader_attachments_v2016.accdb"), path);
  uint32_t counter = 0;
  {
    OpenFile file = Open(path);
    // Access's counter is read before anything is written, so the check below holds for whatever
    // value the file starts with. The block closes the file before the writer opens it.
    counter = PartsOf(file, "Table1", "Attachments").last_complex_value_id;
  }
  {
    auto db = DatabaseWriter::Open(path);
    db->AddRow("Table1", {NoLong(), Text("4 Attachments"), NoLong()},
               {{.field = "Attachments", .files = {{"a.txt", Repeated("a", 5)}, {"b.txt", Repeated("b", 5)}}}});
    EXPECT_EQ(db->DeleteRows("Table1", [](const std::vector<Value>& row) { return row[1].As<std::string>() == "3 Attachments"; }), 1u);
    db->Commit();
  }
  ExpectSoundFile(path, true);
  EXPECT_EQ(OracleComplaint(path), "");
  OpenFile file = Open(path);
  ComplexParts parts = PartsOf(file, "Table1", "Attachments");
  // One row was added, so the counter moves by one, although the row has two files.
  EXPECT_EQ(parts.last_complex_value_id, counter + 1);
  EXPECT_EQ(parts.flat.rows.size(), 3u);  // row 2's one and the two new
  const std::string dump = MdbReaderDump(path, "Table1");
  EXPECT_EQ(dump.find("3 Attachments"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"4 Attachments\", [{\"data\": \"6161616161\", \"name\": \"a.txt\", \"type\": \"txt\"}, "
                      "{\"data\": \"6262626262\", \"name\": \"b.txt\", \"type\": \"txt\"}]]"),
            std::string::npos)
      << dump;  {
    auto db = DatabaseWriter::Open(path);
    db->DropTable("Table1");
    db->Commit();
  }
  ExpectSoundFile(path, true);
  EXPECT_EQ(OracleComplaint(path), "");
  // A second OpenFile is needed: parts.flat_object still points into the catalog of `file`, read
  // before the drop, and gives the name to look for here.
  OpenFile dropped = Open(path);
  EXPECT_EQ(dropped.catalog.FindTable("Table1"), nullptr);
  EXPECT_EQ(dropped.catalog.FindTable(parts.flat_object->name), nullptr);
}

// Complex fields need an ACE file and a type a template holds.
TEST(ComplexRefusals, JetFilesAndTypesWithoutTemplate) {
  struct Case {
    FileFormat format;
    FieldSpec field;
  };
  // The first case fails on the file format, the other two on the type: an ACE file takes
  // multi-value fields, but not of Memo or Date.
  for (const Case& c : {Case{FileFormat::kJet4, {.name = "A", .complex = ComplexField::kAttachment}},
                        Case{FileFormat::kAccess2010, {.name = "M", .type = DaoType::kMemo, .complex = ComplexField::kMultiValue}},
                        Case{FileFormat::kAccess2010, {.name = "D", .type = DaoType::kDate, .complex = ComplexField::kMultiValue}}}) {
    TempFolder folder;
    const std::string path = folder.File("neu.accdb");
    auto db = DatabaseWriter::Create(path, kGeneralLocale, c.format);
    const std::vector<std::string> before = db->TableNames();
    EXPECT_EQ(FailureNumber([&] { db->CreateTable({.name = "Neu", .fields = {c.field}}); }), kJetInvalidFieldType) << c.field.name;
    // The refusal must come before anything is created, so the list of tables is the same as
    // before the call.
    EXPECT_EQ(db->TableNames(), before);
  }
}

}  // namespace
}  // namespace tabfix::jet
