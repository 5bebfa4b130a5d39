// The recordset of a complex field's values: how it reads, and what damage
// to a copy of a corpus file does to it. What the values are is checked
// against the independent readers in tools/tests/complex_value_oracle_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "dbengine/model/database.h"
#include "dbengine/model/tests/written_database.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;

// Table1: ID, Comment, Attachments; rows "0 Attachments", "1 Attachment",
// "3 Attachments".
constexpr char kAttachments[] = "accdb-more/mdbreader_attachments_v2016.accdb";

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

// Table1 standing on the row whose Comment is `comment`.
Recordset RowWithComment(Database& db, const std::string& comment) {
  Recordset rs = db.OpenRecordset("Table1");
  while (!rs.Eof() && rs.Fields()["Comment"].Value() != jet::Value(jet::DaoType::kText, comment)) rs.MoveNext();
  EXPECT_FALSE(rs.Eof()) << comment;
  return rs;
}

std::vector<std::string> Names(const Collection<Field>& fields) {
  std::vector<std::string> names;
  for (const Field& field : fields) names.push_back(field.Name());
  return names;
}

std::string Text(const jet::Value& value) { return value.As<std::string>(); }

TEST(ComplexValue, ReadsLikeARecordsetOfTheFlatTablesValueFields) {
  Database db = Database::Open(CorpusFile(kAttachments), true, "");
  Recordset rs = RowWithComment(db, "3 Attachments");
  const Field& attachments = rs.Fields()["Attachments"];
  ASSERT_TRUE(attachments.IsComplex());
  EXPECT_FALSE(rs.Fields()["ID"].IsComplex());
  EXPECT_EQ(attachments.ComplexKind(), jet::ComplexKind::kAttachment);
  EXPECT_EQ(attachments.Value().type(), jet::DaoType::kLong);  // the complex value id

  Recordset files = attachments.ComplexValue();
  // The attachment template's fields, in the flat table's order, without
  // the link to the row and the value's own id.
  EXPECT_EQ(Names(files.Fields()),
            (std::vector<std::string>{"FileData", "FileFlags", "FileName", "FileTimeStamp", "FileType", "FileURL"}));
  std::vector<std::string> names;
  for (; !files.Eof(); files.MoveNext()) {
    names.push_back(Text(files.Fields()["FileName"].Value()));
    EXPECT_EQ(files.Fields()["FileData"].Value().type(), jet::DaoType::kLongBinary);
  }
  EXPECT_EQ(files.RecordCount(), static_cast<int32_t>(names.size()));
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(FailureNumber([&] { files.MoveNext(); }), jet::kJetNoCurrentRecord);
  EXPECT_EQ(FailureNumber([&] { files.Fields()["FileName"].Value(); }), jet::kJetNoCurrentRecord);
  files.MoveFirst();
  EXPECT_EQ(Text(files.Fields()["FileName"].Value()), names.front());
  EXPECT_EQ(FailureNumber([&] { files.AddNew(); }), jet::kJetReadOnly);

  // Every field of the row gives its own recordset; none for another field.
  EXPECT_EQ(attachments.ComplexValue().RecordCount(), 1);
  EXPECT_EQ(FailureNumber([&] { rs.Fields()["ID"].ComplexValue(); }), jet::kJetInvalidOperation);
  EXPECT_EQ(FailureNumber([&] { db.TableDefs()["Table1"].Fields()["Attachments"].ComplexValue(); }),
            jet::kJetInvalidOperation);
}

TEST(ComplexValue, ARowWithoutValuesGivesAnEmptyRecordset) {
  Database db = Database::Open(CorpusFile(kAttachments), true, "");
  Recordset rs = RowWithComment(db, "0 Attachments");
  Recordset files = rs.Fields()["Attachments"].ComplexValue();
  EXPECT_TRUE(files.Eof());
  EXPECT_EQ(files.RecordCount(), 0);
  EXPECT_EQ(FailureNumber([&] { files.Fields()["FileName"].Value(); }), jet::kJetNoCurrentRecord);
}

TEST(ComplexValue, TheRecordsetEndsWithItsDatabase) {
  Database db = Database::Open(CorpusFile(kAttachments), true, "");
  Recordset rs = RowWithComment(db, "1 Attachment");
  Recordset files = rs.Fields()["Attachments"].ComplexValue();
  rs.MoveNext();
  EXPECT_FALSE(files.Eof());  // it keeps the values of the row it was opened on
  db.Close();
  EXPECT_EQ(FailureNumber([&] { files.Fields()["FileName"].Value(); }), jet::kJetObjectClosed);
}

// --- damaged copies -------------------------------------------------------

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The TDEF page of a table, read through the model.
uint32_t TdefPage(const std::string& path, const std::string& table) {
  Database db = Database::Open(path, true, "");
  return db.TableDefs()[table].Definition().tdef_page;
}

// The flat table of Table1.Attachments, as MSysComplexColumns names it.
uint32_t FlatTablePage(const std::string& path) {
  Database db = Database::Open(path, true, "");
  for (Recordset rs = db.OpenRecordset("MSysComplexColumns"); !rs.Eof(); rs.MoveNext())
    if (Text(rs.Fields()["ColumnName"].Value()) == "Attachments")
      return static_cast<uint32_t>(rs.Fields()["FlatTableID"].Value().As<int32_t>()) & 0x00FFFFFF;
  ADD_FAILURE() << "no row for Attachments";
  return 0;
}

// Every attachment's stored wrapper in the file: kind 1, the inflated
// length below 64 KiB, then the zlib header 78 5E. Returns their offsets.
std::vector<size_t> Wrappers(const Bytes& file) {
  std::vector<size_t> found;
  for (size_t at = 0; at + 10 <= file.size(); ++at) {
    if (file[at] == 1 && file[at + 1] == 0 && file[at + 2] == 0 && file[at + 3] == 0 && file[at + 6] == 0 &&
        file[at + 7] == 0 && file[at + 8] == 0x78 && file[at + 9] == 0x5E)
      found.push_back(at);
  }
  return found;
}

struct WrapperDamage {
  const char* what;
  size_t offset;  // in the wrapper
  Bytes bytes;
};

class DamagedWrapper : public ::testing::TestWithParam<WrapperDamage> {};

// Every attachment fails as damage when its file is read; its other fields
// and the rest of the row still read.
TEST_P(DamagedWrapper, FailsTheFileWithItsNumberAndText) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("attachments.accdb");
  Bytes file = ReadFile(CorpusFile(kAttachments));
  const std::vector<size_t> wrappers = Wrappers(file);
  ASSERT_FALSE(wrappers.empty());
  for (size_t at : wrappers) std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), file.begin() + at + GetParam().offset);
  WriteFile(path, file);

  Database db = Database::Open(path, true, "");
  int failed = 0;
  for (Recordset rs = db.OpenRecordset("Table1"); !rs.Eof(); rs.MoveNext()) {
    EXPECT_EQ(rs.Fields()["ID"].Value().type(), jet::DaoType::kLong);
    for (Recordset files = rs.Fields()["Attachments"].ComplexValue(); !files.Eof(); files.MoveNext()) {
      EXPECT_FALSE(Text(files.Fields()["FileName"].Value()).empty());
      std::optional<Failure> failure = Suppressed([&] { files.Fields()["FileData"].Value(); });
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->Number(), jet::kJetCorrupt);
      EXPECT_NE(failure->Text().find("Anlage"), std::string::npos) << failure->Text();
      ++failed;
    }
  }
  EXPECT_EQ(failed, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedWrapper,
    ::testing::Values(WrapperDamage{"kind", 0, {0x07}}, WrapperDamage{"length", 4, {0xFF, 0xFF, 0xFF, 0x7F}},
                      WrapperDamage{"zlib_header", 8, {0x78, 0x00}}, WrapperDamage{"stream", 10, {0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.what); });

struct LostDefinition {
  const char* what;
  std::function<uint32_t(const std::string&)> page;
};

class LostComplexDefinition : public ::testing::TestWithParam<LostDefinition> {};

// The flat table or MSysComplexColumns with its definition page zeroed:
// the complex field fails with a number and a text; the row still reads.
TEST_P(LostComplexDefinition, FailsTheFieldsValues) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("attachments.accdb");
  std::filesystem::copy_file(CorpusFile(kAttachments), path);
  const uint32_t page = GetParam().page(path);
  const uint32_t page_size = jet::DatabaseFile::Open(path, "")->pages().PageSize();
  Bytes file = ReadFile(path);
  ASSERT_GT(page, 0u);
  std::fill_n(file.begin() + page * page_size, page_size, 0);
  WriteFile(path, file);

  Database db = Database::Open(path, true, "");
  Recordset rs = RowWithComment(db, "3 Attachments");
  EXPECT_EQ(rs.Fields()["ID"].Value().type(), jet::DaoType::kLong);
  EXPECT_EQ(rs.Fields()["Attachments"].Value().type(), jet::DaoType::kLong);
  std::optional<Failure> failure = Suppressed([&] { rs.Fields()["Attachments"].ComplexValue(); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Number(), jet::kJetCorrupt);
  EXPECT_FALSE(failure->Text().empty());
  EXPECT_EQ(FailureNumber([&] { rs.Fields()["Attachments"].ComplexKind(); }), jet::kJetCorrupt);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, LostComplexDefinition,
    ::testing::Values(LostDefinition{"flat_table", FlatTablePage},
                      LostDefinition{"complex_columns",
                                     [](const std::string& path) { return TdefPage(path, "MSysComplexColumns"); }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tabfix::dao
