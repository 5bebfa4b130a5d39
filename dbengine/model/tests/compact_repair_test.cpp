// CompactDatabase and RepairDatabase on copies of corpus files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;
using testing::MdbcheckComplaint;

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

// Every user table's rows as text, table by table.
std::vector<std::string> Content(const std::string& path) {
  std::vector<std::string> content;
  Database db = Database::Open(path, true, "");
  for (const TableDef& table : db.TableDefs()) {
    if (table.Name().rfind("MSys", 0) == 0) continue;
    std::string rows = table.Name() + ":";
    Recordset rs = db.OpenRecordset(table.Name());
    for (; !rs.Eof(); rs.MoveNext()) {
      for (const Field& field : rs.Fields()) {
        const jet::Value value = field.Value();
        rows += value.IsNull() ? "|null" : "|" + std::to_string(value.payload().index());
        if (const auto* text = std::get_if<std::string>(&value.payload())) rows += "=" + *text;
        if (const auto* number = std::get_if<int32_t>(&value.payload())) rows += "=" + std::to_string(*number);
      }
      rows += "\n";
    }
    content.push_back(rows);
  }
  return content;
}

int UserRelations(const std::string& path) {
  Database db = Database::Open(path, true, "");
  int count = 0;
  for (const Relation& relation : db.Relations()) count += relation.Table().rfind("MSys", 0) != 0 ? 1 : 0;
  return count;
}

class CompactTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CompactTest, CopiesTablesRowsAndRelationsIntoJet4) {
  testing::ScratchFolder folder;
  const std::string source = CorpusFile(GetParam());
  const std::string target = folder.File("kompakt.mdb");
  DBEngine engine;
  CompactReport report = engine.CompactDatabase(source, target);
  EXPECT_EQ(report.rows_skipped, 0);
  EXPECT_EQ(report.tables_skipped, 0);
  EXPECT_EQ(report.relations_skipped, 0);
  EXPECT_GT(report.rows, 0);
  EXPECT_EQ(Database::Open(target, true, "").Version(), "4.0");
  EXPECT_EQ(Content(target), Content(source));
  EXPECT_EQ(UserRelations(target), UserRelations(source));
  EXPECT_EQ(MdbcheckComplaint(target), "");
  EXPECT_EQ(FailureNumber([&] { engine.CompactDatabase(source, target); }), 3204);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompactTest,
                         ::testing::Values("jet3/jackcess_indexTestV1997.mdb", "jet4/jackcess_indexTestV2000.mdb"));

// Rows on a page whose row offsets point outside the page cannot be read:
// they are skipped and counted, the rest is copied.
TEST(CompactDatabaseTest, SkipsRowsTheSourceCannotGive) {
  testing::ScratchFolder folder;
  const std::string source = folder.File("beschaedigt.mdb");
  std::filesystem::copy_file(CorpusFile("jet4/jackcess_indexTestV2000.mdb"), source);
  const uint32_t owner = Database::Open(source, true, "").TableDefs()["Table1"].Definition().tdef_page;
  std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> page(4096);
  int damaged = 0;
  for (uint32_t number = 3; file.seekg(number * 4096ull) && file.read(page.data(), 4096); ++number) {
    uint32_t page_owner = 0;
    std::memcpy(&page_owner, &page[4], 4);
    if (page[0] != 1 || page[1] != 1 || page_owner != owner) continue;
    const uint16_t rows = static_cast<uint16_t>(static_cast<uint8_t>(page[12]) | static_cast<uint8_t>(page[13]) << 8);
    for (uint16_t k = 0; k < rows; ++k) page[14 + 2 * k + 1] = 0x1F;  // offset 0x1Fxx: past the page
    file.seekp(number * 4096ull);
    file.write(page.data(), 4096);
    ++damaged;
  }
  file.close();
  ASSERT_GT(damaged, 0);
  CompactReport report = DBEngine().CompactDatabase(source, folder.File("kompakt.mdb"));
  EXPECT_GT(report.rows_skipped, 0);
  EXPECT_EQ(report.tables_skipped, 0);
  EXPECT_GT(report.rows, 0);
  EXPECT_EQ(MdbcheckComplaint(folder.File("kompakt.mdb")), "");
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RepairTest : public ::testing::TestWithParam<std::pair<const char*, size_t>> {};

// The signature and version bytes of page 0 are wiped: the file no longer
// opens; the repair keeps the damaged page beside it and restores it.
TEST_P(RepairTest, RestoresADamagedHeaderPage) {
  const auto [relative, page_size] = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder.File("kaputt.mdb");
  std::filesystem::copy_file(CorpusFile(relative), path);
  std::string bytes = Bytes(path);
  std::fill(bytes.begin(), bytes.begin() + 0x18, '\x5A');
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(FailureNumber([&] { Database::Open(path, true, ""); }), 3343);

  DBEngine().RepairDatabase(path);
  EXPECT_TRUE(Bytes(path + ".kopfseite") == bytes.substr(0, page_size));
  EXPECT_EQ(Content(path), Content(CorpusFile(relative)));
  DBEngine().RepairDatabase(path);  // a sound file: nothing to do
  EXPECT_TRUE(Bytes(path) == Bytes(CorpusFile(relative)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, RepairTest,
                         ::testing::Values(std::make_pair("jet3/jackcess_indexTestV1997.mdb", size_t{2048}),
                                           std::make_pair("jet4/jackcess_indexTestV2000.mdb", size_t{4096})));

TEST(RepairDatabaseTest, RefusesWhatItCannotRepair) {
  testing::ScratchFolder folder;
  const std::string junk = folder.File("kein.mdb");
  std::ofstream(junk, std::ios::binary) << std::string(3 * 4096, '\x11');
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(junk); }), 3343);
  EXPECT_FALSE(std::filesystem::exists(junk + ".kopfseite"));
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(folder.File("fehlt.mdb")); }), 3024);
}

}  // namespace
}  // namespace tabfix::dao
