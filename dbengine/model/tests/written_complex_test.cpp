// Complex fields written by DatabaseWriter read back through the object
// model: each row's recordset holds exactly the values added with it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "common/failure.h"
#include "dbengine/model/database.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::dao {
namespace {

using jet::ComplexField;
using jet::DaoType;
using jet::Value;

// The complex values of one row, used both for what is written and for what is read back. The
// vectors are compared element by element, so the order of the values counts as well.
struct Written {
  std::vector<std::string> files;      // "name=content"
  std::vector<std::string> colors;
  std::vector<double> sizes;
};

class WrittenComplexValues : public ::testing::TestWithParam<jet::FileFormat> {};

TEST_P(WrittenComplexValues, ReadBackRowByRow) {
  jet::testing::TempFolder folder;
  const std::string path = folder.File("werte.accdb");
  // The rows cover several values per field, none at all, and a mixture. The bytes of foto.jpg are
  // not valid UTF-8, so content treated as text on the way would show.
  const std::map<std::string, Written> rows = {
      {"eins", {{"brief.txt=Sehr geehrte", "foto.jpg=\xFF\xD8\xFF"}, {"rot", "grün"}, {1.5, 2.25}}},
      {"leer", {}},
      {"zwei", {{"Liste.CSV=a;b;c"}, {"blau"}, {}}}};
  {
    // The writer lives in this inner block, so it is gone before the file is checked and opened
    // for reading.
    auto db = jet::DatabaseWriter::Create(path, jet::kGeneralLocale, GetParam());
    db->CreateTable({.name = "Dinge",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 10},
                                {.name = "Dateien", .complex = ComplexField::kAttachment},
                                {.name = "Farben", .type = DaoType::kText, .complex = ComplexField::kMultiValue},
                                {.name = "Größen", .type = DaoType::kDouble, .complex = ComplexField::kMultiValue}}});
    for (const auto& [name, written] : rows) {
      jet::ComplexFieldValues files{.field = "Dateien"}, colors{.field = "Farben"}, sizes{.field = "Größen"};
      for (const std::string& file : written.files) {
        // The first equals sign separates name from content, so content may hold further ones:
        // "brief.txt=Sehr geehrte" becomes the name brief.txt and the bytes of "Sehr geehrte".
        const size_t equals = file.find('=');
        files.files.push_back({file.substr(0, equals), jet::Bytes(file.begin() + equals + 1, file.end())});
      }
      for (const std::string& color : written.colors) colors.values.push_back(Value(DaoType::kText, color));
      for (double size : written.sizes) sizes.values.push_back(Value(DaoType::kDouble, size));
      // The value list follows the order of the fields and has a Null Long in the place of each
      // complex one. The real values travel in the second list, matched by field name.
      db->AddRow("Dinge", {Value(DaoType::kText, name), Value::Null(DaoType::kLong), Value::Null(DaoType::kLong), Value::Null(DaoType::kLong)},
                 {files, colors, sizes});
    }
    db->Commit();
  }
  jet::testing::ExpectSoundFile(path);
  Database db = Database::Open(path, true, "");
  Recordset rs = db.OpenRecordset("Dinge");
  size_t seen = 0;
  // Rows are looked up by name, so the test does not depend on the order in which they come back.
  for (; !rs.Eof(); rs.MoveNext(), ++seen) {
    const std::string name = rs.Fields()["Name"].Value().As<std::string>();
    SCOPED_TRACE(name);
    // Ends the test on an unknown name, since rows.at would throw for it.
    ASSERT_EQ(rows.count(name), 1u);
    const Written& expected = rows.at(name);
    EXPECT_EQ(rs.Fields()["Dateien"].ComplexKind(), jet::ComplexKind::kAttachment);
    EXPECT_EQ(rs.Fields()["Farben"].ComplexKind(), jet::ComplexKind::kMultiValue);
    Written read;
    for (Recordset files = rs.Fields()["Dateien"].ComplexValue(); !files.Eof(); files.MoveNext()) {
      const jet::Bytes data = files.Fields()["FileData"].Value().As<jet::Bytes>();
      const std::string file_name = files.Fields()["FileName"].Value().As<std::string>();
      // The type is the part after the last point with its case kept: Liste.CSV gives CSV, not
      // csv.
      EXPECT_EQ(files.Fields()["FileType"].Value().As<std::string>(), file_name.substr(file_name.rfind('.') + 1));
      read.files.push_back(file_name + "=" + std::string(data.begin(), data.end()));
    }
    for (Recordset colors = rs.Fields()["Farben"].ComplexValue(); !colors.Eof(); colors.MoveNext())
      read.colors.push_back(colors.Fields()["Value"].Value().As<std::string>());
    for (Recordset sizes = rs.Fields()["Größen"].ComplexValue(); !sizes.Eof(); sizes.MoveNext())
      read.sizes.push_back(sizes.Fields()["Value"].Value().As<double>());
    EXPECT_EQ(read.files, expected.files);
    EXPECT_EQ(read.colors, expected.colors);
    EXPECT_EQ(read.sizes, expected.sizes);
  }
  // Without this count an empty recordset would pass, because the loop would check nothing.
  EXPECT_EQ(seen, rows.size());
}

// Runs the step and returns the number of the Failure it raised, or 0 when it went through, so a
// refusal that does not happen shows up as 0 against the expected number.
int FailureNumber(const std::function<void()>& step) {
  const std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

// Complex fields through the object model: SetComplex on a new field,
// SetComplexValue on a pending row, what each refuses, and how a refused
// row names its complex values.
TEST(ComplexFieldsOfTheModel, RefusalsAndTheTextOfARefusedRow) {
  // Declared before the database, so it is destroyed after it.
  jet::testing::TempFolder folder;
  Database db = Database::Create(folder.File("dinge.accdb"), "", dbVersion140);
  TableDef def = db.CreateTableDef("Dinge");
  def.Fields().Append(def.CreateField("Name", 10, 10));
  for (auto [name, kind] :
       {std::pair{"Dateien", jet::ComplexKind::kAttachment}, std::pair{"Farben", jet::ComplexKind::kMultiValue}}) {
    // Both fields start as text of 255 characters and get their kind before they are appended;
    // once the field is stored, SetComplex is refused, as the first refusal below checks.
    Field field = def.CreateField(name, 10, 255);
    field.SetComplex(kind);
    def.Fields().Append(field);
  }
  // The unique key on Name is what makes the second row named "eins" fail further down.
  Index key = def.CreateIndex("Name");
  key.SetFields("+Name");
  key.SetUnique(true);
  def.Indexes().Append(key);
  db.TableDefs().Append(def);
  // This table is only prepared here. Appending it is one of the refusals below, so SetComplex
  // itself must accept the version history kind.
  TableDef history = db.CreateTableDef("Verlauf");
  Field memo = history.CreateField("Verlauf", 12);
  memo.SetComplex(jet::ComplexKind::kVersionHistory);
  history.Fields().Append(memo);

  Recordset rs = db.OpenRecordset("Dinge");
  // The first list holds plain values, the second attachments.
  const ComplexEntries one{{Value(DaoType::kText, std::string("rot"))}, {}};
  // The steps share rs and run in this order. The third calls AddNew and leaves a row pending, so
  // the step that expects no pending row has to come before it.
  const struct {
    const char* what;
    std::function<void()> step;
    int number;
  } refusals[] = {
      {"a stored field",
       [&] { db.TableDefs()["Dinge"].Fields()["Name"].SetComplex(jet::ComplexKind::kAttachment); }, 3219},
      {"no pending row", [&] { rs.Fields()["Farben"].SetComplexValue(one); }, 3020},
      {"a field that is not complex", [&] { rs.AddNew(); rs.Fields()["Name"].SetComplexValue(one); }, 3219},
      {"a version history", [&] { db.TableDefs().Append(history); }, 3251},
  };
  for (const auto& refusal : refusals) EXPECT_EQ(FailureNumber(refusal.step), refusal.number) << refusal.what;
  // A refused Append must not leave the table behind.
  EXPECT_FALSE(db.TableDefs().Contains("Verlauf"));

  // Both passes fill the same row. The first is stored; the second repeats the key "eins" and is
  // refused with 3022, which gives the message to check.
  for (int k = 0; k < 2; ++k) {
    rs.AddNew();
    rs.Fields()["Name"].SetValue(Value(DaoType::kText, std::string("eins")));
    rs.Fields()["Dateien"].SetComplexValue({{}, {{"a.txt", jet::Bytes{'x'}}, {"b.txt", jet::Bytes{'y'}}}});
    rs.Fields()["Farben"].SetComplexValue(one);
    const std::optional<Failure> failure = Suppressed([&] { rs.Update(); });
    if (k == 0) {
      EXPECT_FALSE(failure) << failure->Text();
      continue;
    }
    // Must stop the test here, because the lines after it dereference failure.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Number(), 3022);
    // In the message the complex fields themselves read Null, and their values follow after the
    // row: attachments by file name without content, plain values as text.
    EXPECT_TRUE(failure->Text().ends_with(" Datensatz: Name='eins'; Dateien=Null; Farben=Null; "
                                          "Anlagen in Dateien: 'a.txt', 'b.txt'; Werte in Farben: 'rot'"))
        << failure->Text();
  }
  rs.CancelUpdate();
  // A fresh recordset shows what was really stored: one row with its two files. Nothing of the
  // refused row, neither the row nor its attachments, may have stayed.
  Recordset read = db.OpenRecordset("Dinge");
  std::vector<std::string> files;
  for (Recordset child = read.Fields()["Dateien"].ComplexValue(); !child.Eof(); child.MoveNext())
    files.push_back(child.Fields()["FileName"].Value().As<std::string>());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt"}));
  read.MoveNext();
  EXPECT_TRUE(read.Eof());
}

// A version history made through the model (SetVersionHistory on the hidden
// field, SetComplexValue with the versions) reads back as a source's does:
// a complex field of kind kVersionHistory whose values are the memo's
// versions with their dates, the memo append-only. A name that is no memo
// of the table is refused.
TEST(VersionHistoryOfTheModel, MadeFilledAndReadBack) {
  jet::testing::TempFolder folder;
  const std::string path = folder.File("verlauf.accdb");
  // One row with three versions, one with none and one with a single version. The fractions .5 and
  // .25 are exact in binary, so the dates can be compared for equality at the end.
  const std::vector<std::vector<std::pair<std::string, double>>> rows = {
      {{"alt", 45000.5}, {"neu", 45001.25}, {"neuer", 45002}}, {}, {{"einmal", 45010}}};
  {
    Database db = Database::Create(path, "", dbVersion120);
    TableDef def = db.CreateTableDef("Notizen");
    def.Fields().Append(def.CreateField("Text", 12));
    // A Long field (type 4) that is tied by name to the memo "Text" (type 12). The same field name
    // is used again to fill and to read the history.
    Field history = def.CreateField("VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880", 4);
    history.SetVersionHistory("Text");
    def.Fields().Append(history);
    db.TableDefs().Append(def);
    TableDef wrong = db.CreateTableDef("Falsch");
    // "Kurz" is a text field (type 10), not a memo. SetVersionHistory still takes the name; the
    // refusal with 3001 comes when the table is appended.
    wrong.Fields().Append(wrong.CreateField("Kurz", 10, 20));
    Field bad = wrong.CreateField("Verlauf", 4);
    bad.SetVersionHistory("Kurz");
    wrong.Fields().Append(bad);
    EXPECT_EQ(FailureNumber([&] { db.TableDefs().Append(wrong); }), 3001);
    Recordset rs = db.OpenRecordset("Notizen");
    for (const auto& versions : rows) {
      rs.AddNew();
      ComplexEntries entries{{}, {}};
      for (const auto& [text, days] : versions)
        entries.versions.push_back({Value(DaoType::kMemo, text), Value(DaoType::kDate, jet::DateTime{days})});
      // The memo's own value is the newest version, which is the last in the list. A row without
      // versions leaves the memo unset but still passes its empty entries on.
      if (!versions.empty()) rs.Fields()["Text"].SetValue(Value(DaoType::kMemo, versions.back().first));
      rs.Fields()["VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880"].SetComplexValue(entries);
      rs.Update();
    }
  }
  jet::testing::ExpectSoundFile(path);
  Database db = Database::Open(path, true, "");
  EXPECT_FALSE(db.TableDefs().Contains("Falsch"));
  const Field memo = db.TableDefs()["Notizen"].Fields()["Text"];
  // The table definition never sets this property itself; it has to come from SetVersionHistory.
  // The assertion guards the lookup in the next line.
  ASSERT_TRUE(memo.Properties().Contains("AppendOnly"));
  EXPECT_EQ(memo.Properties()["AppendOnly"].Value().As<bool>(), true);
  Recordset rs = db.OpenRecordset("Notizen");
  std::vector<std::vector<std::pair<std::string, double>>> read;
  for (; !rs.Eof(); rs.MoveNext()) {
    const Field history = rs.Fields()["VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880"];
    EXPECT_TRUE(history.IsComplex());
    EXPECT_EQ(history.ComplexKind(), jet::ComplexKind::kVersionHistory);
    // Added even for a row without versions, so that read keeps one entry per row and lines up
    // with rows. The reference is used only within this pass, before the vector grows again.
    auto& versions = read.emplace_back();
    for (Recordset child = history.ComplexValue(); !child.Eof(); child.MoveNext())
      versions.emplace_back(child.Fields()["Text"].Value().As<std::string>(),
                            child.Fields()["Modified_F9B5E312-4155-4c59-9AAE-391C1B295827"].Value().As<jet::DateTime>().days);
  }
  EXPECT_EQ(read, rows);
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// the format's number is used.
INSTANTIATE_TEST_SUITE_P(Formats, WrittenComplexValues,
                         ::testing::Values(jet::FileFormat::kAccess2007, jet::FileFormat::kAccess2010,
                                           jet::FileFormat::kAccess2016, jet::FileFormat::kAccess2019),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace tabfix::dao
