#include "engine/salvage/salvage_database.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/repair_files.h"
#include "common/table_names.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/model/row_text.h"
#include "dbengine/pages/database_file.h"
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
    // The type is checked before As reads it, so a row whose Type holds something other than a
    // 16-bit integer is passed over.
    if (std::holds_alternative<int16_t>(type.payload()) && type.As<int16_t>() == 5)
      names.push_back(rs.Fields()["Name"].Value().As<std::string>());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Counts by walking the records, so two tables with equal counts may still differ in their values;
// Rows is used where the contents matter.
size_t RowCount(dao::Database& db, const std::string& table) {
  size_t rows = 0;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) ++rows;
  return rows;
}

// Every row of the table with every value, as RowText writes it, sorted.
Names RowTexts(dao::Database& db, const std::string& table) {
  Names rows;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) {
    std::vector<jet::Value> values;
    Names names;
    for (const dao::Field& field : rs.Fields()) {
      values.push_back(field.Value());
      names.push_back(field.Name());
    }
    rows.push_back(dao::RowText(values, names));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The header's text sort order and its version.
std::tuple<int, int> SortOrderOf(const std::string& path) {
  const jet::DatabaseHeader header = jet::DatabaseFile::Open(path, "")->header();
  return {header.sort_order, header.sort_version};
}

// The tables neither Access's (their names begin with "MSys") nor the
// engine's (the hidden tables of complex columns in an ACE file), sorted.
Names OwnTables(dao::Database& db) {
  Names names;
  for (const dao::TableDef& table : db.TableDefs())
    if (!IsSystemTable(table.Name()) && (static_cast<uint32_t>(table.Attributes()) & jet::catalog_flags::kJetSystem) == 0)
      names.push_back(table.Name());
  std::sort(names.begin(), names.end());
  return names;
}

// The relations of which a table is one of OwnTables. (A new ACE file has
// relations between Access's navigation-pane tables.)
Names RelationsOfOwnTables(dao::Database& db) {
  Names names;
  for (const dao::Relation& relation : db.Relations())
    if (!IsSystemTable(relation.Table()) || !IsSystemTable(relation.ForeignTable())) names.push_back(relation.Name());
  return names;
}

// What ../shared/tools/mdbcheck --system prints when it refuses the file;
// empty when both independent readers read it and agree.
std::string MdbcheckComplaint(const std::string& path) {
  const std::string command = std::string(TABFIX_TOOLS_DIR) + "/mdbcheck --system '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "mdbcheck did not start";
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return pclose(pipe) == 0 ? "" : "mdbcheck:\n" + output;
}

// A source whose path asks for the salvage way (in lower case), read-only as
// from a CD. `kept` are its own tables whose names begin with "MSys";
// `version` is the target's format (Database::Version).
class SalvageWayTest;
struct SalvageCase {
  const char* name;
  std::function<void(SalvageWayTest&, const std::string&)> make;
  Names kept;
  const char* file;
  const char* version;
};
// Lets GoogleTest print the case's name in messages instead of the bytes of the struct.
void PrintTo(const SalvageCase& c, std::ostream* os) { *os << c.name; }


class SalvageWayTest : public RunTest, public ::testing::WithParamInterface<SalvageCase> {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    sourcePath_ = dir_ + "/daten_zovedid/" + GetParam().file;
    targetPath_ = dir_ + "/neu" + std::filesystem::path(GetParam().file).extension().string();
    std::filesystem::create_directories(DirectoryOf(sourcePath_));
    GetParam().make(*this, sourcePath_);
    chmod(sourcePath_.c_str(), 0444);
  }

  void ExpectSalvageFilesGone() {
    for (const char* file : {"TEMP.MDB", "TEMP4.MDB", files::kSalvageMarker}) EXPECT_FALSE(FileExists(Prog() + "/" + file)) << file;
  }

 public:
  // Static and public so that the instantiation below can use it without a fixture object. The
  // file name is captured by value because the returned function runs later, in SetUp.
  static std::function<void(SalvageWayTest&, const std::string&)> Corpus(const std::string& file) {
    return [file](SalvageWayTest&, const std::string& path) {
      std::filesystem::copy_file(TABFIX_CORPUS_DIR "/" + file, path);
    };
  }
  static void Jet4Built(SalvageWayTest& test, const std::string& path) {
    test.MakeDatabase(path, [](dao::Database& db) {
      MakeTable(db, "Kunde", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
      MakeTable(db, "Auftrag", {{"Nr", 4}, {"Kunde", 4}}, {{"PrimaryKey", "+Nr", true}});
      // The name begins with "MSys", so the stripping spares this table and its two rows have to
      // reach the target unchanged.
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
  EXPECT_EQ(target.Version(), GetParam().version);
  if (source.Version() != "3.0") {
    EXPECT_EQ(SortOrderOf(targetPath_), SortOrderOf(sourcePath_));
  }
  EXPECT_EQ(OwnTables(target), Names{});
  EXPECT_EQ(RelationsOfOwnTables(target), Names{});
  ASSERT_TRUE(run.SavedRelations);
  EXPECT_EQ(static_cast<int>(run.SavedRelations->size()), source.Relations().Count());
  EXPECT_EQ(Queries(target), Queries(source));
  EXPECT_EQ(RowCount(target, "MSysQueries"), RowCount(source, "MSysQueries"));
  for (const auto& table : GetParam().kept) EXPECT_EQ(Rows(target, table), Rows(source, table)) << table;
  ExpectSalvageFilesGone();
}

// The rest of the run builds the tables, their rows and the relations again,
// into a file both independent readers read, every row value by value.
TEST_P(SalvageWayTest, TheRunRebuildsTablesRowsAndRelations) {
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
  dao::Database source = Open(sourcePath_);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(target.Version(), GetParam().version);
  EXPECT_EQ(MdbcheckComplaint(targetPath_), "");
  ASSERT_EQ(OwnTables(target), OwnTables(source));
  for (const auto& table : OwnTables(source)) EXPECT_EQ(RowTexts(target, table), RowTexts(source, table)) << table;
  EXPECT_EQ(RelationsOf(target), RelationsOf(source));
  EXPECT_EQ(Queries(target), Queries(source));
  for (const auto& table : GetParam().kept) EXPECT_EQ(Rows(target, table), Rows(source, table)) << table;
  EXPECT_FALSE(TargetFolderHas(files::kErrorJournal));
  ExpectSalvageFilesGone();
}

// A Jet 3 source gets a Jet 4 target, an ACE one its own version and sort
// order.
INSTANTIATE_TEST_SUITE_P(
    Sources, SalvageWayTest,
    ::testing::Values(
        SalvageCase{"Jet3WithQueries", SalvageWayTest::Corpus("jet3/jackcess_queryTestV1997.mdb"), {}, "alt.mdb", "4.0"},
        SalvageCase{"Jet3WithRelations", SalvageWayTest::Corpus("jet3/esadb_data_german.mdb"), {}, "alt.mdb", "4.0"},
        SalvageCase{"Jet4WithItsOwnSystemTable", SalvageWayTest::Jet4Built, {"MSysZusatz"}, "alt.mdb", "4.0"},
        SalvageCase{"Access2007WithRelationsAndQueries",
                    SalvageWayTest::Corpus("accdb-more/law_office_russian_isuct.accdb"), {}, "alt.accdb", "12.0"},
        SalvageCase{"Access2010SortedGeneral", SalvageWayTest::Corpus("accdb-more/jackcess_test_v2010.accdb"), {},
                    "alt.accdb", "14.0"},
        SalvageCase{"Access2016WithLargeNumber", SalvageWayTest::Corpus("accdb-more/mdbreader_bigint_v2016.accdb"), {},
                    "alt.accdb", "16.0"}),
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
