// Whole files written through DatabaseWriter, read back by our reader, held
// against the strict checks of written_file_check.h and the two independent
// readers.
#include "dbengine/writer/database_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/property_value.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/tests/every_type_table.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::OracleComplaint;
using testing::ReadTables;
using testing::TempFolder;

// Builds small Jet databases in a temporary folder, or copies files Access made, changes them
// through the writer and compares what comes back with rows kept in memory. A typical test fills a
// writer inside a block, commits, lets the writer go out of scope and then reads the path afresh,
// so what is compared comes from the file. Refusals are compared by Jet error number, with 0
// standing for success. File sizes taken before and after a change show whether freed pages and
// slots are used again. The relation tests share a fixture that holds a parent and a child table.
Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Text(const std::string& s) { return Value(DaoType::kText, s); }
Value Null(DaoType type) { return Value::Null(type); }

// Turns a refusal into a number that can be compared: 0 when the step returns, otherwise the
// number of the Failure it threw. An exception of another type passes through and fails the test.
// Wrapping DeleteRows or Open this way drops its result, so a caller that needs the result calls
// it directly.
int FailureNumber(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.Number();
  }
  return 0;
}

// Joins the two kinds of check. The strict one reports its own test failures, the independent
// readers answer with a text that must be empty. Both read from the path, so changes still held in
// an open writer have to be committed first.
void ExpectSoundAndAccepted(const std::string& path) {
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
}

TEST(NewDatabase, FollowsTheLayoutJetWrites) {
  TempFolder folder;
  std::string path = folder.File("leer.mdb");
  DatabaseWriter::Create(path, kGeneralLocale);
  auto db = DatabaseFile::Open(path, "");
  // Pages 0 to 18 belong to an empty database. Later tests rely on this when they look for the
  // definition of the first table they create on page 19.
  EXPECT_EQ(db->pages().PageCount(), 19u);
  EXPECT_EQ(db->header().sort_order, 1033);
  EXPECT_EQ(db->header().code_page, 1252);
  EXPECT_FALSE(db->header().HasPassword());
  // The page number is the position in this list, so the order is part of the expected layout: the
  // header at 0, four table definitions at 2 to 5, then data and index leaves.
  std::vector<PageType> roles{PageType::kHeader, PageType::kData, PageType::kTableDefinition,
                              PageType::kTableDefinition, PageType::kTableDefinition, PageType::kTableDefinition,
                              PageType::kData, PageType::kIndexLeaf, PageType::kIndexLeaf, PageType::kData,
                              PageType::kIndexLeaf, PageType::kData, PageType::kIndexLeaf, PageType::kData,
                              PageType::kIndexLeaf, PageType::kIndexLeaf, PageType::kIndexLeaf, PageType::kData,
                              PageType::kData};
  for (uint32_t page = 0; page < roles.size(); ++page) EXPECT_EQ(db->pages().Read(page)->type(), roles[page]) << page;
  // Byte lengths of the four definitions on pages 2 to 5, so page 4 is held against lengths[2],
  // which is 525. A changed column or index in a system table would show here.
  std::vector<uint32_t> lengths{1050, 335, 525, 813};
  for (uint32_t page = 2; page <= 5; ++page)
    EXPECT_EQ(ReadDefinitionBytes(db->pages(), page)->size(), lengths[page - 2]) << page;
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  EXPECT_EQ(catalog.objects.size(), 8u);
  // The name is asked for in lower case on purpose: looking up a table must not depend on the case
  // of its letters.
  ASSERT_NE(catalog.FindTable("msysobjects"), nullptr);
  EXPECT_EQ(catalog.FindTable("MSysRelationships")->id, 5);
  ExpectSoundAndAccepted(path);
}

TEST(NewDatabase, StoresThePasswordAsJetDoes) {
  TempFolder folder;
  std::string path = folder.File("kennwort.mdb");
  DatabaseWriter::Create(path, kGeneralLocale, "Geheimnis");
  // A wrong password must be refused with the same number whether it is empty or differs from the
  // right one in the case of a single letter. Open throws in both cases, so no reader is left
  // behind.
  EXPECT_EQ(FailureNumber([&] { DatabaseFile::Open(path, ""); }), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber([&] { DatabaseFile::Open(path, "geheimnis"); }), kJetNotValidPassword);
  EXPECT_NE(DatabaseFile::Open(path, "Geheimnis"), nullptr);
}

TEST(NewDatabase, RefusesAnExistingFileAndOtherLocales) {
  TempFolder folder;
  std::string path = folder.File("a.mdb");
  DatabaseWriter::Create(path, kGeneralLocale);
  // The first call has already made this file, and a second Create must refuse with 3204 instead
  // of overwriting it. The other two refusals use paths that do not exist yet, so they come from
  // the locale and from the missing folder.
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Create(path, kGeneralLocale); }), 3204);
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Create(folder.File("b.mdb"), ";LANGID=0x0419;CP=1251;COUNTRY=0"); }),
            kJetNotSupported);
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Create(folder.File("fehlt/c.mdb"), kGeneralLocale); }), 3044);
}

// Makes row k of the table with a column for each type, with values that depend on k so that
// mixed-up rows or columns show. long_size gives the length in bytes of both the memo and the OLE
// value. The order of the values must be that of the columns in EveryJet4Type, since AddRow
// matches them by position.
std::vector<Value> EveryTypeRow(int32_t k, size_t long_size) {
  Guid guid;
  guid.bytes[0] = static_cast<uint8_t>(k);
  // Sets two of the four magnitude words, so the number needs more than 32 bits. With k = 1 the
  // magnitude is 4294967297, which at scale 4 and with the sign reads -429496.7297.
  Decimal decimal{.negative = k % 2 == 1, .precision = 18, .scale = 4, .magnitude = {0, 0, 1, static_cast<uint32_t>(k)}};
  std::string memo(long_size, static_cast<char>('a' + k % 26));
  Bytes ole(long_size, static_cast<uint8_t>(k));
  // Umlauts, Greek, an empty string, Chinese and plain ASCII take different numbers of bytes in
  // UTF-8, and their mixture tries both short and wide ways of storing text.
  const char* texts[] = {"Müller", "Ελληνικά", "", "中文字符", "ab", "Straße 12"};
  // The first value is null because that column numbers itself; the caller fills in the expected
  // number afterwards. The dates fall on both sides of day zero, 30 December 1899, and carry a
  // part of a day: -1.25 has a negative day count, 45000.75 is 18:00 on a day in 2023. Text is
  // null for k = 6 and empty for k = 2, so the two must stay distinct.
  return {Null(DaoType::kLong),
          Value(DaoType::kBoolean, k % 3 == 0),
          Value(DaoType::kByte, static_cast<uint8_t>(k)),
          Value(DaoType::kInteger, static_cast<int16_t>(-k)),
          Value(DaoType::kCurrency, Currency{-12345678 * k}),
          Value(DaoType::kSingle, 1.5f * static_cast<float>(k)),
          Value(DaoType::kDouble, -0.1 * k),
          Value(DaoType::kDate, DateTime{k % 2 ? -1.25 : 45000.75}),
          Value(DaoType::kBinary, Bytes{0x00, static_cast<uint8_t>(k), 0xFF}),
          k % 7 == 6 ? Null(DaoType::kText) : Text(texts[k % 6]),
          Value(DaoType::kLongBinary, ole),
          Value(DaoType::kMemo, memo),
          Value(DaoType::kGuid, guid),
          Value(DaoType::kDecimal, decimal)};
}

TEST(TableWriting, EveryTypeAndLongValueSizeReadsBackExactly) {
  TempFolder folder;
  std::string path = folder.File("typen.mdb");
  // The pairs 64 and 65, and 4076 and 4077, differ by one byte, so lengths on both sides of a step
  // are tried. 8149 and 100000 bytes cannot fit on one page of 4096 bytes, and 0 must come back as
  // an empty value, not as null.
  std::vector<size_t> long_sizes{0, 1, 64, 65, 4076, 4077, 8149, 100000};
  std::vector<std::vector<Value>> written;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable(testing::EveryJet4Type());
    for (size_t k = 0; k < long_sizes.size(); ++k) {
      written.push_back(EveryTypeRow(static_cast<int32_t>(k), long_sizes[k]));
      // The table was created as "Alle Typen"; the lower-case name must find it all the same.
      db->AddRow("alle typen", written.back());
      // The row was added with a null in the auto-number column. The copy kept for comparison now
      // gets the number the writer must have given, counting from 1: row k = 0 expects 1. Doing
      // this before AddRow would pass the number in and leave the numbering untested.
      written.back()[0] = Long(static_cast<int32_t>(k + 1));
    }
    db->Commit();
  }
  std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "Alle Typen");
  ASSERT_EQ(tables[0].rows.size(), written.size());
  // Rows are compared position by position, so they must also come back in the order they were
  // added. This holds here because nothing was deleted that could have left earlier room.
  for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(tables[0].rows[k], written[k]) << "Zeile " << k;
  ExpectSoundAndAccepted(path);
}

// The independent readers take minutes over values of megabytes: these are
// checked by our reader alone.
TEST(TableWriting, MegabyteLongValuesReadBackExactly) {
  TempFolder folder;
  std::string path = folder.File("gross.mdb");
  std::string memo;
  // The running number makes the lines differ, so a piece stored twice or in the wrong place
  // changes the text. The umlauts and the euro sign take several bytes in UTF-8, so a piece cut by
  // byte count could split a character.
  for (int k = 0; memo.size() < 3 * 1024 * 1024; ++k) memo += "Zeile " + std::to_string(k) + " äöü €\n";
  Bytes ole(5 * 1024 * 1024 + 17);
  // k * 7 alone repeats after 256 bytes, which would make blocks of 4096 bytes equal. Adding k /
  // 4096 shifts each following block by one: byte 0 is 0, byte 4096 is 1. Neighbouring blocks that
  // changed places would therefore be noticed. The 17 bytes beyond 5 MB leave a last piece of odd
  // length.
  for (size_t k = 0; k < ole.size(); ++k) ole[k] = static_cast<uint8_t>(k * 7 + k / 4096);
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "Gross", .fields = {{.name = "Memo", .type = DaoType::kMemo}, {.name = "Ole", .type = DaoType::kLongBinary}}});
    db->AddRow("Gross", {Value(DaoType::kMemo, memo), Value(DaoType::kLongBinary, ole)});
    db->Commit();
  }
  std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_EQ(tables[0].rows.size(), 1u);
  // EXPECT_EQ would print both operands on a failure, megabytes of them; EXPECT_TRUE prints the
  // expression.
  EXPECT_TRUE(tables[0].rows[0][0] == Value(DaoType::kMemo, memo));
  EXPECT_TRUE(tables[0].rows[0][1] == Value(DaoType::kLongBinary, ole));
  ExpectSoundFile(path);
}

TEST(TableWriting, RefusedRowsLeaveNothingAndLaterRowsAreStored) {
  TempFolder folder;
  std::string path = folder.File("regeln.mdb");
  auto db = DatabaseWriter::Create(path, kGeneralLocale);
  db->CreateTable({.name = "T",
                   .fields = {{.name = "Id", .type = DaoType::kLong},
                              {.name = "Pflicht", .type = DaoType::kText, .size = 5, .required = true},
                              {.name = "Frei", .type = DaoType::kText, .size = 5, .allow_zero_length = false}},
                   .indexes = {{.name = "PrimaryKey", .fields = {{"Id"}}, .primary = true},
                               {.name = "Eindeutig", .fields = {{"Frei"}}, .unique = true, .ignore_nulls = true}}});
  struct Case {
    std::vector<Value> row;
    int refusal;
  };
  // The cases run in this order against one table and build on each other. The first row puts 1
  // and "x" into the two unique indexes, which is why the second fails on the key and the seventh,
  // with "X", on the text. The two null texts are both accepted because an index that ignores
  // nulls holds no entry for them.
  std::vector<Case> cases{
      {{Long(1), Text("a"), Text("x")}, 0},
      {{Long(1), Text("b"), Text("y")}, 3022},                 // duplicate primary key
      {{Long(2), Null(DaoType::kText), Text("y")}, 3314},      // required field null
      {{Long(3), Text("c"), Text("")}, 3315},                  // zero-length text not allowed
      {{Long(4), Text("zu lang"), Text("z")}, 3163},           // longer than the field
      {{Null(DaoType::kLong), Text("d"), Text("w")}, 3058},    // null in the primary key
      {{Long(5), Text("e"), Text("X")}, 3022},                 // unique, letter case ignored
      {{Long(6), Text("f"), Null(DaoType::kText)}, 0},         // ignore nulls: no entry
      {{Long(7), Text("g"), Null(DaoType::kText)}, 0},
      {{Long(8), Text("h"), Text("v")}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureNumber([&] { db->AddRow("T", c.row); }), c.refusal);
  db->Commit();
  // The rows with Id 1, 6, 7 and 8 were accepted. A refused row may not leave a partial trace
  // either: an index entry without its row would fail the check that follows.
  EXPECT_EQ(ReadTables(path)[0].rows.size(), 4u);
  ExpectSoundAndAccepted(path);
}

// A decimal takes its column's scale (the stored integer counts in its
// units), rounded half away from zero; one needing more digits is refused.
TEST(TableWriting, DecimalsTakeTheScaleOfTheirColumn) {
  TempFolder folder;
  std::string path = folder.File("dezimal.mdb");
  // Builds low divided by 10 to the power of scale: (true, 3, 2345) is -2.345. The precision of 28
  // is that of the value, not of the column, so it must not decide whether the number fits.
  auto decimal = [](bool negative, uint8_t scale, uint32_t low) {
    return Value(DaoType::kDecimal, Decimal{.negative = negative, .precision = 28, .scale = scale, .magnitude = {0, 0, 0, low}});
  };
  struct Case {
    Value value;
    std::string stored;  // "" when refused
  };
  // The column holds 8 digits, 2 of them after the point. 1.005 becomes 1.01 and -2.345 becomes
  // -2.35, away from zero; -0.0049 rounds to zero and must lose its sign. 999999.99 uses the 8
  // digits fully. 1000000 would need 100000000 in units of a hundredth, 9 digits, so it is refused
  // at either scale it is given in.
  const std::vector<Case> cases = {
      {decimal(false, 0, 12), "12.00"},        {decimal(false, 3, 1005), "1.01"},
      {decimal(true, 3, 2345), "-2.35"},       {decimal(false, 2, 99999999), "999999.99"},
      {decimal(true, 4, 49), "0.00"},          {decimal(false, 1, 10000000), ""},
      {decimal(false, 0, 1000000), ""},
  };
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "Preise",
                     .fields = {{.name = "Nr", .type = DaoType::kLong},
                                {.name = "Preis", .type = DaoType::kDecimal, .precision = 8, .scale = 2}},
                     .indexes = {{.name = "Preis", .fields = {{"Preis"}}}}});
    for (size_t k = 0; k < cases.size(); ++k) {
      int refusal = FailureNumber([&] { db->AddRow("Preise", {Long(static_cast<int32_t>(k)), cases[k].value}); });
      // An empty expected text marks a case that must be refused, with 3349 for a number out of
      // the field's range. The number of the case is printed on a mismatch.
      EXPECT_EQ(refusal, cases[k].stored.empty() ? 3349 : 0) << k;
    }
    db->Commit();
  }
  // Refused cases are left out of the expected list, so a refused row that was stored after all
  // makes the two lists differ in length.
  std::vector<std::string> expected, stored;
  for (const Case& c : cases)
    if (!c.stored.empty()) expected.push_back(c.stored);
  const std::vector<testing::TableContent> tables = ReadTables(path);
  ASSERT_EQ(tables.size(), 1u);
  for (const std::vector<Value>& row : tables[0].rows) stored.push_back(row[1].As<Decimal>().ToString());
  EXPECT_EQ(stored, expected);
  ExpectSoundAndAccepted(path);
}

TEST(TableWriting, RefusesBadDefinitionsAndLeavesTheFileUnchanged) {
  TempFolder folder;
  auto db = DatabaseWriter::Create(folder.File("def.mdb"), kGeneralLocale);
  db->CreateTable({.name = "Da", .fields = {{.name = "A", .type = DaoType::kLong}}});
  struct Case {
    TableSpec spec;
    int refusal;
  };
  // Each definition breaks one rule: a name taken in another letter case, no fields, a dot in a
  // name, two field names that differ in case alone, a text size above 255, auto-numbering on
  // text, an index on an unknown field, an index on an OLE field, two primary keys.
  std::vector<Case> cases{
      {{.name = "da", .fields = {{.name = "A", .type = DaoType::kLong}}}, 3010},
      {{.name = "Keine"}, 3264},
      {{.name = "Pu.nkt", .fields = {{.name = "A", .type = DaoType::kLong}}}, 3125},
      {{.name = "Doppelt", .fields = {{.name = "A"}, {.name = "a"}}}, 3191},
      {{.name = "Gross", .fields = {{.name = "A", .type = DaoType::kText, .size = 256}}}, 3001},
      {{.name = "Auto", .fields = {{.name = "A", .type = DaoType::kText, .auto_increment = true}}}, 3001},
      {{.name = "Idx", .fields = {{.name = "A"}}, .indexes = {{.name = "I", .fields = {{"B"}}}}}, 3265},
      {{.name = "Ole", .fields = {{.name = "A", .type = DaoType::kLongBinary}}, .indexes = {{.name = "I", .fields = {{"A"}}}}}, 3259},
      {{.name = "Pk", .fields = {{.name = "A"}}, .indexes = {{.name = "P", .fields = {{"A"}}, .primary = true}, {.name = "Q", .fields = {{"A"}}, .primary = true}}}, 3283},
  };
  db->Commit();
  // Measured after the commit, so the pages of the valid table "Da" are already counted and growth
  // from here on can come from the refused definitions alone.
  size_t size = std::filesystem::file_size(folder.File("def.mdb"));
  for (const Case& c : cases) EXPECT_EQ(FailureNumber([&] { db->CreateTable(c.spec); }), c.refusal) << c.spec.name;
  db->Commit();
  EXPECT_EQ(std::filesystem::file_size(folder.File("def.mdb")), size);
  // The four system tables of a new file and "Da". A refused definition that had still been
  // entered in the catalog would raise the count.
  EXPECT_EQ(db->TableNames().size(), 5u);
}

TEST(TableWriting, ManyRowsAddedAndDeletedKeepEveryIndexExact) {
  TempFolder folder;
  std::string path = folder.File("viele.mdb");
  // The seed is fixed and the standard prescribes the sequence of mt19937, so the same rows arise
  // on each run and a failure can be repeated.
  std::mt19937 random(20261216);
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "Adressen",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 60},
                                {.name = "Wert", .type = DaoType::kLong},
                                {.name = "Ort", .type = DaoType::kText, .size = 40}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Name"}}, .primary = true},
                                 {.name = "WertOrt", .fields = {{"Wert", false}, {"Ort"}}}}});
    // k at the end of the name keeps the primary key unique even if the generator repeats a
    // number. The random number before it makes the keys arrive unsorted, so entries go into the
    // middle of the index. Values in a braced list are evaluated from left to right, so the name
    // draws before the number.
    for (int k = 0; k < 3000; ++k)
      db->AddRow("Adressen", {Text("Name Nummer " + std::to_string(random()) + " " + std::to_string(k)),
                              Long(static_cast<int32_t>(random() % 1000)), Text(k % 4 ? "Köln" : "Ærø")});
    db->Commit();
  }
  {
    auto db = DatabaseWriter::Open(path);
    // The rows are chosen by a column that is part of the second index but not of the primary key,
    // so the deletions are scattered over the pages of the primary key.
    size_t deleted = db->DeleteRows("Adressen", [&](const std::vector<Value>& row) { return row[1].As<int32_t>() % 3 == 0; });
    // About a third of the 3000 rows has a number divisible by 3. The bound lies well below that
    // and guards against a test that passes because hardly anything was deleted.
    EXPECT_GT(deleted, 500u);
    // These names begin with "Nachtrag" and sort after the "Name Nummer" entries as a block, or
    // before them if the order were wrong. The null in the last column also puts keys with an
    // empty part into the index on two columns.
    for (int k = 0; k < 300; ++k) db->AddRow("Adressen", {Text("Nachtrag " + std::to_string(k)), Long(k), Null(DaoType::kText)});
    db->Commit();
  }
  auto db = DatabaseFile::Open(path, "");
  TableDefinition table = ReadTableDefinition(db->pages(), 19, JetVersion::kJet4, db->text()).ValueOrThrow();
  // A node page at the root means the index has outgrown a single leaf. Without this the test
  // could pass while exercising nothing but one-page indexes.
  EXPECT_EQ(db->pages().Read(table.real_indexes[0].first_page)->type(), PageType::kIndexNode);
  ExpectSoundAndAccepted(path);
}

// The first commit builds the indexes whole, the small ones after it put
// their entries into the pages; both keep the count of distinct keys exact.
TEST(TableWriting, DistinctKeysStayExactAcrossCommits) {
  TempFolder folder;
  std::string path = folder.File("distinct.mdb");
  std::set<int32_t> groups;
  std::set<std::string> names;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "Posten",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 40},
                                {.name = "Gruppe", .type = DaoType::kLong}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Name"}}, .primary = true},
                                 {.name = "Gruppe", .fields = {{"Gruppe"}}}}});
    int next = 0;
    // The first batch is large and goes into empty indexes, the later ones are small beside the
    // 2000 rows already stored, so both ways of writing an index are used.
    for (int batch : {2000, 100, 100, 50, 100}) {
      for (int k = 0; k < batch; ++k, ++next) {
        // later batches bring new groups as well as groups already stored
        const int32_t group = next < 2000 ? next % 300 : (next * 7) % 400;
        // 7919 and 10007 have no common factor, so the numbers do not repeat for the 2350 rows
        // added here, yet they jump: rows 1 and 2 give 7919 and 5831. The primary key stays unique
        // while its entries arrive out of order.
        const std::string name = "Posten " + std::to_string(next * 7919 % 10007);
        db->AddRow("Posten", {Text(name), Long(group)});
        groups.insert(group);
        names.insert(name);
      }
      db->Commit();
    }
  }
  auto db = DatabaseFile::Open(path, "");
  TableDefinition table = ReadTableDefinition(db->pages(), 19, JetVersion::kJet4, db->text()).ValueOrThrow();
  ASSERT_EQ(table.real_indexes.size(), 2u);
  std::vector<uint32_t> counts{table.real_indexes[0].distinct_keys, table.real_indexes[1].distinct_keys};
  // Sorting frees the comparison from the order in which the definition lists its indexes. The
  // expected pair is in ascending order because there are at most 400 groups but 2350 names.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<uint32_t>{static_cast<uint32_t>(groups.size()), static_cast<uint32_t>(names.size())}));
  ExpectSoundAndAccepted(path);
}

// Rows deleted between commits leave the indexes, also when the next commit
// writes an index anew from the entries it holds.
TEST(TableWriting, IndexesForgetRowsDeletedBetweenCommits) {
  TempFolder folder;
  std::string path = folder.File("geloescht.mdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "Posten",
                     .fields = {{.name = "Nummer", .type = DaoType::kLong}, {.name = "Gruppe", .type = DaoType::kLong}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Nummer"}}, .primary = true},
                                 {.name = "Gruppe", .fields = {{"Gruppe"}}}}});
    int32_t next = 0;
    for (int round = 0; round < 3; ++round) {
      // The multiplication scatters the keys without repeating one, since 37 and 5003 share no
      // factor and fewer than 5003 rows are added. The 50 groups each get 12 rows per round, so
      // deleting one row mostly leaves other entries with the same key in the second index.
      for (int k = 0; k < 600; ++k, ++next) db->AddRow("Posten", {Long(next * 37 % 5003), Long(next % 50)});
      db->Commit();
      // The rows being deleted were committed just before, so their entries are already in the
      // index pages. In later rounds the earlier multiples of 5 are gone, and the new rows of that
      // round are the ones affected.
      db->DeleteRows("Posten", [](const std::vector<Value>& row) { return row[0].As<int32_t>() % 5 == 0; });
      db->Commit();
    }
  }
  ExpectSoundAndAccepted(path);
}

// Rows for a name go to the table that has it now, also after that name's
// table was dropped and its pages went to another.
TEST(TableWriting, ATableMadeAgainUnderADroppedNameTakesItsRows) {
  TempFolder folder;
  std::string path = folder.File("wieder.mdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "T", .fields = {{.name = "A", .type = DaoType::kLong}}});
    // This row is still uncommitted when its table is dropped. It must vanish with the table and
    // may not turn up in "X" or in the new "T", whose column even has another type.
    db->AddRow("T", {Long(1)});
    db->DropTable("T");
    db->CreateTable({.name = "X", .fields = {{.name = "A", .type = DaoType::kLong}}});
    db->CreateTable({.name = "T", .fields = {{.name = "B", .type = DaoType::kText, .size = 10}}});
    db->AddRow("T", {Text("b")});
    db->Commit();
  }
  // "X" must be empty and "T" must hold just the row added after it was made again. Comparing both
  // tables shows a row that went to the wrong one.
  for (const testing::TableContent& table : ReadTables(path))
    EXPECT_EQ(table.rows, table.name == "T" ? std::vector<std::vector<Value>>{{Text("b")}} : std::vector<std::vector<Value>>{})
        << table.name;
  ExpectSoundAndAccepted(path);
}

// Keys that ascend are known new from the greatest one alone; the first key
// out of order is checked against every key the index holds, in its pages
// and pending, and so is every key after it.
TEST(TableWriting, UniqueKeysOutOfOrderMeetEveryKeyHeld) {
  TempFolder folder;
  std::string path = folder.File("reihenfolge.mdb");
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable({.name = "T",
                     .fields = {{.name = "K", .type = DaoType::kLong}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"K"}}, .primary = true}}});
    for (int32_t k = 1; k <= 100; ++k) {
      db->AddRow("T", {Long(k)});
      // Commits halfway, so keys 1 to 50 lie in the index pages while 51 to 100 are still pending
      // when the duplicates are tried.
      if (k == 50) db->Commit();
    }
    auto add = [&](int32_t k) { return FailureNumber([&] { db->AddRow("T", {Long(k)}); }); };
    // 30 is the first key out of order and lies in the committed half; 80 lies in the pending
    // half. A search that looked in one of the two places would let one of them through.
    EXPECT_EQ(add(30), 3022) << "in the index pages";
    EXPECT_EQ(add(80), 3022) << "pending";
    // 150 is above the keys held so far and 120 fits below it, so both are free. The second 120
    // must then meet the one just added, and 100 the last key of the loop.
    EXPECT_EQ(add(150), 0);
    EXPECT_EQ(add(120), 0);
    EXPECT_EQ(add(120), 3022);
    EXPECT_EQ(add(100), 3022);
    db->Commit();
  }
  // The 100 rows of the loop, plus 150 and 120.
  ASSERT_EQ(ReadTables(path).front().rows.size(), 102u);
  ExpectSoundAndAccepted(path);
}

// Deleting rows frees their memo and OLE rows: the same rows stored again
// take the freed room, and the file does not grow.
TEST(TableWriting, DeletedRowsGiveBackTheirLongValues) {
  TempFolder folder;
  std::string path = folder.File("lang.mdb");
  auto db = DatabaseWriter::Create(path, kGeneralLocale);
  db->CreateTable({.name = "Notizen",
                   .fields = {{.name = "Nr", .type = DaoType::kLong},
                              {.name = "Text", .type = DaoType::kMemo, .allow_zero_length = true},
                              {.name = "Bild", .type = DaoType::kLongBinary}}});
  // Adds the same 12 rows on each call. The memo grows from 100 to 16600 bytes and the OLE value
  // from 3000 to 10700, so some values fit on a page beside others and some need several pages.
  // Equal contents on each call are what makes the file sizes comparable.
  auto add_rows = [&] {
    for (int k = 0; k < 12; ++k)
      db->AddRow("Notizen", {Long(k), Value(DaoType::kMemo, std::string(100 + 1500 * k, static_cast<char>('a' + k))),
                             Value(DaoType::kLongBinary, Bytes(3000 + 700 * k, static_cast<uint8_t>(k)))});
    db->Commit();
  };
  add_rows();
  // Taken after the first commit, as the size the file must keep through three rounds of deleting
  // and adding.
  const auto size = std::filesystem::file_size(path);
  for (int round = 0; round < 3; ++round) {
    // The result of 12 also shows that the previous round stored its rows in full; an unchanged
    // file size would prove little if some were missing.
    EXPECT_EQ(db->DeleteRows("Notizen", [](const std::vector<Value>&) { return true; }), 12u);
    db->Commit();
    add_rows();
  }
  EXPECT_EQ(std::filesystem::file_size(path), size);
  db.reset();
  ExpectSoundAndAccepted(path);
}

TEST(TableWriting, WideTableDefinitionContinuesOnMorePages) {
  TempFolder folder;
  std::string path = folder.File("breit.mdb");
  TableSpec spec{.name = "Breit"};
  std::vector<Value> row;
  // 255 is the greatest number of fields Access allows in a table. The fixed part of a name has 43
  // characters, 86 bytes in UTF-16, so the names alone take more than 21000 bytes and push the
  // definition over several pages.
  for (int k = 0; k < 255; ++k) {
    spec.fields.push_back({.name = "Spalte mit einem recht langen Namen Nummer " + std::to_string(k),
                           .type = k % 2 ? DaoType::kInteger : DaoType::kText, .size = 4});
    // The values follow the types of the fields: odd positions hold integers, even ones text of at
    // most three digits, which fits the size of 4.
    row.push_back(k % 2 ? Value(DaoType::kInteger, static_cast<int16_t>(k)) : Text(std::to_string(k)));
  }
  // The indexes fall on the first ten fields and so alternate between text and integer. Their
  // entries come after the columns in the definition, which places them on a continuation page.
  for (int k = 0; k < 10; ++k) spec.indexes.push_back({.name = "I" + std::to_string(k), .fields = {{spec.fields[k].name}}});
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale);
    db->CreateTable(spec);
    db->AddRow("Breit", row);
    db->Commit();
  }
  auto db = DatabaseFile::Open(path, "");
  // More than two pages of bytes means the definition needs at least a third page, so a
  // continuation page that itself continues is covered.
  EXPECT_GT(ReadDefinitionBytes(db->pages(), 19)->size(), 2 * kJet4PageSize);
  EXPECT_EQ(ReadTables(path)[0].rows, std::vector<std::vector<Value>>{row});
  ExpectSoundAndAccepted(path);
}

TEST(TableWriting, PropertiesOfTheTableAndItsFieldsAreStored) {
  TempFolder folder;
  std::string path = folder.File("eigenschaften.mdb");
  // "Required" and "AllowZeroLength" are not among the properties given here. They are set as
  // flags of the fields, and the checks below expect the writer to store them as properties as
  // well.
  TableSpec spec{.name = "Mit Eigenschaften",
                 .fields = {{.name = "Betrag", .type = DaoType::kCurrency, .required = true,
                             .properties = {MakeProperty("Format", Text("Currency"), false),
                                            MakeProperty("DefaultValue", Value(DaoType::kMemo, "0"), true),
                                            MakeProperty("ValidationRule", Value(DaoType::kMemo, ">=0"), true)}},
                            {.name = "Name", .type = DaoType::kText, .size = 20, .allow_zero_length = true,
                             .properties = {MakeProperty("Caption", Text("Kundenname"), false)}}},
                 .properties = {MakeProperty("Description", Text("Eine Tabelle"), false)}};
  auto db = DatabaseWriter::Create(path, kGeneralLocale);
  db->CreateTable(spec);
  db->Commit();
  auto file = DatabaseFile::Open(path, "");
  PageInventory inventory(file->pages());
  Catalog catalog = ReadCatalog(*file, inventory).ValueOrThrow();
  PropertyBlob blob = DecodePropertyBlob(catalog.FindTable("Mit Eigenschaften")->properties, file->text());
  ASSERT_FALSE(blob.damage.has_value());
  // Finds a property by its exact name and decodes its value. A missing one gives a null text,
  // which differs from the expected values, so the comparison fails with a readable message
  // instead of reading past the end of the list.
  auto value = [&](const std::vector<StoredProperty>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const StoredProperty& p) { return p.name == name; });
    return it == list.end() ? Null(DaoType::kText) : DecodePropertyValue(*it, file->text());
  };
  EXPECT_EQ(value(blob.object, "Description"), Text("Eine Tabelle"));
  const PropertyBlock* betrag = blob.Column("Betrag");
  ASSERT_NE(betrag, nullptr);
  EXPECT_EQ(value(betrag->properties, "Required"), Value(DaoType::kBoolean, true));
  EXPECT_EQ(value(betrag->properties, "DefaultValue"), Value(DaoType::kMemo, "0"));
  EXPECT_EQ(value(betrag->properties, "ValidationRule"), Value(DaoType::kMemo, ">=0"));
  EXPECT_EQ(value(betrag->properties, "Format"), Text("Currency"));
  EXPECT_EQ(value(blob.Column("Name")->properties, "AllowZeroLength"), Value(DaoType::kBoolean, true));
  EXPECT_EQ(value(blob.Column("Name")->properties, "Caption"), Text("Kundenname"));
  EXPECT_EQ(OracleComplaint(path), "");
}

// Access moves a row that grew to another page and leaves a pointer in its
// slot: such rows are read through the pointer, and deleting one frees its
// slot and the body.
TEST(AccessMadeFile, RowsMovedToOtherPagesAreReadAndDeleted) {
  TempFolder folder;
  const std::string path = folder.File("overflow.mdb");
  // Works on a copy, since the deletions below would otherwise change the corpus file for other
  // tests.
  std::filesystem::copy_file(jet::testing::CorpusFile("jet4/jackcess_overflowTestV2003.mdb"), path);
  std::vector<std::vector<Value>> expected;
  for (const testing::TableContent& table : ReadTables(path))
    if (table.name == "Table1") expected = table.rows;
  ASSERT_EQ(expected.size(), 7u);
  auto db = DatabaseWriter::Open(path);
  // Compares without regard to order: each row read is struck from the expected list, and the list
  // must end up empty. A row read twice, once through its pointer and once from its body, would
  // find no partner the second time. The assertion has to come before erase, which may not be
  // given the end of the list.
  for (RowPointer row : db->Table("Table1").Rows()) {
    auto found = std::find(expected.begin(), expected.end(), db->Table("Table1").Read(row));
    ASSERT_NE(found, expected.end());
    expected.erase(found);
  }
  EXPECT_TRUE(expected.empty());
  EXPECT_EQ(db->DeleteRows("Table1", [](const std::vector<Value>&) { return true; }), 7u);
  db->Commit();
  for (const testing::TableContent& table : ReadTables(path)) {
    if (table.name == "Table1") {
      EXPECT_TRUE(table.rows.empty());
    }
  }
  // The readers disagree on this file's catalog dates from the start.
  EXPECT_EQ(OracleComplaint(path, false), "");
}

// Access leaves out the long-value maps of some tables (MSysNameMap's
// "NameMap" here): the file opens for writing, and the first long value
// stored gives the column its maps.
TEST(AccessMadeFile, ALongValueColumnWithoutMapsGetsThemWithItsFirstValue) {
  TempFolder folder;
  const std::string path = folder.File("ohne_karten.mdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("jet4/jackcess_indexTestV2000.mdb"), path);
  const Bytes long_value(3000, 0x5A);
  {
    auto db = DatabaseWriter::Open(path);
    const TableDefinition& table = db->Table("MSysNameMap").definition();
    // Makes sure the file still shows the case under test. If its columns all had their maps, the
    // rest would pass without creating one.
    ASSERT_TRUE(std::any_of(table.long_value_maps.begin(), table.long_value_maps.end(),
                            [](const LongValueMaps& maps) { return maps.owned.IsNull() || maps.free.IsNull(); }));
    std::vector<const Column*> fields;
    for (const Column& column : table.columns) fields.push_back(&column);
    // AddRow takes its values by position, so they are put in the order of the column numbers.
    // Sorting pointers leaves the definition owned by the writer untouched.
    std::sort(fields.begin(), fields.end(), [](const Column* a, const Column* b) { return a->number < b->number; });
    std::vector<Value> values;
    // Just one field gets a long value; the others are null, each of the type of its column.
    for (const Column* column : fields)
      values.push_back(column->name == "NameMap" ? Value(DaoType::kLongBinary, long_value)
                                                 : Value::Null(DaoTypeOfJetType(column->type)));
    db->AddRow("MSysNameMap", values);
    db->Commit();
  }
  // Opens the file anew so that the maps and the value come from disk and not from what the first
  // writer held in memory.
  auto db = DatabaseWriter::Open(path);
  TableStore& store = db->Table("MSysNameMap");
  for (const LongValueMaps& maps : store.definition().long_value_maps) {
    EXPECT_FALSE(maps.owned.IsNull());
    EXPECT_FALSE(maps.free.IsNull());
  }
  // Counts the fields whose content equals the bytes stored. Exactly one match shows that the
  // value is there once and that no other row has picked it up.
  int found = 0;
  for (RowPointer row : store.Rows())
    for (const Value& value : store.Read(row)) found += !value.IsNull() && value.payload() == Value::Payload(long_value);
  EXPECT_EQ(found, 1);
}

// A table Access made, dropped: its pages go back to the file, which the
// next table takes them from, and the rest stays sound.
TEST(AccessMadeFile, ATableDroppedGivesItsPagesBack) {
  TempFolder folder;
  const std::string path = folder.File("weg.mdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("jet4/adressen_german_wwrk.mdb"), path);
  const uintmax_t size = std::filesystem::file_size(path);
  {
    auto db = DatabaseWriter::Open(path);
    // The drop is committed before the new table is created, so its pages are already given back
    // in the file when "Neu" asks for room.
    db->DropTable("Fragen");
    db->Commit();
    db->CreateTable({.name = "Neu",
                     .fields = {{.name = "Nr", .type = DaoType::kLong}, {.name = "Text", .type = DaoType::kMemo}},
                     .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
    // About 12000 characters of memo, enough to need several pages. The remainder binds before the
    // addition, so k = 27 gives 'b'.
    for (int k = 0; k < 40; ++k) db->AddRow("Neu", {Long(k), Value(DaoType::kMemo, std::string(300, 'a' + k % 26))});
    db->Commit();
  }
  // An equal size means that the definition, the rows and the index of "Neu" found room in pages
  // the file already had.
  EXPECT_EQ(std::filesystem::file_size(path), size);
  std::vector<std::string> names;
  for (const testing::TableContent& table : ReadTables(path)) names.push_back(table.name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Fragen"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Neu"), 1);
  ExpectSoundFile(path, true);
  EXPECT_EQ(OracleComplaint(path, false), "");
}

// Runs the steps; one refused for a related row (3200, 3201) waits while
// any of the others succeeds. Fails the test on any other failure and on
// steps left waiting.
void RunRelated(std::vector<std::function<void()>> steps) {
  // Goes through the steps again as long as the last pass achieved something. A parent listed
  // before its children is refused in the first pass, the children are deleted in the same pass,
  // and the second pass deletes the parent. Steps either succeed, wait or are dropped with a
  // failure, so the list shrinks with each pass that leads to another, and the loop ends.
  for (bool progress = true; progress && !steps.empty();) {
    progress = false;
    std::vector<std::function<void()>> waiting;
    for (std::function<void()>& step : steps) {
      const std::optional<Failure> failure = Suppressed(step);
      if (!failure) {
        progress = true;
      } else if (failure->Number() == kJetRelatedRecordsExist || failure->Number() == kJetRelatedRecordRequired) {
        // Waiting steps keep their order. Moving one out of the list is allowed because the old
        // list is replaced after the pass.
        waiting.push_back(std::move(step));
      } else {
        // A failure of another kind is reported once and the step is dropped, since trying it
        // again would not make it succeed.
        ADD_FAILURE() << failure->Number() << " " << failure->Text();
      }
    }
    steps = std::move(waiting);
  }
  EXPECT_TRUE(steps.empty());
}

// Every row of a file Access made, deleted and added again: the rows take
// the room they left (the free-space maps of these files list pages too
// full for a row, which once gave each row after them a page of its own).
class AccessMadeRefill : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(AccessMadeRefill, RowsDeletedAndAddedAgainFitTheRoomTheyLeft) {
  TempFolder folder;
  const std::string path = folder.File("neu.mdb");
  std::filesystem::copy_file(jet::testing::CorpusFile(GetParam().first), path);
  const uintmax_t size = std::filesystem::file_size(path);
  const std::vector<testing::TableContent> before = ReadTables(path, GetParam().second);
  {
    auto db = DatabaseWriter::Open(path);
    // The steps hold references to the tables and rows in "before", which therefore must stay
    // unchanged and outlive both runs.
    std::vector<std::function<void()>> deletes, adds;
    for (const testing::TableContent& table : before) {
      deletes.push_back([&] { db->DeleteRows(table.name, [](const std::vector<Value>&) { return true; }); });
      for (const std::vector<Value>& row : table.rows) adds.push_back([&] { db->AddRow(table.name, row); });
    }
    // The deletions are complete and committed before the first row is added, so the new rows meet
    // empty tables and the room the old ones left. The adding may again need several passes, as a
    // child is refused until its parent is back.
    RunRelated(std::move(deletes));
    db->Commit();
    RunRelated(std::move(adds));
    db->Commit();
  }
  EXPECT_EQ(std::filesystem::file_size(path), size);
  const std::vector<testing::TableContent> after = ReadTables(path, GetParam().second);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    // Brings rows into a fixed order, because rows added again may take other slots and come back
    // in another sequence. It takes its argument by value and so leaves the original lists alone.
    // Values are ordered by type first and by content second, which also places nulls and unlike
    // types consistently.
    auto sorted = [](std::vector<std::vector<Value>> rows) {
      std::sort(rows.begin(), rows.end(), [](const std::vector<Value>& a, const std::vector<Value>& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const Value& x, const Value& y) {
          return std::pair(x.type(), x.payload()) < std::pair(y.type(), y.payload());
        });
      });
      return rows;
    };
    EXPECT_TRUE(sorted(before[k].rows) == sorted(after[k].rows)) << before[k].name;
  }
  ExpectSoundFile(path, true, GetParam().second);
}

// The test name is the file name without folder and extension. GoogleTest accepts letters, digits
// and underscores there, and the names must differ within the list.
INSTANTIATE_TEST_SUITE_P(Corpus, AccessMadeRefill,
                         ::testing::Values(std::pair{"jet4/kbfakt5_german.mdb", "chopper"},
                                           std::pair{"jet4/hotel_reservation_jaypabs.mdb", "12345"},
                                           std::pair{"jet4/northwind_jet4_kbfakt.mdb", ""}),
                         [](const auto& info) { return std::filesystem::path(info.param.first).stem().string(); });

// A table whose text index sorts in an order the key builder knows for some
// characters only (Chinese PRC) refuses every change, also one whose text
// has known keys, and keeps its rows and indexes as Access wrote them.
TEST(AccessMadeFile, AnIndexInASortOrderKnownInPartRefusesEveryChange) {
  TempFolder folder;
  const std::string path = folder.File("chinesisch.mdb");
  std::filesystem::copy_file(jet::testing::CorpusFile("jet4/cms_chinese_asp_sample.mdb"), path);
  const std::vector<testing::TableContent> before = ReadTables(path);
  const auto config = std::find_if(before.begin(), before.end(),
                                   [](const testing::TableContent& t) { return t.name == "site_config"; });
  // The iterator is dereferenced below, so a missing table must end the test here.
  ASSERT_NE(config, before.end());
  {
    auto db = DatabaseWriter::Open(path);
    // The indexed text of every row (key and keyMD5: ASCII names, MD5s in hex) has known keys.
    const std::vector<Value> known = config->rows.front();
    // One row is added, one is deleted by comparison with a row whose keys are known, and lastly
    // the whole table is to be emptied. The first two show that the refusal depends on the sort
    // order of the index and not on the text at hand.
    const std::vector<std::function<void()>> changes = {
        [&] { db->AddRow("site_config", known); },
        [&] { db->DeleteRows("site_config", [&](const std::vector<Value>& row) { return row == known; }); },
        [&] { db->DeleteRows("site_config", [](const std::vector<Value>&) { return true; }); },
    };
    for (const auto& change : changes) {
      const std::optional<Failure> refused = Suppressed(change);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->Number(), kJetNotSupported);
      // 2052 is the language number of Chinese (PRC). The message must name the sort order, so
      // that this refusal cannot be confused with another one that shares the number.
      EXPECT_NE(refused->Text().find("Sortierfolge 2052"), std::string::npos) << refused->Text();
    }
    // Commits after the refusals: if one of them had left a half-made change behind, it would now
    // reach the file and show in the comparison below.
    db->Commit();
  }
  const std::vector<testing::TableContent> after = ReadTables(path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(after[k].rows, before[k].rows) << before[k].name;
  ExpectSoundFile(path, true);
}

// Every second row of each table of a file Access made (Jet 4 or ACE),
// deleted and added again (a parent that enforced relations keep refuses,
// and keeps them all): the rows stay, and every index, as Access laid it
// out (prefix compression, node pages), holds exactly the entries of the
// rows; an "encrypted" file keeps its pages encoded. Files whose relations
// cascade deletes are left out: there the children's rows go with their
// parents, as Jet deletes them.
class AccessMadeTables : public ::testing::TestWithParam<const char*> {};

TEST_P(AccessMadeTables, HalfTheRowsDeletedAndAddedAgain) {
  TempFolder folder;
  const std::string path = folder.File("halb.mdb");
  std::filesystem::copy_file(jet::testing::CorpusFile(GetParam()), path);
  const std::vector<testing::TableContent> before = ReadTables(path);
  {
    auto db = DatabaseWriter::Open(path);
    for (const testing::TableContent& table : before) {
      SCOPED_TRACE(table.name);
      std::vector<std::vector<Value>> deleted;
      size_t seen = 0;
      // Suppressed hands back the Failure instead of throwing it, so a refused table can be told
      // from a changed one and the loop goes on with the next.
      const std::optional<Failure> refused = Suppressed([&] {
        db->DeleteRows(table.name, [&](const std::vector<Value>& row) {
          // Keeps the rows at positions 0, 2, 4 and deletes those at 1, 3, 5, so each page with
          // several rows keeps some and loses some. A table with a single row loses none.
          if (seen++ % 2 == 0) return false;
          deleted.push_back(row);
          return true;
        });
      });
      // A parent whose enforced relations keep the rows loses none of them.
      if (refused) {
        // On a refusal the rows collected so far were not deleted. Skipping the table is therefore
        // needed: adding them would store them twice.
        ASSERT_EQ(refused->Number(), kJetRelatedRecordsExist) << refused->Text();
        continue;
      }
      for (const std::vector<Value>& row : deleted) db->AddRow(table.name, row);
    }
    db->Commit();
  }
  const std::vector<testing::TableContent> after = ReadTables(path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    SCOPED_TRACE(before[k].name);
    // Matches the rows as a collection in which order does not count but repetition does. Erasing
    // each match keeps two equal rows from being satisfied by one, and rows left at the end would
    // be extra ones.
    std::vector<std::vector<Value>> left = after[k].rows;
    for (const std::vector<Value>& row : before[k].rows) {
      auto found = std::find(left.begin(), left.end(), row);
      ASSERT_NE(found, left.end());
      left.erase(found);
    }
    EXPECT_TRUE(left.empty());
  }
  ExpectSoundFile(path, true);
}

// There is no name generator here, so GoogleTest numbers the cases. One of the file names contains
// a hyphen, which it would not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Corpus, AccessMadeTables,
                         ::testing::Values("jet4/testdatenbank_german_loeffelmann.mdb", "jet4/jackcess_compIndexTestV2000.mdb",
                                           "jet4/jackcess_testIndexPropertiesV2000.mdb", "jet4/adressen_german_wwrk.mdb",
                                           "jet4/datetest_mdbtestdata.mdb", "jet4/jackcess_overflowTestV2003.mdb",
                                           "jet4/jackcess_delColTestV2000.mdb", "jet4/jackcess_fixedNumericTestV2000.mdb",
                                           "jet4/tika_testAccess2_2000.mdb",
                                           "encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb",
                                           "accdb/warhammer_german_armybuilder.accdb", "accdb/asampledatabase_mdbtestdata.accdb",
                                           "accdb-more/northwind_efcore_jet.accdb", "accdb-more/jackcess_test_v2010.accdb"));

// Gives each test a fresh file with 10 customers and 30 orders, not yet related and not yet
// committed. The tests add the relation themselves, as its attributes are what they vary.
class Relations : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = DatabaseWriter::Create(path_, kGeneralLocale);
    db_->CreateTable({.name = "Kunde",
                      .fields = {{.name = "KdNr", .type = DaoType::kLong}, {.name = "Name", .type = DaoType::kText}},
                      .indexes = {{.name = "PrimaryKey", .fields = {{"KdNr"}}, .primary = true}}});
    db_->CreateTable({.name = "Auftrag",
                      .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                                 {.name = "KdNr", .type = DaoType::kLong}},
                      .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
    for (int k = 1; k <= 10; ++k) db_->AddRow("Kunde", {Long(k), Text("K" + std::to_string(k))});
    // Spreads the orders evenly, three to a customer: k = 9 refers to customer 10, k = 10 to
    // customer 1. The number of the order is left null for the writer to assign.
    for (int k = 1; k <= 30; ++k) db_->AddRow("Auftrag", {Null(DaoType::kLong), Long(1 + k % 10)});
  }
  // Relates the customer number on both sides. With 0 the relation is enforced without cascades;
  // 0x1000 adds the deletion of the child rows. The parent side has a primary key on that field,
  // the child side has no index on it yet.
  void Relate(int32_t attributes) {
    db_->CreateRelationship({.name = "KundeAuftrag", .table = "Kunde", .foreign_table = "Auftrag",
                             .attributes = attributes, .fields = {{"KdNr", "KdNr"}}});
  }
  // Returns a copy, so a definition taken before a change can still be compared with one taken
  // after it.
  const TableDefinition Definition(const std::string& table) { return db_->Table(table).definition(); }

  // The order of these members matters: the path is made from the folder, and the writer, declared
  // last, is destroyed first and lets go of the file before the folder disappears.
  TempFolder folder_;
  std::string path_ = folder_.File("rel.mdb");
  std::unique_ptr<DatabaseWriter> db_;
};

TEST_F(Relations, EnforcedRelationKeepsForeignKeyIndexesOnBothSides) {
  Relate(0);
  const TableDefinition kunde = Definition("Kunde");
  const TableDefinition auftrag = Definition("Auftrag");
  // Returns a copy of the index with that name. The name must exist, as the result of the search
  // is dereferenced unchecked.
  auto fk = [](const TableDefinition& t, const std::string& name) {
    return *std::find_if(t.logical_indexes.begin(), t.logical_indexes.end(), [&](const LogicalIndex& i) { return i.name == name; });
  };
  LogicalIndex primary = fk(kunde, ".rB"), foreign = fk(auftrag, "KundeAuftrag");
  EXPECT_EQ(primary.kind, LogicalIndex::kForeignKey);
  EXPECT_EQ(primary.foreign_key_side, 1);
  // The two entries point at each other: each names the definition page of the other table or the
  // number of its partner index. Side 1 stands on the table that is referred to, side 2 on the one
  // that refers.
  EXPECT_EQ(primary.foreign_table, auftrag.tdef_page);
  EXPECT_EQ(primary.foreign_index, static_cast<int32_t>(foreign.number));
  // The parent's entry is a second logical index over the tree of the primary key, so no further
  // tree is built there. The child had nothing to share, which is why it ends up with two real
  // indexes.
  EXPECT_EQ(primary.real_index, fk(kunde, "PrimaryKey").real_index);
  EXPECT_EQ(foreign.foreign_key_side, 2);
  EXPECT_EQ(foreign.foreign_index, static_cast<int32_t>(primary.number));
  EXPECT_EQ(auftrag.real_indexes.size(), 2u);
  // There is no customer 11, so the order is refused. A null customer number refers to nobody and
  // is accepted. From the other side, customers with orders can be neither deleted nor dropped
  // with their table.
  EXPECT_EQ(FailureNumber([&] { db_->AddRow("Auftrag", {Null(DaoType::kLong), Long(11)}); }), 3201);
  EXPECT_EQ(FailureNumber([&] { db_->AddRow("Auftrag", {Null(DaoType::kLong), Null(DaoType::kLong)}); }), 0);
  EXPECT_EQ(FailureNumber([&] { db_->DeleteRows("Kunde", [](const std::vector<Value>&) { return true; }); }), 3200);
  EXPECT_EQ(FailureNumber([&] { db_->DropTable("Kunde"); }), 3303);
  db_->Commit();
  ExpectSoundAndAccepted(path_);
}

// The foreign-key index bears the relation's name: an index of that name on
// the foreign table refuses the relation before anything changes, and one on
// the same columns gives it its real index.
TEST_F(Relations, EnforcedRelationNeedsAFreeIndexNameAndSharesTheRealIndex) {
  db_->CreateTable({.name = "Posten",
                    .fields = {{.name = "Nr", .type = DaoType::kLong}, {.name = "KdNr", .type = DaoType::kLong}},
                    .indexes = {{.name = "KundeAuftrag", .fields = {{"Nr"}}}, {.name = "KdNr", .fields = {{"KdNr"}}}}});
  const TableDefinition before = Definition("Posten");
  auto relate = [&](const std::string& name) {
    db_->CreateRelationship(
        {.name = name, .table = "Kunde", .foreign_table = "Posten", .attributes = 0, .fields = {{"KdNr", "KdNr"}}});
  };
  // An index called "KundeAuftrag" already stands on another column of this table. The counts
  // after the refusal show that neither side was given its entry: the parent still has just its
  // primary key.
  EXPECT_EQ(FailureNumber([&] { relate("KundeAuftrag"); }), 3284);
  EXPECT_EQ(Definition("Posten").logical_indexes.size(), before.logical_indexes.size());
  EXPECT_EQ(Definition("Kunde").logical_indexes.size(), 1u);
  relate("KundePosten");
  const TableDefinition posten = Definition("Posten");
  // The index on the customer number already existed, so the relation adds a logical entry and no
  // new tree; the next check compares the two directly.
  EXPECT_EQ(posten.real_indexes.size(), before.real_indexes.size());
  auto real_of = [&](const std::string& name) {
    for (const LogicalIndex& index : posten.logical_indexes)
      if (index.name == name) return index.real_index;
    return ~0u;
  };
  EXPECT_EQ(real_of("KundePosten"), real_of("KdNr"));
  db_->Commit();
  ExpectSoundAndAccepted(path_);
}

TEST_F(Relations, CascadingDeleteRemovesTheChildRows) {
  Relate(0x1000);
  // The result counts the four customers, not the orders that go with them. Customers 5 to 10
  // remain, and with three orders for each deleted customer 12 of the 30 orders go, leaving 18.
  EXPECT_EQ(db_->DeleteRows("Kunde", [](const std::vector<Value>& row) { return row[0].As<int32_t>() <= 4; }), 4u);
  db_->Commit();
  std::vector<testing::TableContent> tables = ReadTables(path_);
  for (const testing::TableContent& table : tables) EXPECT_EQ(table.rows.size(), table.name == "Kunde" ? 6u : 18u);
  ExpectSoundAndAccepted(path_);
}

// A table related to itself: rows go with the rows that refer to them, and
// only a row whose child stays is kept back.
TEST_F(Relations, ATableRelatedToItselfDeletesItsRowsWithTheirChildren) {
  db_->CreateTable({.name = "Person",
                    .fields = {{.name = "Nr", .type = DaoType::kLong}, {.name = "Chef", .type = DaoType::kLong}},
                    .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true}}});
  // 1 heads 2 and 3, 3 heads 4.
  for (auto [nr, chef] : {std::pair{1, 0}, {2, 1}, {3, 1}, {4, 3}})
    db_->AddRow("Person", {Long(nr), chef == 0 ? Null(DaoType::kLong) : Long(chef)});
  db_->CreateRelationship(
      {.name = "PersonChef", .table = "Person", .foreign_table = "Person", .attributes = 0, .fields = {{"Nr", "Chef"}}});
  struct Case {
    std::set<int32_t> deleted;
    int failure;
  };
  // The cases run one after another on the same rows. Deleting 3 alone or 1, 2 and 3 leaves 4
  // without its parent, so both are refused. 3 and 4 go together, and then 1 and 2 do, because 3
  // is no longer there. The row count runs 4, 4, 2, 0.
  for (const Case& c : {Case{{3}, 3200}, Case{{1, 2, 3}, 3200}, Case{{3, 4}, 0}, Case{{1, 2}, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(c.deleted));
    const size_t before = db_->Table("Person").Rows().size();
    EXPECT_EQ(FailureNumber([&] {
                db_->DeleteRows("Person", [&](const std::vector<Value>& row) { return c.deleted.count(row[0].As<int32_t>()) != 0; });
              }),
              c.failure);
    // A refused deletion must leave the whole set in place, including the rows that could have
    // gone by themselves, such as 2 in the second case.
    EXPECT_EQ(db_->Table("Person").Rows().size(), c.failure == 0 ? before - c.deleted.size() : before);
  }
  db_->Commit();
  ExpectSoundAndAccepted(path_);
}

TEST_F(Relations, DeletingTheRelationThenTheTableFreesTheirPages) {
  Relate(0);
  db_->Commit();
  // Counted after the relation is committed, so the pages of its index on the child table are
  // included in what must later be used again.
  uint32_t pages = static_cast<uint32_t>(std::filesystem::file_size(path_) / kJet4PageSize);
  db_->DeleteRelationship("KundeAuftrag");
  // The tree built for the relation goes with it, and the child is back to its primary key. The
  // table can be dropped afterwards because it no longer takes part in a relation.
  EXPECT_EQ(Definition("Auftrag").real_indexes.size(), 1u);
  db_->DropTable("Auftrag");
  db_->CreateTable({.name = "Neu", .fields = {{.name = "A", .type = DaoType::kLong}}, .indexes = {{.name = "I", .fields = {{"A"}}}}});
  db_->AddRow("Neu", {Long(1)});
  db_->Commit();
  // The new table needs pages for its definition, its row and its index. An unchanged page count
  // shows that they came from those freed before.
  EXPECT_EQ(std::filesystem::file_size(path_) / kJet4PageSize, pages);
  // The four system tables, "Kunde" and "Neu".
  EXPECT_EQ(db_->TableNames().size(), 6u);
  ExpectSoundAndAccepted(path_);
}

}  // namespace
}  // namespace tabfix::jet
