// The write half of the object model on new databases: every file a test
// writes is read back through our reader and checked by both independent
// readers (mdbcheck).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;
using testing::MdbcheckComplaint;

// Returns 0 when the step raises no Failure. The case tables below rely on that: an expected 0
// means the step must be accepted.
int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

Value Text(std::string text) { return Value(DaoType::kText, std::move(text)); }
Value Long(int32_t n) { return Value(DaoType::kLong, n); }

// One column for AppendTable. Size matters for text and binary columns; the other types are listed
// with 0, and attributes carry flags such as kAutoIncrField.
struct FieldDef {
  std::string name;
  DaoType type;
  int32_t size = 0;
  int32_t attributes = 0;
};

// Builds the table unattached, fields first and then indexes, and appends it to the database last,
// because a stored table refuses further fields and changes of size. The index whose name equals
// primary becomes the primary key and is made unique; without that argument the indexes stay
// ordinary ones.
void AppendTable(Database& db, const std::string& name, const std::vector<FieldDef>& fields,
                 const std::vector<std::pair<std::string, std::string>>& indexes, const std::string& primary = "") {
  TableDef table = db.CreateTableDef(name);
  for (const FieldDef& def : fields) {
    Field field = table.CreateField(def.name, static_cast<int>(def.type), def.size);
    field.SetAttributes(def.attributes);
    // Without this an empty string is refused at assignment with 3315, as RefusedRowsAreNotStored
    // shows. The tests that store Text("") through this helper need it.
    if (def.type == DaoType::kText || def.type == DaoType::kMemo) field.SetAllowZeroLength(true);
    table.Fields().Append(field);
  }
  for (const auto& [index_name, columns] : indexes) {
    Index index = table.CreateIndex(index_name);
    // Columns are given as the model returns them, "+Name;-Datum", or as a bare name such as "Nr".
    index.SetFields(columns);
    index.SetPrimary(index_name == primary);
    index.SetUnique(index_name == primary);
    table.Indexes().Append(index);
  }
  db.TableDefs().Append(table);
}

// Adds one complete row; fields not named keep their default or get their auto-number. A refusal
// passes through to the caller and leaves the row pending, so tests that expect one call AddNew,
// SetValue and Update themselves and then CancelUpdate.
void AddRow(Recordset& rs, const std::vector<std::pair<std::string, Value>>& values) {
  rs.AddNew();
  for (const auto& [name, value] : values) rs.Fields()[name].SetValue(value);
  rs.Update();
}

// Reads the whole table through a recordset of its own, so a recordset the test is writing with
// keeps its place. Values are in field order, which is why the tests index a row by column number.
// Reading also commits rows added before, on which ExecuteRefusesOtherStatementsAndChangesNothing
// depends.
std::vector<std::vector<Value>> Rows(Database& db, const std::string& table) {
  std::vector<std::vector<Value>> rows;
  Recordset rs = db.OpenRecordset("SELECT * FROM [" + table + "]");
  for (; !rs.Eof(); rs.MoveNext()) {
    std::vector<Value> row;
    for (const Field& field : rs.Fields()) row.push_back(field.Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives each test its own folder, engine and workspace. The order of the members matters:
// workspace_ is initialised from engine_, and folder_, declared first, is destroyed last, after
// the objects that worked on its files.
class DatabaseWriteTest : public ::testing::Test {
 protected:
  Database Create(const std::string& name = "neu.mdb") {
    return workspace_.CreateDatabase(folder_.File(name), ";LANGID=0x0409;CP=1252;COUNTRY=0");
  }
  // Opens for writing, as CreatesEachFormatAndWritesItAgain checks with Updatable(). Close the
  // writing Database first, so that what is read comes from the file.
  Database Reopen(const std::string& name = "neu.mdb") { return workspace_.OpenDatabase(folder_.File(name)); }

  testing::ScratchFolder folder_;
  DBEngine engine_;
  Workspace workspace_ = engine_.CreateWorkspace("test", "Admin", "");
};

// The order is part of the tests: RowsOfEveryTypeWithLargeLongValuesReadBack takes its values by
// position, from Nr at 0 over Name at 10 to Kennung at 13. A new type belongs at the end, or those
// indexes shift. Decimal, Large Number and Date/Time Extended columns are tested elsewhere.
const std::vector<FieldDef> kEveryType = {
    {"Nr", DaoType::kLong, 0, kAutoIncrField}, {"Ja", DaoType::kBoolean},   {"Byte", DaoType::kByte},
    {"Int", DaoType::kInteger},                 {"Lang", DaoType::kLong},    {"Geld", DaoType::kCurrency},
    {"Einfach", DaoType::kSingle},              {"Doppelt", DaoType::kDouble}, {"Datum", DaoType::kDate},
    {"Bin", DaoType::kBinary, 16},              {"Name", DaoType::kText, 40}, {"Ole", DaoType::kLongBinary},
    {"Notiz", DaoType::kMemo},                  {"Kennung", DaoType::kGuid},
};

// The inner block closes and destroys the writing Database, so the checks after it see only what
// reached the file.
TEST_F(DatabaseWriteTest, TableWithEveryTypeAndIndexesReadsBack) {
  {
    Database db = Create();
    AppendTable(db, "Alles", kEveryType,
                {{"PrimaryKey", "Nr"}, {"NameDatum", "+Name;-Datum"}, {"Absteigend", "-Doppelt"}}, "PrimaryKey");
    // Built by hand because AppendTable sets neither a required field nor a unique index that is
    // not the primary key.
    TableDef second = db.CreateTableDef("Zweite");
    Field code = second.CreateField("Code", static_cast<int>(DaoType::kText), 10);
    code.SetRequired(true);
    second.Fields().Append(code);
    Index unique = second.CreateIndex("CodeEindeutig");
    unique.SetFields("Code");
    unique.SetUnique(true);
    second.Indexes().Append(unique);
    db.TableDefs().Append(second);
    EXPECT_TRUE(db.TableDefs().Contains("Zweite"));
    db.Close();
  }
  Database db = Reopen();
  const TableDef& table = db.TableDefs()["Alles"];
  ASSERT_EQ(table.Fields().Count(), static_cast<int>(kEveryType.size()));
  for (size_t k = 0; k < kEveryType.size(); ++k) {
    EXPECT_EQ(table.Fields()[static_cast<int>(k)].Name(), kEveryType[k].name);
    EXPECT_EQ(table.Fields()[static_cast<int>(k)].Type(), static_cast<int>(kEveryType[k].type));
  }
  EXPECT_EQ(table.Fields()["Name"].Size(), 40);
  // Tested as a bit, because the attributes of a Long column can hold other flags beside this one,
  // such as kFixedField.
  EXPECT_NE(table.Fields()["Nr"].Attributes() & kAutoIncrField, 0);
  EXPECT_TRUE(table.Indexes()["PrimaryKey"].Primary());
  EXPECT_EQ(table.Indexes()["NameDatum"].Fields(), "+Name;-Datum");
  EXPECT_EQ(table.Indexes()["Absteigend"].Fields(), "-Doppelt");
  const TableDef& second = db.TableDefs()["Zweite"];
  EXPECT_TRUE(second.Fields()["Code"].Required());
  EXPECT_TRUE(second.Indexes()["CodeEindeutig"].Unique());
  // An empty string means that mdbcheck had nothing to complain about; otherwise the test's output
  // shows the complaint.
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.mdb")), "");
}

TEST_F(DatabaseWriteTest, RowsOfEveryTypeWithLargeLongValuesReadBack) {
  // 2 << 20 is 2,097,152 characters, and the binary value below has 1,048,576 bytes. Neither fits
  // in one page, so both have to be spread over many pages and joined again in the right order.
  const std::string memo(2 << 20, 'm');
  const jet::Bytes ole = [] {
    jet::Bytes bytes(1 << 20);
    // The cast keeps the low eight bits: byte 36 is 252 and byte 37 is 259 - 256 = 3. As 7 is odd,
    // all 256 byte values occur before the pattern repeats.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7);
    return bytes;
  }();
  jet::Guid guid;
  guid.bytes[0] = 0x42;
  {
    Database db = Create();
    AppendTable(db, "Alles", kEveryType, {{"PrimaryKey", "Nr"}}, "PrimaryKey");
    Recordset rs = db.OpenRecordset("Alles");
    // Several values come in another type than their column has, so the conversion on assignment
    // is tested too: an Integer 200 goes into a Byte, the text "-1234" into an Integer, a date as
    // text into a Date. The Double 12.3456 becomes Currency, which counts ten-thousandths, and
    // reads back as 123456.
    AddRow(rs, {{"Ja", Value(DaoType::kBoolean, true)},
                {"Byte", Value(DaoType::kInteger, int16_t{200})},
                {"Int", Text("-1234")},
                {"Lang", Value(DaoType::kDouble, 2.5)},  // rounds to the even 2
                {"Geld", Value(DaoType::kDouble, 12.3456)},
                {"Einfach", Value(DaoType::kSingle, 1.5f)},
                {"Doppelt", Value(DaoType::kDouble, -0.125)},
                {"Datum", Text("2024-02-29 13:45:10")},
                {"Bin", Value(DaoType::kBinary, jet::Bytes{1, 2, 3})},
                {"Name", Text("Müller")},
                {"Ole", Value(DaoType::kLongBinary, ole)},
                {"Notiz", Text(memo)},
                {"Kennung", Value(DaoType::kGuid, guid)}});
    // The first row took number 1 from the counter. Here 10 is assigned by hand, and the counter
    // has to move past it: the next row gets 11, not 2.
    AddRow(rs, {{"Nr", Long(10)}, {"Name", Text("")}});
    AddRow(rs, {{"Name", Text("dritte")}});
    EXPECT_EQ(rs.EditMode(), kEditNone);
    db.Close();
  }
  Database db = Reopen();
  std::vector<std::vector<Value>> rows = Rows(db, "Alles");
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<Value>& first = rows[0];
  EXPECT_EQ(first[0], Long(1));
  EXPECT_EQ(first[1], Value(DaoType::kBoolean, true));
  EXPECT_EQ(first[2], Value(DaoType::kByte, uint8_t{200}));
  EXPECT_EQ(first[3], Value(DaoType::kInteger, int16_t{-1234}));
  EXPECT_EQ(first[4], Long(2));
  EXPECT_EQ(first[5], Value(DaoType::kCurrency, jet::Currency{123456}));
  EXPECT_EQ(first[6], Value(DaoType::kSingle, 1.5f));
  EXPECT_EQ(first[7], Value(DaoType::kDouble, -0.125));
  // Dates are days since 30 December 1899, with the time as a fraction: 45351 is 29 February 2024,
  // and 13:45:10 is 49510 of 86400 seconds. The fraction has no exact binary form, hence the
  // tolerance of 1e-9 days, less than a millisecond.
  EXPECT_NEAR(first[8].As<jet::DateTime>().days, 45351.0 + (13 * 3600 + 45 * 60 + 10) / 86400.0, 1e-9);
  EXPECT_EQ(first[9], Value(DaoType::kBinary, jet::Bytes{1, 2, 3}));
  EXPECT_EQ(first[10], Text("Müller"));
  EXPECT_EQ(first[11].As<jet::Bytes>(), ole);
  EXPECT_EQ(first[12].As<std::string>(), memo);
  EXPECT_EQ(first[13], Value(DaoType::kGuid, guid));
  EXPECT_EQ(rows[1][0], Long(10));
  EXPECT_EQ(rows[1][10], Text(""));
  EXPECT_EQ(rows[2][0], Long(11));  // the counter stays above an assigned number
  // For a Boolean that was not assigned, both Null and False are accepted.
  EXPECT_TRUE(rows[2][1].IsNull() || rows[2][1] == Value(DaoType::kBoolean, false));
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.mdb")), "");
}

// A refused row stays pending and stores nothing; the rows after it are stored.
TEST_F(DatabaseWriteTest, RefusedRowsAreNotStored) {
  Database db = Create();
  {
    TableDef table = db.CreateTableDef("Kunden");
    Field id = table.CreateField("Id", static_cast<int>(DaoType::kLong));
    Field name = table.CreateField("Name", static_cast<int>(DaoType::kText), 5);
    name.SetRequired(true);
    Field note = table.CreateField("Notiz", static_cast<int>(DaoType::kText), 20);
    // A default is an expression, so the quotes belong to it. The definition gives it back with
    // them, while a new row holds the plain text leer.
    note.SetDefaultValue("\"leer\"");
    Field when = table.CreateField("Wann", static_cast<int>(DaoType::kDate));
    Field small = table.CreateField("Klein", static_cast<int>(DaoType::kInteger));
    for (const Field& field : {id, name, note, when, small}) table.Fields().Append(field);
    // Primary is set without Unique; the duplicate Id among the cases below shows that the primary
    // key alone refuses it.
    Index primary = table.CreateIndex("PrimaryKey");
    primary.SetFields("Id");
    primary.SetPrimary(true);
    table.Indexes().Append(primary);
    db.TableDefs().Append(table);
  }
  EXPECT_EQ(db.TableDefs()["Kunden"].Fields()["Notiz"].DefaultValue(), "\"leer\"");
  Recordset rs = db.OpenRecordset("Kunden");
  // This row only shows the default and its replacement. CancelUpdate drops it, so it is not among
  // the two rows counted at the end.
  rs.AddNew();
  EXPECT_EQ(rs.Fields()["Notiz"].Value(), Text("leer"));  // the default until assigned
  rs.Fields()["Notiz"].SetValue(Text("neu"));
  EXPECT_EQ(rs.Fields()["Notiz"].Value(), Text("neu"));
  rs.CancelUpdate();
  AddRow(rs, {{"Id", Long(1)}, {"Name", Text("Anna")}});
  // The two numbers say at which step a row is refused. 0 at_assignment means that all values were
  // taken, and only then is Update tried; a case refused at assignment does not reach it, so its
  // at_update stays 0.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Value>> values;
    int at_assignment;
    int at_update;
  };
  // A duplicate key and a missing required value show only when the row is complete, so Update
  // reports them. What a single value reveals is refused at assignment: "Dorothea" has 8
  // characters for a field of 5, 40000 is above 32767, the limit of an Integer, 2023 has no 29
  // February, and day 2958466 is 1 January 10000, one past the last date. The empty string fails
  // because Notiz was not told to allow it.
  const std::vector<Case> cases = {
      {"doppelter Schlüssel", {{"Id", Long(1)}, {"Name", Text("Bert")}}, 0, 3022},
      {"Pflichtfeld leer", {{"Id", Long(2)}}, 0, 3314},
      {"leere Zeichenfolge", {{"Id", Long(3)}, {"Name", Text("Cleo")}, {"Notiz", Text("")}}, 3315, 0},
      {"Text zu lang", {{"Id", Long(4)}, {"Name", Text("Dorothea")}}, 3163, 0},
      {"Zahl zu groß", {{"Id", Long(5)}, {"Name", Text("Emil")}, {"Klein", Long(40000)}}, 3349, 0},
      {"Datum ungültig", {{"Id", Long(6)}, {"Name", Text("Fritz")}, {"Wann", Text("2023-02-29")}}, 3421, 0},
      {"Jahr 10000", {{"Id", Long(7)}, {"Name", Text("Gina")}, {"Wann", Value(DaoType::kDouble, 2958466.5)}}, 3349, 0},
      {"keine Zahl", {{"Id", Text("acht")}}, 3421, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs.AddNew();
    int refused = 0;
    for (const auto& [name, value] : c.values) {
      refused = FailureNumber([&] { rs.Fields()[name].SetValue(value); });
      // Stops at the first refusal, as a later accepted value would overwrite the number with 0.
      if (refused != 0) break;
    }
    EXPECT_EQ(refused, c.at_assignment);
    if (refused == 0) {
      EXPECT_EQ(FailureNumber([&] { rs.Update(); }), c.at_update);
    }
    // A refusal at either step leaves the new row pending. It has to be cancelled before the next
    // case begins.
    EXPECT_EQ(rs.EditMode(), kEditAdd);
    rs.CancelUpdate();
    EXPECT_EQ(rs.EditMode(), kEditNone);
  }
  // The recordset must still be usable after all the refusals. Once this row is stored nothing is
  // pending, so a further Update or an assignment is refused.
  AddRow(rs, {{"Id", Long(9)}, {"Name", Text("Ida")}});
  EXPECT_EQ(FailureNumber([&] { rs.Update(); }), jet::kJetNoAddOrEdit);
  EXPECT_EQ(FailureNumber([&] { rs.Fields()["Id"].SetValue(Long(1)); }), jet::kJetNoAddOrEdit);
  std::vector<std::vector<Value>> rows = Rows(db, "Kunden");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], Text("Anna"));
  EXPECT_EQ(rows[0][2], Text("leer"));
  EXPECT_EQ(rows[1][1], Text("Ida"));
  // Closing comes first, so that mdbcheck reads a finished file.
  db.Close();
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.mdb")), "");
}

// A refused row is named by the values it was given: an auto-number the
// table would have issued shows as Null.
TEST_F(DatabaseWriteTest, RefusedRowIsNamedByItsGivenValues) {
  Database db = Create();
  AppendTable(db, "Posten", {{"Nr", DaoType::kLong, 0, kAutoIncrField}, {"Code", DaoType::kText, 10}},
              {{"PrimaryKey", "Code"}}, "PrimaryKey");
  Recordset rs = db.OpenRecordset("Posten");
  AddRow(rs, {{"Code", Text("A")}});
  rs.AddNew();
  rs.Fields()["Code"].SetValue(Text("A"));
  try {
    rs.Update();
    // Reached only if Update accepts the second "A"; without it the test would pass over a stored
    // duplicate in silence.
    ADD_FAILURE() << "duplicate key stored";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Number(), 3022);
    EXPECT_NE(failure.Text().find("Datensatz: Nr=Null; Code='A'"), std::string::npos) << failure.Text();
  }
  EXPECT_EQ(rs.Fields()["Code"].Value(), Text("A"));  // still the pending row
  rs.CancelUpdate();
  AddRow(rs, {{"Code", Text("B")}});
  std::vector<std::vector<Value>> rows = Rows(db, "Posten");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], Long(2));  // the refused row's number is issued again
}

// The failure of a refused row holds every value whole, on one line, so that
// the row can be entered again from ERROR.TXT.
TEST_F(DatabaseWriteTest, RefusedRowIsNamedWithEveryValueWhole) {
  Database db = Create();
  AppendTable(db, "Alles",
              {{"Nr", DaoType::kLong}, {"Notiz", DaoType::kMemo}, {"Bild", DaoType::kBinary, 16},
               {"Datum", DaoType::kDate}, {"Betrag", DaoType::kDecimal}, {"Zeilen", DaoType::kText, 100},
               {"Doppelt", DaoType::kDouble}, {"Geld", DaoType::kCurrency}, {"Ja", DaoType::kBoolean}},
              {{"PrimaryKey", "Nr"}}, "PrimaryKey");
  // Each piece names the offset at which it starts, "Notiz 0; " and then "Notiz 9; ", so a gap or
  // a shift in the reported text can be located. The loop may overshoot, and resize cuts the text
  // to exactly 3000 characters.
  std::string memo;
  while (memo.size() < 3000) memo += "Notiz " + std::to_string(memo.size()) + "; ";
  memo.resize(3000);
  // True is the minus sign, 18 the precision and 0 the scale. The last two words are the high and
  // low half of the magnitude: 0x0DE0B6B3A763FFFF is 10^18 - 1, eighteen nines, which a Double
  // could not hold exactly.
  jet::Decimal amount{true, 18, 0, {0, 0, 0x0DE0B6B3, 0xA763FFFF}};  // -999999999999999999
  Recordset rs = db.OpenRecordset("Alles");
  // Takes the key 1, so that the full row below is refused as a duplicate only at Update, when all
  // its values are known.
  AddRow(rs, {{"Nr", Long(1)}});
  rs.AddNew();
  // The values are ones that careless formatting would spoil: line breaks, a tab and a backslash
  // inside text, a zero byte in binary data, a Double that needs 17 digits, and a Currency of
  // 123456789012345678 ten-thousandths, which is 12345678901234.5678.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, Value>>{{"Nr", Long(1)},
                                                  {"Notiz", Text(memo)},
                                                  {"Bild", Value(DaoType::kBinary, jet::Bytes{0x0A, 0x1B, 0x00, 0xFF})},
                                                  {"Datum", Text("2024-02-29 13:45:10")},
                                                  {"Betrag", Value(DaoType::kDecimal, amount)},
                                                  {"Zeilen", Text("erste\r\nzweite\tdritte \\ Ende")},
                                                  {"Doppelt", Value(DaoType::kDouble, 0.1 + 0.2)},
                                                  {"Geld", Value(DaoType::kCurrency, jet::Currency{123456789012345678})},
                                                  {"Ja", Value(DaoType::kBoolean, true)}})
    rs.Fields()[name].SetValue(value);
  const std::optional<Failure> refused = Suppressed([&] { rs.Update(); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Number(), 3022);
  const std::string text = refused->Text();
  EXPECT_EQ(text.rfind("Tabelle 'Alles': ", 0), 0u) << text;
  // The expected form of each type: text in single quotes with control characters and the
  // backslash written as escapes, binary as hexadecimal digits after 0x, numbers with all their
  // digits. The doubled backslashes here stand for single ones in the message, except at the
  // backslash of the value, which the message itself doubles.
  const std::string row = "Nr=1; Notiz='" + memo + "'; Bild=0x0A1B00FF; Datum=2024-02-29 13:45:10; " +
                          "Betrag=-999999999999999999; Zeilen='erste\\r\\nzweite\\tdritte \\\\ Ende'; " +
                          "Doppelt=0.30000000000000004; Geld=12345678901234.5678; Ja=True";
  // The row has to be the end of the message; a text cut short or followed by anything else fails.
  EXPECT_TRUE(text.ends_with(" Datensatz: " + row)) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

// The password given at creation protects the file from the start: the new
// database itself reads and writes through it, and every later open needs it.
// A Jet 4 file keeps it in its header, an ACE file is encrypted with it.
TEST_F(DatabaseWriteTest, DatabaseCreatedWithAPasswordOpensOnlyWithIt) {
  // The Ä takes the password beyond ASCII, so its encoding has to agree between creating and
  // opening.
  const std::string password = "Kennwort-Ä1";
  for (int options : {dbVersion40, dbVersion120, dbVersion140}) {
    SCOPED_TRACE(options);
    const std::string path = folder_.File(options == dbVersion40 ? "geschuetzt.mdb" : "geschuetzt.accdb");
    // Both ACE formats use the same name, and creating a database over an existing file is
    // refused, so the file of the round before has to go.
    std::filesystem::remove(path);
    {
      Database db = workspace_.CreateDatabase(path, "", options, password);
      EXPECT_TRUE(db.Updatable());
      AppendTable(db, "Kunden", {{"Name", DaoType::kText, 20}}, {});
      Recordset rs = db.OpenRecordset("Kunden");
      AddRow(rs, {{"Name", Text("Anna")}});
      EXPECT_EQ(Rows(db, "Kunden").size(), 1u);
      db.Close();
    }
    // No password, one that differs only in letter case, and one that lacks the last character.
    for (const std::string& wrong : {std::string(), std::string("kennwort-ä1"), std::string("Kennwort-Ä")}) {
      SCOPED_TRACE(wrong);
      EXPECT_EQ(FailureNumber([&] { workspace_.OpenDatabase(path, true, wrong); }), 3031);
    }
    {
      Database db = workspace_.OpenDatabase(path, false, password);
      Recordset rs = db.OpenRecordset("Kunden");
      AddRow(rs, {{"Name", Text("Bert")}});
      db.Close();
    }
    Database db = workspace_.OpenDatabase(path, true, password);
    std::vector<std::vector<Value>> rows = Rows(db, "Kunden");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], Text("Bert"));
    // Opened below the object model to see how the password is kept. The Jet 4 header has a
    // password and no database key; in the ACE files it is the other way round.
    const jet::DatabaseHeader header = jet::DatabaseFile::Open(path, password)->header();
    EXPECT_EQ(header.HasPassword(), options == dbVersion40);
    EXPECT_EQ(header.database_key != 0, options != dbVersion40);
    if (options == dbVersion40) EXPECT_EQ(MdbcheckComplaint(path), "");
  }
  // A password of 21 characters makes the creation fail; it is not shortened to one that fits.
  EXPECT_EQ(FailureNumber([&] { workspace_.CreateDatabase(folder_.File("lang.mdb"), "", std::string(21, 'k')); }), 3001);
}

// One parent table, Eltern, with the rows 1 to 3, and two child tables without rows. Deleting a
// parent takes its rows in Kinder with it, while rows in Notizen block the deletion. db_ is filled
// in SetUp and, as a member of the derived class, is destroyed before the workspace and the folder
// of the base.
class RelatedTablesTest : public DatabaseWriteTest {
 protected:
  void SetUp() override {
    db_.emplace(Create());
    AppendTable(*db_, "Eltern", {{"Id", DaoType::kLong}, {"Name", DaoType::kText, 20}}, {{"PrimaryKey", "Id"}},
                "PrimaryKey");
    for (const char* child : {"Kinder", "Notizen"}) {
      AppendTable(*db_, child, {{"Nr", DaoType::kLong, 0, kAutoIncrField}, {"ElternId", DaoType::kLong}}, {});
    }
    Recordset parents = db_->OpenRecordset("Eltern");
    for (int32_t id : {1, 2, 3}) AddRow(parents, {{"Id", Long(id)}, {"Name", Text("E" + std::to_string(id))}});
    Relate("ElternKinder", "Kinder", kRelationDeleteCascade);
    Relate("ElternNotizen", "Notizen", 0);
  }

  // Relates Eltern.Id to the ElternId of the child table. The field is created under the parent's
  // column name and has to be in the collection before it can be looked up to get its foreign
  // name. Only the last Append stores the relation, so everything must be set by then.
  void Relate(const std::string& name, const std::string& child, int32_t attributes) {
    Relation relation = db_->CreateRelation(name, "Eltern", child, attributes);
    relation.Fields().Append(relation.CreateField("Id"));
    relation.Fields()["Id"].SetForeignName("ElternId");
    db_->Relations().Append(relation);
  }

  std::optional<Database> db_;
};

TEST_F(RelatedTablesTest, EnforcedRelationsRefuseOrphansAndCascadeDeletes) {
  Database& db = *db_;
  ASSERT_TRUE(db.Relations().Contains("ElternKinder"));
  EXPECT_EQ(db.Relations()["ElternKinder"].Fields()[0].ForeignName(), "ElternId");
  Recordset kinder = db.OpenRecordset("Kinder");
  // Parent 1 gets two children and parent 2 one, so the cascade below can be told from a deletion
  // of all children.
  for (int32_t parent : {1, 1, 2}) AddRow(kinder, {{"ElternId", Long(parent)}});
  kinder.AddNew();
  // There is no parent 7. The assignment is accepted, and the relation is checked when the row is
  // stored.
  kinder.Fields()["ElternId"].SetValue(Long(7));
  EXPECT_EQ(FailureNumber([&] { kinder.Update(); }), 3201);
  kinder.CancelUpdate();
  Recordset notizen = db.OpenRecordset("Notizen");
  AddRow(notizen, {{"ElternId", Long(2)}});

  db.Execute("DELETE FROM Eltern WHERE Id=1");
  EXPECT_EQ(Rows(db, "Eltern").size(), 2u);
  EXPECT_EQ(Rows(db, "Kinder").size(), 1u);  // both children of 1 went with it
  // Parent 2 has a child in each table. The cascade of ElternKinder does not help, because the row
  // in Notizen blocks the deletion, and the parent stays.
  EXPECT_EQ(FailureNumber([&] { db.Execute("DELETE FROM [Eltern] WHERE [Id]=2"); }), 3200);
  EXPECT_EQ(Rows(db, "Eltern").size(), 2u);
  // A table that takes part in a relation cannot be dropped. After the relation is deleted below,
  // the same statement succeeds.
  EXPECT_EQ(FailureNumber([&] { db.Execute("DROP TABLE [Notizen]"); }), 3303);

  db.Relations().Delete("ElternNotizen");
  EXPECT_FALSE(db.Relations().Contains("ElternNotizen"));
  db.Execute("DROP TABLE [Notizen]");
  EXPECT_FALSE(db.TableDefs().Contains("Notizen"));
  // Only the cascading relation is left, so parents 2 and 3 can go, and the last row of Kinder
  // goes with them.
  db.Execute("DELETE * FROM [Eltern]");
  EXPECT_EQ(Rows(db, "Eltern").size(), 0u);
  EXPECT_EQ(Rows(db, "Kinder").size(), 0u);
  db.Close();
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.mdb")), "");
  Database again = Reopen();
  EXPECT_EQ(again.Relations().Count(), 1);
  EXPECT_FALSE(again.TableDefs().Contains("Notizen"));
}

// An index marked foreign shows that the table is on the child side of a relation; appending the
// relation creates it, not the test.
bool HasForeignIndex(const TableDef& table) {
  return std::ranges::any_of(table.Indexes(), [](const Index& index) { return index.Foreign(); });
}

// Collections held across changes show each change when next used: a table
// appended, the foreign-key index a relation gives its table and takes with
// it, the row count of a table whose rows a later change committed; a table
// no change touched reads as before.
TEST_F(RelatedTablesTest, CollectionsHeldAcrossChangesShowEachChange) {
  Database& db = *db_;
  // Both collections are taken once, as references, and not fetched again. Asking db anew before
  // each check would defeat the purpose of the test.
  const Collection<TableDef>& tables = db.TableDefs();
  const Collection<Relation>& relations = db.Relations();
  const int count = tables.Count();
  std::vector<std::string> kinder;
  for (const Field& field : tables["Kinder"].Fields()) kinder.push_back(field.Name());

  AppendTable(db, "Mehr", {{"ElternId", DaoType::kLong}}, {});
  EXPECT_EQ(tables.Count(), count + 1);
  ASSERT_TRUE(tables.Contains("Mehr"));
  EXPECT_FALSE(HasForeignIndex(tables["Mehr"]));
  Relate("ElternMehr", "Mehr", 0);
  EXPECT_TRUE(relations.Contains("ElternMehr"));
  EXPECT_TRUE(HasForeignIndex(tables["Mehr"]));

  Recordset mehr = db.OpenRecordset("Mehr");
  for (int32_t parent : {1, 2}) AddRow(mehr, {{"ElternId", Long(parent)}});
  // The two rows of Mehr were added through a recordset; appending another table commits them.
  // Only then does the stored row count of the definition have to be 2, while Eltern keeps the 3
  // rows from SetUp.
  AppendTable(db, "Letzte", {{"Nr", DaoType::kLong}}, {});
  EXPECT_EQ(tables["Mehr"].Definition().stored_row_count, 2u);
  EXPECT_EQ(tables["Eltern"].Definition().stored_row_count, 3u);

  db.Relations().Delete("ElternMehr");
  EXPECT_FALSE(relations.Contains("ElternMehr"));
  EXPECT_FALSE(HasForeignIndex(tables["Mehr"]));
  std::vector<std::string> kinder_now;
  for (const Field& field : tables["Kinder"].Fields()) kinder_now.push_back(field.Name());
  EXPECT_EQ(kinder_now, kinder);
  // Kinder has a relation of its own, so deleting ElternMehr must leave its foreign index in
  // place.
  EXPECT_TRUE(HasForeignIndex(tables["Kinder"]));
  EXPECT_EQ(tables.Count(), count + 2);
}

TEST_F(DatabaseWriteTest, ExecuteRefusesOtherStatementsAndChangesNothing) {
  Database db = Create();
  AppendTable(db, "T", {{"Id", DaoType::kLong}, {"Name", DaoType::kText, 10}}, {});
  Recordset rs = db.OpenRecordset("T");
  AddRow(rs, {{"Id", Long(1)}, {"Name", Text("a")}});
  ASSERT_EQ(Rows(db, "T").size(), 1u);  // reading commits the added row
  // Taken after the read above has committed the row. If the row were still pending, closing the
  // database would write it, and the comparison at the end would fail without any statement being
  // at fault.
  const std::string before = [&] {
    std::ifstream in(folder_.File("neu.mdb"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // DELETE takes a condition only as a column equal to a number: ">" and a quoted text are syntax
  // errors, a number against a text column is a type mismatch, and an unknown column counts as a
  // missing parameter. Anything after the table name, be it a stray bracket, an alias or a second
  // statement, is refused as a whole. An unknown table has one number for DROP and another for
  // DELETE.
  const std::vector<std::pair<std::string, int>> cases = {
      {"UPDATE T SET Id=2", jet::kJetInvalidSql},
      {"DELETE FROM T WHERE Id>0", jet::kJetSyntaxInExpression},
      {"DELETE FROM T WHERE Name='a'", jet::kJetSyntaxInExpression},
      {"DELETE FROM T WHERE Name=1", jet::kJetCriteriaTypeMismatch},
      {"DELETE FROM T WHERE Fehlt=1", jet::kJetTooFewParameters},
      {"DELETE * FROM [T]]", jet::kJetSyntaxInFrom},
      {"DELETE * FROM [T]; DROP TABLE [T]", jet::kJetSyntaxInFrom},
      {"DELETE * FROM [T] x", jet::kJetSyntaxInFrom},
      {"DROP TABLE [T]x]", jet::kJetSyntaxInFrom},
      {"DROP TABLE [Fehlt]", jet::kJetTableDoesNotExist},
      {"DELETE * FROM Fehlt", jet::kJetInputTableNotFound},
      {"CREATE TABLE X (A LONG)", jet::kJetInvalidSql},
  };
  for (const auto& [sql, number] : cases) EXPECT_EQ(FailureNumber([&] { db.Execute(sql); }), number) << sql;
  db.Close();
  std::ifstream in(folder_.File("neu.mdb"), std::ios::binary);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both binary files on a mismatch.
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == before);
}

TEST_F(DatabaseWriteTest, UnattachedAndStoredObjects) {
  Database db = Create();
  TableDef table = db.CreateTableDef("T");
  table.Fields().Append(table.CreateField("A", static_cast<int>(DaoType::kLong)));
  // Field names ignore letter case, so "a" collides with "A" although the table is not stored yet.
  EXPECT_EQ(FailureNumber([&] { table.Fields().Append(table.CreateField("a", static_cast<int>(DaoType::kText))); }),
            jet::kJetFieldDefinedTwice);
  Index index = table.CreateIndex("I");
  index.SetFields("A");
  table.Indexes().Append(index);
  EXPECT_EQ(FailureNumber([&] { table.Indexes().Append(table.CreateIndex("I")); }), jet::kJetIndexExists);
  db.TableDefs().Append(table);

  TableDef again = db.CreateTableDef("t");
  again.Fields().Append(again.CreateField("B", static_cast<int>(DaoType::kLong)));
  // The same holds for table names: "t" is refused beside the stored "T".
  EXPECT_EQ(FailureNumber([&] { db.TableDefs().Append(again); }), 3010);
  TableDef bad = db.CreateTableDef("Schlecht");
  // An unknown type number is accepted while the table is unattached. It is refused when the table
  // is appended, and the database must not list the table afterwards.
  bad.Fields().Append(bad.CreateField("B", 99));
  EXPECT_EQ(FailureNumber([&] { db.TableDefs().Append(bad); }), 3259);
  EXPECT_FALSE(db.TableDefs().Contains("Schlecht"));

  // The collection hands out stored tables as const; the cast makes it possible to call the
  // changing methods and to see that they refuse by themselves.
  TableDef& stored = const_cast<TableDef&>(db.TableDefs()["T"]);
  EXPECT_EQ(FailureNumber([&] { stored.Fields().Append(stored.CreateField("C", 4)); }), jet::kJetInvalidOperation);
  EXPECT_EQ(FailureNumber([&] { stored.Fields()["A"].SetSize(8); }), jet::kJetInvalidOperation);
  EXPECT_EQ(FailureNumber([&] { stored.Fields()["A"].SetValue(Long(1)); }), jet::kJetInvalidOperation);
  EXPECT_EQ(FailureNumber([&] { db.TableDefs().Delete("Fehlt"); }), jet::kJetItemNotFound);
  db.TableDefs().Delete("T");
  EXPECT_FALSE(db.TableDefs().Contains("T"));
  db.Close();
  // The file of this test still exists. Creating it again is refused, and the check after it shows
  // that the existing file is still a sound database.
  EXPECT_EQ(FailureNumber([&] { Create(); }), 3204);
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.mdb")), "");
}

TEST_F(DatabaseWriteTest, ReadOnlyDatabaseRefusesChanges) {
  Create().Close();
  Database db = workspace_.OpenDatabase(folder_.File("neu.mdb"), true);
  // Building a table works without write access, since nothing reaches the file before it is
  // appended.
  TableDef table = db.CreateTableDef("T");
  table.Fields().Append(table.CreateField("A", static_cast<int>(DaoType::kLong)));
  EXPECT_EQ(FailureNumber([&] { db.TableDefs().Append(table); }), jet::kJetReadOnly);
}

TEST_F(DatabaseWriteTest, WorkgroupFileMustBeADatabaseWhenItExists) {
  // A path to a missing file is accepted without a failure, and the default user stays Admin.
  engine_.SetSystemDB(folder_.File("fehlt.mdw"));
  EXPECT_EQ(engine_.DefaultUser(), "Admin");
  // A file that exists but holds no database is refused with 3028. An ordinary new database, as
  // made below, is enough to be accepted.
  std::ofstream(folder_.File("kaputt.mdw")) << "keine Datenbank";
  EXPECT_EQ(FailureNumber([&] { engine_.SetSystemDB(folder_.File("kaputt.mdw")); }), 3028);
  Create("system.mdw").Close();
  engine_.SetSystemDB(folder_.File("system.mdw"));
  engine_.SetDefaultUser("Pflege");
  EXPECT_EQ(engine_.SystemDB(), folder_.File("system.mdw"));
  EXPECT_EQ(engine_.DefaultUser(), "Pflege");
}

// Every format a new database can have: the file says its version and sort
// order, opens for writing again and takes tables with text keys and rows
// (Large Number and Date/Time Extended where the format has them).
TEST_F(DatabaseWriteTest, CreatesEachFormatAndWritesItAgain) {
  // options are passed to CreateDatabase; version and sort_version are what the database and the
  // file header must then report. extra lists the columns that only the newer formats take.
  struct Case {
    int options;
    const char* version;
    uint8_t sort_version;
    std::vector<FieldDef> extra;
  };
  // A format can be combined with the sort flag. dbVersion140 alone gives sort version 1, with
  // dbSortGeneralLegacy it gives 0, and options of 0 create the same version as dbVersion40.
  const std::vector<Case> cases = {
      {0, "4.0", 0, {}},
      {dbVersion40, "4.0", 0, {}},
      {dbVersion120, "12.0", 0, {}},
      {dbVersion140, "14.0", 1, {}},
      {dbVersion140 | dbSortGeneralLegacy, "14.0", 0, {}},
      {dbVersion160, "16.0", 1, {{"Gross", DaoType::kBigInt}}},
      {dbVersion170 | dbSortGeneralLegacy, "17.0", 0,
       {{"Gross", DaoType::kBigInt}, {"Genau", DaoType::kDateTimeExtended}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The options in the name keep the files of the cases apart. The ending is .accdb even for Jet
    // 4, so the format must follow from the options and not from the name.
    const std::string name = "neu" + std::to_string(c.options) + ".accdb";
    std::vector<FieldDef> fields = {{"Nr", DaoType::kLong, 0, kAutoIncrField}, {"Name", DaoType::kText, 40}};
    fields.insert(fields.end(), c.extra.begin(), c.extra.end());
    {
      Database db = workspace_.CreateDatabase(folder_.File(name), ";LANGID=0x0409;CP=1252;COUNTRY=0", c.options);
      EXPECT_EQ(db.Version(), c.version);
      EXPECT_TRUE(db.Updatable());
      AppendTable(db, "Kunden", fields, {{"PrimaryKey", "Nr"}, {"NachName", "Name"}}, "PrimaryKey");
      db.Close();
    }
    {
      Database db = Reopen(name);
      EXPECT_TRUE(db.Updatable());
      Recordset rs = db.OpenRecordset("Kunden");
      // The names mix upper and lower case and accented letters, and NachName indexes them, so
      // text keys are built in the sort order of the format. The rows are added after reopening,
      // which shows that the stored definition is enough for that.
      for (const char* text : {"Zoë", "anna", "Émile"}) AddRow(rs, {{"Name", Text(text)}});
      db.Close();
    }
    const auto file = jet::DatabaseFile::Open(folder_.File(name), "");
    EXPECT_EQ(file->header().sort_version, c.sort_version);
    Database db = Reopen(name);
    EXPECT_EQ(db.Version(), c.version);
    EXPECT_EQ(Rows(db, "Kunden").size(), 3u);
    EXPECT_EQ(db.TableDefs()["Kunden"].Fields().Count(), static_cast<int>(fields.size()));
    EXPECT_EQ(MdbcheckComplaint(folder_.File(name)), "");
  }
}

// A calculated field (Field2.Expression) of an Access 2010 file: its type
// is its result type, its expression and ResultType property come back, and
// a row keeps the result given for it (no expression is evaluated). Files of
// Jet 4 and Access 2007 refuse it.
TEST_F(DatabaseWriteTest, CalculatedFieldsKeepExpressionResultTypeAndResults) {
  const std::string locale = ";LANGID=0x0409;CP=1252;COUNTRY=0";
  // The older formats accept the expression on the unattached field. The refusal comes when the
  // table is appended, and the table must not be listed afterwards.
  for (int options : {dbVersion40, dbVersion120}) {
    const std::string name = "alt" + std::to_string(options) + ".accdb";
    Database db = workspace_.CreateDatabase(folder_.File(name), locale, options);
    TableDef table = db.CreateTableDef("Alt");
    Field field = table.CreateField("Wert", static_cast<int>(DaoType::kLong));
    field.SetExpression("1+1");
    table.Fields().Append(field);
    EXPECT_EQ(FailureNumber([&] { db.TableDefs().Append(table); }), jet::kJetInvalidFieldType) << options;
    EXPECT_FALSE(db.TableDefs().Contains("Alt"));
  }
  {
    Database db = workspace_.CreateDatabase(folder_.File("neu.accdb"), locale, dbVersion140);
    TableDef table = db.CreateTableDef("Personen");
    // Name has an empty expression, which leaves it an ordinary field, and the other two are
    // calculated from it. The size 40 is passed for the Long as well, but is checked only for
    // text.
    for (const auto& [name, type, expression] :
         {std::tuple{"Name", DaoType::kText, ""}, std::tuple{"Gruß", DaoType::kText, "\"Hallo \" & [Name]"},
          std::tuple{"Länge", DaoType::kLong, "Len([Name])"}}) {
      Field field = table.CreateField(name, static_cast<int>(type), 40);
      field.SetExpression(expression);
      table.Fields().Append(field);
    }
    db.TableDefs().Append(table);
    Recordset rs = db.OpenRecordset("Personen");
    // The results are handed in like any other values, 4 being the length of "Anna".
    AddRow(rs, {{"Name", Text("Anna")}, {"Gruß", Text("Hallo Anna")}, {"Länge", Long(4)}});
    db.Close();
  }
  Database db = workspace_.OpenDatabase(folder_.File("neu.accdb"));
  const TableDef& table = db.TableDefs()["Personen"];
  EXPECT_EQ(table.Fields()["Name"].Expression(), "");
  EXPECT_EQ(table.Fields()["Gruß"].Expression(), "\"Hallo \" & [Name]");
  EXPECT_EQ(table.Fields()["Gruß"].Type(), static_cast<int>(DaoType::kText));
  EXPECT_EQ(table.Fields()["Gruß"].Size(), 40);
  EXPECT_EQ(table.Fields()["Länge"].Expression(), "Len([Name])");
  EXPECT_EQ(table.Fields()["Länge"].Type(), static_cast<int>(DaoType::kLong));
  // The property holds the file format's own type code as a Byte, while Type() above returns the
  // DAO type.
  EXPECT_EQ(table.Fields()["Länge"].Properties()["ResultType"].Value(), Value(DaoType::kByte, uint8_t{jet::kJetLong}));
  EXPECT_EQ(Rows(db, "Personen"), (std::vector<std::vector<Value>>{{Text("Anna"), Text("Hallo Anna"), Long(4)}}));
  EXPECT_EQ(MdbcheckComplaint(folder_.File("neu.accdb")), "");
}

// No General order in an Access 2007 file, no options that name no format.
TEST_F(DatabaseWriteTest, RefusesFormatsItCannotWrite) {
  const std::string locale = ";LANGID=0x0409;CP=1252;COUNTRY=0";
  // 512 names no format. In both cases the options are checked before anything is created, so no
  // file may be left behind.
  EXPECT_EQ(FailureNumber([&] { workspace_.CreateDatabase(folder_.File("b.accdb"), locale, 512); }),
            jet::kJetInvalidArgument);
  EXPECT_EQ(FailureNumber([&] {
              workspace_.CreateDatabase(folder_.File("c.mdb"), locale, dbVersion40 | dbSortGeneralLegacy);
            }),
            jet::kJetInvalidArgument);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("b.accdb")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("c.mdb")));
}

// An encrypted ACE file Access made, in either scheme, is written with its
// password: a new row reads back, and the file stays encrypted (the row's
// text is nowhere in clear). An unencrypted one is written too. (The tika
// file's tables sort in an order whose text keys are not built: its row
// goes into a table without a text index.)
TEST_F(DatabaseWriteTest, EncryptedAceFilesAreWrittenWithTheirPassword) {
  // An empty password marks the file that is not encrypted. The last value of row is the one
  // looked for afterwards, so where there are several, the telling one goes last.
  struct Case {
    const char* file;
    const char* password;
    const char* table;
    std::vector<std::pair<std::string, Value>> row;
  };
  const Value text = Text("Zeile im Klartext");
  const Value date(DaoType::kDate, jet::DateTime{45000.5});
  for (const Case& c : {Case{"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika", "Table2",
                             {{"LongDateTime", date}}},
                        Case{"accdb-more/agile_encrypted_ucanaccess_password_protected.accdb", "alligator3", "t_demo",
                             {{"id", Long(2)}, {"txt", text}}},
                        Case{"accdb-more/jackcess_test_v2010.accdb", "", "Table1", {{"A", text}}}}) {
    SCOPED_TRACE(c.file);
    // The three files share this name one after the other. Each round's Database ends with the
    // loop body, so the next copy can replace the file.
    const std::string copy = folder_.File("kopie.accdb");
    std::filesystem::copy_file(jet::testing::CorpusFile(c.file), copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // Counted before the insert, as the files already hold different numbers of rows.
    size_t before = 0;
    {
      Database db = workspace_.OpenDatabase(copy, false, c.password);
      EXPECT_TRUE(db.Updatable());
      before = Rows(db, c.table).size();
      Recordset rs = db.OpenRecordset(c.table);
      AddRow(rs, c.row);
      db.Close();
    }
    Database db = workspace_.OpenDatabase(copy, true, c.password);
    const std::vector<std::vector<Value>> rows = Rows(db, c.table);
    ASSERT_EQ(rows.size(), before + 1);
    const std::vector<Value>& last = rows.back();
    // The new row is the last one, but its table has columns the case does not name, so the value
    // may stand at any position.
    EXPECT_NE(std::find(last.begin(), last.end(), c.row.back().second), last.end());
    const bool encrypted = *c.password != '\0';
    if (encrypted) EXPECT_EQ(FailureNumber([&] { workspace_.OpenDatabase(copy, false, "falsch"); }), 3031);
    // The case with a date has no text to search for in the file.
    if (c.row.back().second != text) continue;
    std::ifstream in(copy, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Text can be stored with two bytes a character or compressed to one, so both forms are
    // searched. The length 10 is needed because the literal contains zero bytes and would
    // otherwise end after the Z. The result must equal encrypted: the unencrypted file has to
    // contain the text, which proves that the search would find it.
    EXPECT_EQ(bytes.find(std::string("Z\0e\0i\0l\0e\0", 10)) == std::string::npos &&
                  bytes.find("Zeile im Klartext") == std::string::npos,
              encrypted);
  }
}

}  // namespace
}  // namespace tabfix::dao
