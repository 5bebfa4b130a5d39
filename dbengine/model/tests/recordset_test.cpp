/*
 * Reads tables of corpus files through recordsets and checks the row count, the end of the rows
 * and the failure numbers. Two tests damage a copy: they take a page number from the intact file,
 * zero that page in the copy and open the copy through the model. The damage has to show up only
 * in the rows or the table that depend on the page, while everything else stays readable.
 */
#include "dbengine/model/recordset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "dbengine/model/workspace.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;

constexpr char kCompIndex[] = "jet4/jackcess_compIndexTestV2000.mdb";  // Table1: 512 rows

// The engine and workspace are temporaries that are gone when this returns, so the database is
// used without them.
Database OpenPath(const std::string& path) { return DBEngine().CreateWorkspace("", "Admin", "").OpenDatabase(path, true); }

// Gives 0 when the step does not fail, so comparing with an expected number also catches a missing
// failure.
int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

TEST(RecordsetTest, RecordCountGrowsWithTheRowsVisited) {
  Database db = OpenPath(CorpusFile(kCompIndex));
  Recordset records = db.OpenRecordset("SELECT * FROM [Table1]");
  EXPECT_FALSE(records.Eof());
  // The first row counts as visited as soon as the recordset is open, before any MoveNext.
  EXPECT_EQ(records.RecordCount(), 1);
  ASSERT_EQ(records.Fields().Count(), 3);
  EXPECT_EQ(records.Fields()["cd_agente"].Value().type(), jet::DaoType::kLong);
  int rows = 0;
  for (; !records.Eof(); records.MoveNext()) ++rows;
  EXPECT_EQ(rows, 512);
  EXPECT_EQ(records.RecordCount(), 512);
  // The loop stopped past the last row, where both moving on and reading a value fail for lack of
  // a current row.
  EXPECT_EQ(FailureNumber([&] { records.MoveNext(); }), jet::kJetNoCurrentRecord);
  EXPECT_EQ(FailureNumber([&] { records.Fields()[0].Value(); }), jet::kJetNoCurrentRecord);
  records.MoveFirst();
  EXPECT_FALSE(records.Eof());
  // Going back to the first row keeps the count reached; it does not fall back to 1.
  EXPECT_EQ(records.RecordCount(), 512);
  records.Close();
  EXPECT_EQ(FailureNumber([&] { records.Eof(); }), jet::kJetObjectClosed);
}

TEST(RecordsetTest, EmptyTableStartsAtEof) {
  Database db = OpenPath(CorpusFile("jet3/jackcess_queryTestV1997.mdb"));
  Recordset records = db.OpenRecordset("Table2");
  EXPECT_TRUE(records.Eof());
  EXPECT_EQ(records.RecordCount(), 0);
}

TEST(RecordsetTest, UnknownTableAndOtherSql) {
  Database db = OpenPath(CorpusFile(kCompIndex));
  EXPECT_EQ(FailureNumber([&] { db.OpenRecordset("Table9"); }), jet::kJetInputTableNotFound);
  EXPECT_EQ(FailureNumber([&] { db.OpenRecordset("SELECT * FROM [Table9]"); }), jet::kJetInputTableNotFound);
  // Table1 exists, so this failure comes from the column list and not from the table.
  EXPECT_EQ(FailureNumber([&] { db.OpenRecordset("SELECT CD_AGENTE FROM Table1"); }), jet::kJetSyntaxInExpression);
}

// A writable copy of a corpus file in which the caller damages pages.
class DamagedCopy {
 public:
  // The file name contains the running test's name, so an object can only be made inside a test,
  // and a second one in the same test would overwrite the first.
  explicit DamagedCopy(const std::string& relative)
      : path_(std::filesystem::temp_directory_path() /
              ("tabfix_model_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb")) {
    std::filesystem::copy_file(CorpusFile(relative), path_, std::filesystem::copy_options::overwrite_existing);
    // The copy can take over read-only permissions from the corpus file, and ZeroPage has to open
    // it for writing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  // Tests declare the copy before the database opened on it, so the database is destroyed first
  // and the file removed after it.
  ~DamagedCopy() { std::filesystem::remove(path_); }

  void ZeroPage(uint32_t page, uint32_t page_size) {
    // Opening with `in` as well as `out` keeps the existing contents; `out` alone would empty the
    // file.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    // Widened before multiplying so that the offset is not computed in 32 bits. With 4096-byte
    // pages, page 3 starts at byte 12288.
    file.seekp(static_cast<std::streamoff>(page) * page_size);
    const std::string zeros(page_size, '\0');
    file.write(zeros.data(), page_size);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Rows per data page of a table of an intact file.
std::map<uint32_t, int> RowsPerPage(const std::string& path, const std::string& table) {
  auto file = jet::DatabaseFile::Open(path, "");
  Database db = OpenPath(path);
  const jet::TableDefinition& def = db.TableDefs()[table].Definition();
  jet::PageInventory inventory(file->pages());
  jet::RowScanner scanner(file->pages(), def, jet::FindTablePages(file->pages(), def, inventory).pages);
  // A page gets an entry only when a row is found on it, so every count is at least 1.
  std::map<uint32_t, int> rows;
  while (scanner.Next()) ++rows[scanner.location().page];
  return rows;
}

TEST(RecordsetTest, DamagedPageFailsItsRowsOnly) {
  const std::map<uint32_t, int> per_page = RowsPerPage(CorpusFile(kCompIndex), "Table1");
  ASSERT_GE(per_page.size(), 2u);
  // The map is ordered by page number, so this is the second-lowest page that holds rows. The copy
  // has the same layout, so the number is valid there too.
  const auto [damaged_page, lost_rows] = *std::next(per_page.begin());
  DamagedCopy copy(kCompIndex);
  copy.ZeroPage(damaged_page, jet::kJet4PageSize);

  Database db = OpenPath(copy.path());
  Recordset records = db.OpenRecordset("Table1");
  int good = 0;
  int failed = 0;
  for (; !records.Eof(); records.MoveNext()) {
    // Only the reading of values may fail. Eof and MoveNext stay outside, so a failure from them
    // would end the test.
    std::optional<Failure> failure = Suppressed([&] {
      for (const Field& field : records.Fields()) field.Value();
    });
    if (!failure) {
      ++good;
    } else {
      ++failed;
      EXPECT_EQ(failure->Number(), jet::kJetCorrupt);
      EXPECT_NE(failure->Text().find("Table1"), std::string::npos) << failure->Text();
    }
  }
  // If the zeroed page held 100 rows, exactly 412 must still be readable.
  EXPECT_EQ(good, 512 - lost_rows);
  // The number of failing positions is left open, since a zeroed page no longer tells how many
  // rows it had.
  EXPECT_GE(failed, 1);
  EXPECT_EQ(records.RecordCount(), good + failed);
}

TEST(RecordsetTest, DamagedDefinitionFailsThatTableOnly) {
  Database intact = OpenPath(CorpusFile("jet3/jackcess_indexTestV1997.mdb"));
  // Taken from the intact file, because the copy's definition can no longer be read once the page
  // is zeroed.
  const uint32_t tdef = intact.TableDefs()["Table2"].Definition().tdef_page;
  DamagedCopy copy("jet3/jackcess_indexTestV1997.mdb");
  copy.ZeroPage(tdef, jet::kJet3PageSize);

  Database db = OpenPath(copy.path());
  // The table is still listed under its name; the failure comes only when its fields or rows are
  // asked for.
  const TableDef& table2 = db.TableDefs()["Table2"];
  EXPECT_EQ(table2.Name(), "Table2");
  EXPECT_EQ(FailureNumber([&] { table2.Fields(); }), jet::kJetCorrupt);
  EXPECT_EQ(FailureNumber([&] { db.OpenRecordset("Table2"); }), jet::kJetCorrupt);
  Recordset table1 = db.OpenRecordset("Table1");
  int rows = 0;
  for (; !table1.Eof(); table1.MoveNext()) {
    // Not wrapped in Suppressed, so any failure while reading the undamaged table fails the test.
    table1.Fields()[0].Value();
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace tabfix::dao
