/*
 * Runs CopyTableData on small source and target databases and compares what arrives in the target
 * and what the error journal says. A test typically builds the table on both sides, fills the
 * source, copies, then reads rows and journal lines back. A row the target refuses is expected to
 * cost only itself and to leave one journal line, while the copy goes on. The last tests use ACE
 * files with complex fields, one of them damaged byte by byte at computed places, so they depend
 * on the page layout.
 */
#include "engine/transfer/copy_table_data.h"

#include <algorithm>

#include "dbengine/longvalue/attachment_data.h"
#include "dbengine/writer/database_writer.h"
#include "engine/transfer/copy_table_def.h"
#include "engine/transfer/tests/transfer_fixture.h"

namespace tabfix::testing {
namespace {

using CopyTableDataTest = TransferTest;

// The order is that of text, not of numbers: "41|..." comes before "5|...", and expected lists
// have to be written that way. It frees a check from the order in which the recordset hands out
// the rows.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The beats are 50 rows apart and each adds one byte to the heartbeat file, so 120 rows leave a
// length of 3; a fourth beat would need row 151.
TEST_F(CopyTableDataTest, HeartbeatBeforeRows1And51And101) {
  MakeTable(*source_, "T", {{"Nr", 4}});
  MakeTable(*target_, "T", {{"Nr", 4}});
  for (int i = 1; i <= 120; ++i) AddRow(*source_, "T", {{"Nr", Long(i)}});
  AddRow(*target_, "T", {{"Nr", Long(999)}});  // emptied first
  CopyTableData(*run_, "T");
  EXPECT_EQ(Heartbeats(), 3u);
  // 121 rows here would mean that row 999, put into the target beforehand, had survived the copy.
  EXPECT_EQ(Rows(*target_, "T").size(), 120u);
  EXPECT_TRUE(JournalLines().empty());
}

TEST_F(CopyTableDataTest, NullAndEmptyTextOnlyWhereZeroLengthIsAllowed) {
  // Frei and Streng have the same default and differ only in allowZeroLength. Where it is set,
  // Null and "" arrive unchanged; where it is not, both give way to the default, and only real
  // text such as 'b' is taken over.
  const std::vector<FieldSpec> fields = {
      {"Nr", 4}, {"Frei", 10, 20, true, false, "\"vorgabe\""}, {"Streng", 10, 20, false, false, "\"vorgabe\""}};
  // The source allows zero length in both fields, otherwise the "" of row 2 could not be stored in
  // Streng in the first place.
  MakeTable(*source_, "T", {{"Nr", 4}, {"Frei", 10, 20, true}, {"Streng", 10, 20, true}});
  MakeTable(*target_, "T", fields);
  AddRow(*source_, "T", {{"Nr", Long(1)}, {"Frei", NullText()}, {"Streng", NullText()}});
  AddRow(*source_, "T", {{"Nr", Long(2)}, {"Frei", Text("")}, {"Streng", Text("")}});
  AddRow(*source_, "T", {{"Nr", Long(3)}, {"Frei", Text("a")}, {"Streng", Text("b")}});
  CopyTableData(*run_, "T");
  EXPECT_EQ(Sorted(Rows(*target_, "T")),
            (std::vector<std::string>{"1|NULL|'vorgabe'", "2|''|'vorgabe'", "3|'a'|'b'"}));
}

// A decimal field keeps its digits through the copy of definition and rows.
TEST_F(CopyTableDataTest, DecimalFieldsKeepTheirFractions) {
  // Built by hand because a FieldSpec has no place for precision and scale.
  dao::TableDef def = source_->CreateTableDef("Preise");
  dao::Field price = def.CreateField("Preis", static_cast<int>(jet::DaoType::kDecimal));
  price.SetPrecision(10, 2);
  def.Fields().Append(price);
  source_->TableDefs().Append(def);
  // The last word of the magnitude is the lowest: 1234 with scale 2 is 12.34, and the separate
  // sign makes it -12.34.
  const jet::Decimal value{.negative = true, .precision = 10, .scale = 2, .magnitude = {0, 0, 0, 1234}};
  AddRow(*source_, "Preise", {{"Preis", jet::Value(jet::DaoType::kDecimal, value)}});
  ASSERT_TRUE(CopyTableDef(*source_, *target_, "Preise"));
  const dao::Field& copied = target_->TableDefs()["Preise"].Fields()["Preis"];
  EXPECT_EQ(copied.Precision(), 10);
  EXPECT_EQ(copied.Scale(), 2);
  CopyTableData(*run_, "Preise");
  dao::Recordset rs = target_->OpenRecordset("Preise");
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Fields()["Preis"].Value().As<jet::Decimal>().ToString(), "-12.34");
}

TEST_F(CopyTableDataTest, FewerSourceFieldsLeaveDefaults) {
  MakeTable(*source_, "T", {{"Nr", 4}});
  // Extra exists only in the target, and the source has fewer fields. The row is accepted and
  // Extra keeps its default 'x'.
  MakeTable(*target_, "T", {{"Nr", 4}, {"Extra", 10, 10, false, false, "\"x\""}});
  AddRow(*source_, "T", {{"Nr", Long(7)}});
  CopyTableData(*run_, "T");
  EXPECT_EQ(Rows(*target_, "T"), (std::vector<std::string>{"7|'x'"}));
}

TEST_F(CopyTableDataTest, AFieldTheSourceLacksFailsEveryRow) {
  MakeTable(*source_, "T", {{"Nr", 4}, {"Alt", 10, 10}});
  // Here both tables have two fields and only the second name differs. No default steps in as in
  // the test above: all three rows are refused, each with its own journal line.
  MakeTable(*target_, "T", {{"Nr", 4}, {"Neu", 10, 10}});
  for (int i = 1; i <= 3; ++i) AddRow(*source_, "T", {{"Nr", Long(i)}});
  CopyTableData(*run_, "T");
  EXPECT_TRUE(Rows(*target_, "T").empty());
  auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("Tabelle: T - ", 0), 0u) << line;
}

TEST_F(CopyTableDataTest, DuplicatesAndOrphansAreRefusedRowByRow) {
  MakeTable(*target_, "Kunden", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
  MakeTable(*target_, "Posten", {{"Nr", 4}, {"Kunde", 4}}, {{"PrimaryKey", "+Nr", true}, {"Kunde", "+Kunde"}});
  // Attributes 0 make an enforced relation from Kunden.Nr to Posten.Kunde. Without enforcement the
  // target would accept row 11, whose customer 2 does not exist.
  dao::Relation rel = target_->CreateRelation("KundenPosten", "Kunden", "Posten", 0);
  rel.Fields().Append(rel.CreateField("Nr"));
  rel.Fields()["Nr"].SetForeignName("Kunde");
  target_->Relations().Append(rel);
  AddRow(*target_, "Kunden", {{"Nr", Long(1)}});

  // The source table has no primary key, so that number 10 can be stored in it twice.
  MakeTable(*source_, "Posten", {{"Nr", 4}, {"Kunde", 4}});
  AddRow(*source_, "Posten", {{"Nr", Long(10)}, {"Kunde", Long(1)}});
  AddRow(*source_, "Posten", {{"Nr", Long(10)}, {"Kunde", Long(1)}});  // duplicate key
  AddRow(*source_, "Posten", {{"Nr", Long(11)}, {"Kunde", Long(2)}});  // no such customer
  AddRow(*source_, "Posten", {{"Nr", Long(12)}, {"Kunde", Long(1)}});
  CopyTableData(*run_, "Posten");
  // Row 12 comes after both refused rows; its arrival shows that a refusal does not end the copy.
  EXPECT_EQ(Sorted(Rows(*target_, "Posten")), (std::vector<std::string>{"10|1", "12|1"}));
  auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("10"), std::string::npos) << "the duplicate value helps find the row: " << lines[0];
}

TEST_F(CopyTableDataTest, ArticleTableGetsAndLosesItsClosingRow) {
  const std::vector<FieldSpec> fields = {{"Nummer", 4}, {"HKZ", 10, 4, true}, {"BestellNr", 10, 6, true}};
  MakeTable(*source_, "Artikel", fields);
  MakeTable(*target_, "Artikel", fields, {{"PrimaryKey", "+Nummer", true}});
  AddRow(*source_, "Artikel", {{"Nummer", Long(5)}, {"HKZ", Text("AB")}});
  AddRow(*source_, "Artikel", {{"Nummer", Long(41)}, {"HKZ", Text("CD")}});
  // The name is given in lower case although the tables are called "Artikel"; the special
  // treatment must not depend on the letter case.
  CopyTableData(*run_, "artikel");
  // The greatest number is 41, so the closing row would be 42. Only the end state is checked: no
  // such row is left, and the journal shows no refusal.
  EXPECT_EQ(Sorted(Rows(*target_, "Artikel")), (std::vector<std::string>{"41|'CD'|NULL", "5|'AB'|NULL"}));
  EXPECT_TRUE(JournalLines().empty());
}

TEST_F(CopyTableDataTest, AnEmptyArticleTableStillClosesWithNumberOne) {
  const std::vector<FieldSpec> fields = {{"Nummer", 4}, {"HKZ", 10, 4, true}, {"BestellNr", 10, 6, true}};
  MakeTable(*source_, "Artikel", fields);
  MakeTable(*target_, "Artikel", fields);
  // There is no greatest number to count on from in an empty table. A closing row left behind
  // would show in the rows, a refused one in the journal.
  CopyTableData(*run_, "Artikel");
  EXPECT_TRUE(Rows(*target_, "Artikel").empty());
  EXPECT_TRUE(JournalLines().empty());
}

// The closing number above the greatest one is 64 bits wide: it neither wraps
// round onto a row of the user's nor is stored where the field cannot hold
// it; a text "Nummer" gets no closing row, which no deletion could find.
TEST_F(CopyTableDataTest, TheClosingRowNeverTakesAUsersRowWithIt) {
  struct Case {
    int numberType;
    std::vector<jet::Value> numbers;
    std::vector<std::string> kept;
    size_t journalLines;
  };
  // In the first case 2147483647 + 1 is 2147483648, too large for a Long. Wrapped to 32 bits it
  // would be -2147483648, which is a user's row here, and deleting the closing row would take that
  // row along. In the second case the numbers are text, and no journal line is expected.
  const Case cases[] = {
      {4, {Long(2147483647), Long(-2147483647 - 1)}, {"-2147483648|'AB'|NULL", "2147483647|'AB'|NULL"}, 1},
      {10, {Text("7"), Text("1")}, {"'1'|'AB'|NULL", "'7'|'AB'|NULL"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numberType);
    for (dao::Database* db : {&*source_, &*target_}) {
      // In the first round neither database has the table yet, so the failure of DROP is expected
      // and swallowed.
      Suppressed([&] { db->Execute("DROP TABLE [Artikel]"); });
      MakeTable(*db, "Artikel", {{"Nummer", c.numberType, 10}, {"HKZ", 10, 4, true}, {"BestellNr", 10, 6, true}});
    }
    for (const jet::Value& number : c.numbers) AddRow(*source_, "Artikel", {{"Nummer", number}, {"HKZ", Text("AB")}});
    // JournalLines reads the whole file, so the line of the first case would otherwise be counted
    // again in the second.
    std::filesystem::remove(dir_ + "/ERROR.TXT");
    CopyTableData(*run_, "Artikel");
    EXPECT_EQ(Sorted(Rows(*target_, "Artikel")), c.kept);
    // The closing number 2147483648 is refused by the field, and said so.
    EXPECT_EQ(JournalLines().size(), c.journalLines) << ::testing::PrintToString(JournalLines());
  }
}

// The child rows of a complex value, each as its file name or its value.
std::vector<std::string> ChildRows(dao::Database& db, const std::string& table, const std::string& field) {
  std::vector<std::string> rows;
  // The recordset stays on its first row, so only the children of that row are listed. That is
  // enough for the one-row table T.
  dao::Recordset rs = db.OpenRecordset(table);
  // The kind decides which child fields exist: FileName and FileData for an attachment, Value for
  // a multi-value field.
  const bool attachment = rs.Fields()[field].ComplexKind() == jet::ComplexKind::kAttachment;
  for (dao::Recordset child = rs.Fields()[field].ComplexValue(); !child.Eof(); child.MoveNext()) {
    if (!attachment) {
      rows.push_back(child.Fields()["Value"].Value().As<std::string>());
      continue;
    }
    const jet::Bytes data = child.Fields()["FileData"].Value().As<jet::Bytes>();
    rows.push_back(child.Fields()["FileName"].Value().As<std::string>() + "=" + std::string(data.begin(), data.end()));
  }
  return rows;
}

// The same word gives the same bytes each time ("erste 0; erste 919; erste 838; ..."), so a test
// can rebuild a file's content to search for it or to compare it.
jet::Bytes FileText(const std::string& word) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += word + " " + std::to_string(i * 7919 % 1000) + "; ";
  return jet::Bytes(text.begin(), text.end());
}

// An ACE source "alt.accdb" whose table T has an attachment field Dateien
// (three files) and a multi-value field Farben ("rot", "blau") in its one row.
void MakeComplexSource(dao::Workspace& workspace, const std::string& path) {
  dao::Database source = workspace.CreateDatabase(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", dao::dbVersion140);
  dao::TableDef def = source.CreateTableDef("T");
  def.Fields().Append(def.CreateField("Nr", 4));
  for (auto [name, kind] :
       {std::pair{"Dateien", jet::ComplexKind::kAttachment}, std::pair{"Farben", jet::ComplexKind::kMultiValue}}) {
    dao::Field field = def.CreateField(name, 10, 255);
    // The field is made as text of 255 and turned into a complex one; this has to happen before it
    // is appended.
    field.SetComplex(kind);
    def.Fields().Append(field);
  }
  source.TableDefs().Append(def);
  dao::Recordset rs = source.OpenRecordset("T");
  rs.AddNew();
  rs.Fields()["Nr"].SetValue(Long(1));
  dao::ComplexEntries files;
  for (const char* word : {"erste", "zweite", "dritte"}) files.files.push_back({std::string(word) + ".txt", FileText(word)});
  rs.Fields()["Dateien"].SetComplexValue(files);
  rs.Fields()["Farben"].SetComplexValue({{Text("rot"), Text("blau")}, {}});
  rs.Update();
  rs.Close();
  // Closed because the callers open the file again, and one of them first rewrites its bytes on
  // disk.
  source.Close();
}

// A Jet 4 target (a data-only run into a database of the user's) has no
// complex fields: the row keeps its value id, and the column is named.
TEST_F(CopyTableDataTest, AComplexColumnComesIntoAJet4TargetAsItsValueId) {
  MakeComplexSource(*workspace_, dir_ + "/alt.accdb");
  source_ = workspace_->OpenDatabase(dir_ + "/alt.accdb", true, "");
  // CopyTableData takes its databases from run_, while the test itself uses source_. Whoever
  // replaces one has to set the other too.
  run_->sourceDatabase = source_;
  ASSERT_TRUE(CopyTableDef(*source_, *target_, "T"));
  EXPECT_FALSE(target_->TableDefs()["T"].Fields()["Dateien"].IsComplex());
  CopyTableData(*run_, "T");
  // Nr is 1, and so are both value ids. Rows puts text in quotes, so the bare 1 also shows that
  // the ids arrive as numbers.
  EXPECT_EQ(Rows(*target_, "T"), (std::vector<std::string>{"1|1|1"}));
  const auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string column = k == 0 ? "Dateien" : "Farben";
    EXPECT_EQ(lines[k].rfind("Tabelle: T - Spalte '" + column + "': als Kennung ihrer Werte, mit deren Tabelle 'f_", 0), 0u);
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and the "be" of "bernommen" would count as such.
    EXPECT_TRUE(lines[k].ends_with("_" + column + "', \xFC" "bernommen; die Zieldatenbank (Jet 4) kennt keine Anlage- und "
                                   "mehrwertigen Felder.")) << lines[k];
  }
}

TEST_F(CopyTableDataTest, UnreadableChildRowsCostOnlyThemselvesAndAreNamed) {
  const std::string sourcePath = dir_ + "/alt.accdb";
  MakeComplexSource(*workspace_, sourcePath);
  // An ACE target, so that the complex fields stay complex and the child rows are really copied.
  target_ = workspace_->CreateDatabase(dir_ + "/neu.accdb", ";LANGID=0x0409;CP=1252;COUNTRY=0", dao::dbVersion140);
  run_->targetDatabase = target_;
  // The second file's stored stream, damaged in the file.
  const std::vector<uint8_t> stored = jet::WrapAttachmentData("txt", FileText("zweite")).ValueOrThrow();
  std::string bytes;
  {
    std::ifstream in(sourcePath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find(std::string(stored.begin(), stored.end()));
  ASSERT_NE(at, std::string::npos);
  // XOR with a value other than 0 is certain to change the byte, and the length stays the same, so
  // nothing else in the file moves.
  bytes[at + stored.size() / 2] = static_cast<char>(bytes[at + stored.size() / 2] ^ 0x5A);
  // The row of the value "blau" (compressed text) cut to its last byte: it
  // cannot be read, nor said which row it belongs to.
  const size_t blau = bytes.find(std::string("\xFF\xFE" "blau"));
  ASSERT_NE(blau, std::string::npos);
  constexpr size_t kPageSize = 4096;
  // Rounds down to the start of the page: an offset of 10000 gives 10000 / 4096 = 2, hence 8192.
  const size_t page = blau / kPageSize * kPageSize;
  // Reads a little-endian 16-bit number. The casts to uint8_t keep bytes from 0x80 up from being
  // extended as negative chars.
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  bool cut = false;
  // The page holds its row count at 12 and one two-byte slot per row from 14 on. Rows are laid
  // from the end of the page towards its front, so each ends where the one before it starts, and
  // the first ends at 4096.
  for (size_t k = 0, end = kPageSize; k < u16(page + 12) && !cut; ++k) {
    const size_t slot = page + 14 + 2 * k;
    // The low 13 bits are the offset; the bits above them are not part of it.
    const size_t start = u16(slot) & 0x1FFF;
    if (start <= blau - page && blau - page < end) {
      // Moves the start of the row to its last byte. With end = 4096 the slot becomes 4095, stored
      // as FF 0F.
      bytes[slot] = static_cast<char>((end - 1) & 0xFF);
      bytes[slot + 1] = static_cast<char>((end - 1) >> 8);
      cut = true;
    }
    end = start;
  }
  ASSERT_TRUE(cut);
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before it is opened below.
  std::ofstream(sourcePath, std::ios::binary | std::ios::trunc) << bytes;
  source_ = workspace_->OpenDatabase(sourcePath, true, "");
  run_->sourceDatabase = source_;

  ASSERT_TRUE(CopyTableDef(*source_, *target_, "T"));
  CopyTableData(*run_, "T");
  EXPECT_EQ(Rows(*target_, "T").size(), 1u);
  const auto text = [](const std::string& word) {
    const jet::Bytes file = FileText(word);
    return word + ".txt=" + std::string(file.begin(), file.end());
  };
  EXPECT_EQ(ChildRows(*target_, "T", "Dateien"), (std::vector<std::string>{text("erste"), text("dritte")}));
  EXPECT_EQ(ChildRows(*target_, "T", "Farben"), (std::vector<std::string>{"rot"}));
  const auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // ERROR.TXT is in Windows-1252.
  EXPECT_EQ(lines[0].rfind("Tabelle: T - Datensatz Nr. 1 teilweise \xFC" "bernommen, ohne 1 von 3 Werten von Dateien: ", 0), 0u)
      << lines[0];
  const std::string unlinked = "sich nicht lesen oder keinem Datensatz zuordnen und fehlt";
  // No split is needed after \xE4, since "s" is not a hex digit. This line names the column and no
  // record, because the lost value cannot be linked to one.
  EXPECT_EQ(lines[1], "Tabelle: T - Spalte 'Farben': 1 Wert l\xE4sst " + unlinked + ".");
  const RunRecord::Table* table = run_->record.Find("T");
  ASSERT_NE(table, nullptr);
  // The record counts rows from 0, the journal from 1: key 0 is "Datensatz Nr. 1".
  EXPECT_EQ(table->partlyRead.count(0), 1u);
  // The same sentence as in the journal, but without the table's name and the full stop, and with
  // the umlaut as this source file encodes it rather than as the byte E4.
  EXPECT_EQ(table->givenUp, "Spalte 'Farben': 1 Wert lässt " + unlinked);
}

TEST_F(CopyTableDataTest, ANameWithABracketNeverReachesAStatement) {
  // Jet refuses such names; only a damaged catalog can hold one.
  EXPECT_NO_THROW(CopyTableData(*run_, "a]b"));
  auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Tabelle: a]b - ", 0), 0u);
}

}  // namespace
}  // namespace tabfix::testing
