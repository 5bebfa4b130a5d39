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

struct Written {
  std::vector<std::string> files;      // "name=content"
  std::vector<std::string> colors;
  std::vector<double> sizes;
};

class WrittenComplexValues : public ::testing::TestWithParam<jet::FileFormat> {};

TEST_P(WrittenComplexValues, ReadBackRowByRow) {
  jet::testing::TempFolder folder;
  const std::string path = folder.File("werte.accdb");
  const std::map<std::string, Written> rows = {
      {"eins", {{"brief.txt=Sehr geehrte", "foto.jpg=\xFF\xD8\xFF"}, {"rot", "grün"}, {1.5, 2.25}}},
      {"leer", {}},
      {"zwei", {{"Liste.CSV=a;b;c"}, {"blau"}, {}}}};
  {
    auto db = jet::DatabaseWriter::Create(path, jet::kGeneralLocale, GetParam());
    db->CreateTable({.name = "Dinge",
                     .fields = {{.name = "Name", .type = DaoType::kText, .size = 10},
                                {.name = "Dateien", .complex = ComplexField::kAttachment},
                                {.name = "Farben", .type = DaoType::kText, .complex = ComplexField::kMultiValue},
                                {.name = "Größen", .type = DaoType::kDouble, .complex = ComplexField::kMultiValue}}});
    for (const auto& [name, written] : rows) {
      jet::ComplexFieldValues files{.field = "Dateien"}, colors{.field = "Farben"}, sizes{.field = "Größen"};
      for (const std::string& file : written.files) {
        const size_t equals = file.find('=');
        files.files.push_back({file.substr(0, equals), jet::Bytes(file.begin() + equals + 1, file.end())});
      }
      for (const std::string& color : written.colors) colors.values.push_back(Value(DaoType::kText, color));
      for (double size : written.sizes) sizes.values.push_back(Value(DaoType::kDouble, size));
      db->AddRow("Dinge", {Value(DaoType::kText, name), Value::Null(DaoType::kLong), Value::Null(DaoType::kLong), Value::Null(DaoType::kLong)},
                 {files, colors, sizes});
    }
    db->Commit();
  }
  jet::testing::ExpectSoundFile(path);
  Database db = Database::Open(path, true, "");
  Recordset rs = db.OpenRecordset("Dinge");
  size_t seen = 0;
  for (; !rs.Eof(); rs.MoveNext(), ++seen) {
    const std::string name = rs.Fields()["Name"].Value().As<std::string>();
    SCOPED_TRACE(name);
    ASSERT_EQ(rows.count(name), 1u);
    const Written& expected = rows.at(name);
    EXPECT_EQ(rs.Fields()["Dateien"].ComplexKind(), jet::ComplexKind::kAttachment);
    EXPECT_EQ(rs.Fields()["Farben"].ComplexKind(), jet::ComplexKind::kMultiValue);
    Written read;
    for (Recordset files = rs.Fields()["Dateien"].ComplexValue(); !files.Eof(); files.MoveNext()) {
      const jet::Bytes data = files.Fields()["FileData"].Value().As<jet::Bytes>();
      const std::string file_name = files.Fields()["FileName"].Value().As<std::string>();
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
  EXPECT_EQ(seen, rows.size());
}

int FailureNumber(const std::function<void()>& step) {
  const std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

// Complex fields through the object model: SetComplex on a new field,
// SetComplexValue on a pending row, what each refuses, and how a refused
// row names its complex values.
TEST(ComplexFieldsOfTheModel, RefusalsAndTheTextOfARefusedRow) {
  jet::testing::TempFolder folder;
  Database db = Database::Create(folder.File("dinge.accdb"), "", dbVersion140);
  TableDef def = db.CreateTableDef("Dinge");
  def.Fields().Append(def.CreateField("Name", 10, 10));
  for (auto [name, kind] :
       {std::pair{"Dateien", jet::ComplexKind::kAttachment}, std::pair{"Farben", jet::ComplexKind::kMultiValue}}) {
    Field field = def.CreateField(name, 10, 255);
    field.SetComplex(kind);
    def.Fields().Append(field);
  }
  Index key = def.CreateIndex("Name");
  key.SetFields("+Name");
  key.SetUnique(true);
  def.Indexes().Append(key);
  db.TableDefs().Append(def);
  TableDef history = db.CreateTableDef("Verlauf");
  Field memo = history.CreateField("Verlauf", 12);
  memo.SetComplex(jet::ComplexKind::kVersionHistory);
  history.Fields().Append(memo);

  Recordset rs = db.OpenRecordset("Dinge");
  const ComplexEntries one{{Value(DaoType::kText, std::string("rot"))}, {}};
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
  EXPECT_FALSE(db.TableDefs().Contains("Verlauf"));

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
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Number(), 3022);
    EXPECT_TRUE(failure->Text().ends_with(" Datensatz: Name='eins'; Dateien=Null; Farben=Null; "
                                          "Anlagen in Dateien: 'a.txt', 'b.txt'; Werte in Farben: 'rot'"))
        << failure->Text();
  }
  rs.CancelUpdate();
  Recordset read = db.OpenRecordset("Dinge");
  std::vector<std::string> files;
  for (Recordset child = read.Fields()["Dateien"].ComplexValue(); !child.Eof(); child.MoveNext())
    files.push_back(child.Fields()["FileName"].Value().As<std::string>());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt"}));
  read.MoveNext();
  EXPECT_TRUE(read.Eof());
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenComplexValues,
                         ::testing::Values(jet::FileFormat::kAccess2007, jet::FileFormat::kAccess2010,
                                           jet::FileFormat::kAccess2016, jet::FileFormat::kAccess2019),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param)); });

}  // namespace
}  // namespace tabfix::dao
