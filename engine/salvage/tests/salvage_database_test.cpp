#include "engine/salvage/salvage_database.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/repair_files.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

using Names = std::vector<std::string>;

// Names of the saved queries (catalog rows of type 5), sorted.
Names Queries(dao::Database& db) {
  Names names;
  dao::Recordset rs = db.OpenRecordset("MSysObjects");
  for (; !rs.Eof(); rs.MoveNext()) {
    const jet::Value type = rs.Fields()["Type"].Value();
    if (std::holds_alternative<int16_t>(type.payload()) && type.As<int16_t>() == 5)
      names.push_back(rs.Fields()["Name"].Value().As<std::string>());
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t RowCount(dao::Database& db, const std::string& table) {
  size_t rows = 0;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) ++rows;
  return rows;
}

// A source whose path asks for the salvage way (in lower case), read-only as
// from a CD. `kept` are its own tables whose names begin with "MSys".
class SalvageWayTest;
struct SalvageCase {
  const char* name;
  std::function<void(SalvageWayTest&, const std::string&)> make;
  Names kept;
};
void PrintTo(const SalvageCase& c, std::ostream* os) { *os << c.name; }


class SalvageWayTest : public RunTest, public ::testing::WithParamInterface<SalvageCase> {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    sourcePath_ = dir_ + "/daten_zovedid/alt.mdb";
    std::filesystem::create_directories(DirectoryOf(sourcePath_));
    GetParam().make(*this, sourcePath_);
    chmod(sourcePath_.c_str(), 0444);
  }

  void ExpectSalvageFilesGone() {
    for (const char* file : {"TEMP.MDB", "TEMP4.MDB", files::kSalvageMarker}) EXPECT_FALSE(FileExists(Prog() + "/" + file)) << file;
  }

 public:
  static std::function<void(SalvageWayTest&, const std::string&)> Corpus(const std::string& file) {
    return [file](SalvageWayTest&, const std::string& path) {
      std::filesystem::copy_file(TABFIX_CORPUS_DIR "/" + file, path);
    };
  }
  static void Jet4Built(SalvageWayTest& test, const std::string& path) {
    test.MakeDatabase(path, [](dao::Database& db) {
      MakeTable(db, "Kunde", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
      MakeTable(db, "Auftrag", {{"Nr", 4}, {"Kunde", 4}}, {{"PrimaryKey", "+Nr", true}});
      MakeTable(db, "MSysZusatz", {{"Nr", 4}, {"Wert", 10, 20}});
      Relate(db, "KundeAuftrag", "Kunde", "Nr", "Auftrag", "Kunde");
      AddRow(db, "Kunde", {{"Nr", Long(1)}});
      AddRow(db, "Auftrag", {{"Nr", Long(5)}, {"Kunde", Long(1)}});
      AddRow(db, "MSysZusatz", {{"Nr", Long(1)}, {"Wert", Text("bleibt")}});
      AddRow(db, "MSysZusatz", {{"Nr", Long(2)}, {"Wert", Text("auch")}});
    });
  }
};

TEST_P(SalvageWayTest, KeepsTheSystemTablesAndQueriesAndDropsTheRest) {
  RunState run(recorder_, Prog(), targetPath_);
  run.workspace = workspace_;
  dao::Database target = SalvageDatabase(run, sourcePath_, targetPath_);
  dao::Database source = Open(sourcePath_);
  EXPECT_EQ(target.Version(), "4.0");
  EXPECT_EQ(UserTables(target), Names{});
  EXPECT_EQ(target.Relations().Count(), 0);
  ASSERT_TRUE(run.SavedRelations);
  EXPECT_EQ(static_cast<int>(run.SavedRelations->size()), source.Relations().Count());
  EXPECT_EQ(Queries(target), Queries(source));
  EXPECT_EQ(RowCount(target, "MSysQueries"), RowCount(source, "MSysQueries"));
  for (const auto& table : GetParam().kept) EXPECT_EQ(Rows(target, table), Rows(source, table)) << table;
  ExpectSalvageFilesGone();
}

// The rest of the run builds the tables, their rows and the relations again.
TEST_P(SalvageWayTest, TheRunRebuildsTablesRowsAndRelations) {
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  ASSERT_EQ(UserTables(target), UserTables(source));
  for (const auto& table : UserTables(source)) EXPECT_EQ(RowCount(target, table), RowCount(source, table)) << table;
  EXPECT_EQ(RelationsOf(target), RelationsOf(source));
  EXPECT_EQ(Queries(target), Queries(source));
  for (const auto& table : GetParam().kept) EXPECT_EQ(Rows(target, table), Rows(source, table)) << table;
  EXPECT_FALSE(TargetFolderHas(files::kErrorJournal));
  ExpectSalvageFilesGone();
}

INSTANTIATE_TEST_SUITE_P(Sources, SalvageWayTest,
                         ::testing::Values(SalvageCase{"Jet3WithQueries",
                                                       SalvageWayTest::Corpus("jet3/jackcess_queryTestV1997.mdb"), {}},
                                           SalvageCase{"Jet3WithRelations",
                                                       SalvageWayTest::Corpus("jet3/esadb_data_german.mdb"), {}},
                                           SalvageCase{"Jet4WithItsOwnSystemTable", SalvageWayTest::Jet4Built,
                                                       {"MSysZusatz"}}),
                         [](const auto& info) { return std::string(info.param.name); });

using SalvageRefusalTest = RunTest;

TEST_F(SalvageRefusalTest, AMarkerLeftByADeadSalvageRefusesTheRepair) {
  sourcePath_ = dir_ + "/ZOVEDID/alt.mdb";
  MakeDatabase(sourcePath_, [](dao::Database& db) { MakeTable(db, "Kunde", {{"Nr", 4}}); });
  WriteSingleLine(Prog() + "/" + files::kSalvageMarker, "kopiere ursprüngliches MDB");
  std::ofstream(Prog() + "/TEMP.MDB") << "alt";

  EXPECT_EQ(Run(false), kExitGaveUp);
  const std::string refusal = "Reparatur nicht möglich! Führen Sie eine Reparatur mit 'nur Datenimport' durch!";
  EXPECT_EQ(recorder_.errors, Names{refusal}) << "the last line names the end";
  EXPECT_TRUE(recorder_.messages.empty()) << "the end's report is the refusal's one box";
  EXPECT_FALSE(TargetFolderHas(files::kDoneMarker)) << "a refused repair is not complete";
  EXPECT_FALSE(std::filesystem::exists(targetPath_));
  EXPECT_TRUE(FileExists(Prog() + "/" + files::kSalvageMarker));
  std::stringstream copy;
  copy << std::ifstream(Prog() + "/TEMP.MDB").rdbuf();
  EXPECT_EQ(copy.str(), "alt") << "the salvage copy is neither made nor deleted";
}

}  // namespace
}  // namespace tabfix::testing
