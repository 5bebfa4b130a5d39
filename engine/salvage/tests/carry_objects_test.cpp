// The queries, forms, reports, macros and modules of corpus files, and a
// Jet 4 source's database properties, reach the fresh target of a repair,
// once however often a run resumes; a data-only run leaves the target's own
// alone; what cannot be read is named once.
#include <filesystem>
#include <fstream>

#include "common/repair_files.h"
#include "dbengine/model/tests/catalog_objects.h"
#include "engine/run/recovery_report.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/row_position.h"
#include "engine/run/tests/run_fixture.h"
#include "engine/salvage/carry_objects.h"

namespace tabfix::testing {
namespace {

using dao::testing::CatalogObjects;
using dao::testing::ReadCatalogObjects;

std::string Corpus(const std::string& relative) { return std::string(TABFIX_CORPUS_DIR) + "/" + relative; }

void ExpectSame(const CatalogObjects& expected, const CatalogObjects& actual) {
  EXPECT_EQ(actual.objects, expected.objects);
  EXPECT_EQ(actual.queryRows, expected.queryRows);
  EXPECT_EQ(actual.systemRows, expected.systemRows);
}

class CarryObjectsTest : public RunTest {
 protected:
  void UseSource(const std::string& relative) {
    std::filesystem::copy_file(Corpus(relative), sourcePath_, std::filesystem::copy_options::overwrite_existing);
  }
  CatalogObjects ObjectsOf(const std::string& path) {
    dao::Database db = Open(path);
    return ReadCatalogObjects(db);
  }
  // A target as a run that died after carrying the objects of `relative` leaves it.
  void MakeTargetWithObjectsOf(const std::string& relative) {
    dao::Database source = Open(Corpus(relative));
    MakeDatabase(targetPath_, [&](dao::Database& db) { ASSERT_TRUE(db.CopyObjectsFrom(source).skipped.empty()); });
  }
  // MSysDb's property data: the database's own properties.
  jet::Value DatabaseProperties(const std::string& path) {
    dao::Database db = Open(path);
    for (const auto& row : dao::testing::catalog_detail::Rows(db, "MSysObjects"))
      if (dao::ValueText(row.at("Name")) == "'MSysDb'") return row.at("LvProp");
    ADD_FAILURE() << path << " has no MSysDb";
    return jet::Value::Null(jet::DaoType::kLongBinary);
  }
  std::string DatabasePropertiesOf(const std::string& path) { return dao::ValueText(DatabaseProperties(path)); }
  // The long-value reference of MSysDb's property data in a Jet 4 file
  // (length, flag 0x40: on one long-value page, then its row pointer) is
  // made to point past the file: the database's properties cannot be read.
  void DamageDatabaseProperties(const std::string& path) {
    const uint32_t reference = static_cast<uint32_t>(DatabaseProperties(path).As<jet::Bytes>().size()) | 0x40000000u;
    const std::string bytes{static_cast<char>(reference), static_cast<char>(reference >> 8),
                            static_cast<char>(reference >> 16), static_cast<char>(reference >> 24)};
    std::string file = RunTest::Bytes(path);
    size_t found = 0;
    for (size_t page = 4096; page + 4096 <= file.size(); page += 4096) {
      if (file[page] != 1 || file.compare(page + 4, 4, std::string("\x02\0\0\0", 4)) != 0) continue;  // catalog rows
      for (size_t at = page; at + 8 <= page + 4096; ++at) {
        if (file.compare(at, 4, bytes) != 0) continue;
        file.replace(at + 4, 4, "\xFF\xFF\xFF\xFF");
        ++found;
      }
    }
    ASSERT_EQ(found, 1u);
    std::ofstream(path, std::ios::binary) << file;
  }
  std::vector<std::string> ObjectLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : JournalLines())
      if (line.starts_with("Objekt: ")) lines.push_back(line);
    return lines;
  }
  // The carry alone, as a normal run calls it after the relations.
  void Carry(const std::string& sourcePath, bool normalRun, bool afterStop = false) {
    RunState run(recorder_, Prog(), targetPath_);
    run.lastRunStopped = afterStop;
    run.sourcePath = sourcePath;
    run.sourceDatabase = Open(sourcePath_);
    run.targetDatabase = workspace_->OpenDatabase(targetPath_, false);
    if (normalRun) run.SavedRelations.emplace();
    CarryObjects(run);
    run.targetDatabase->Close();
  }
};

class CarryObjectsCorpusTest : public CarryObjectsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CarryObjectsCorpusTest, ARepairedTargetHasTheSourcesObjects) {
  UseSource(GetParam());
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  const CatalogObjects expected = ObjectsOf(sourcePath_);
  ASSERT_FALSE(expected.queryRows.empty());
  ExpectSame(expected, ObjectsOf(targetPath_));
  EXPECT_TRUE(ObjectLines().empty()) << ::testing::PrintToString(ObjectLines());
  EXPECT_EQ(RunTest::Bytes(dir_ + "/" + files::kReport).find("Objekte nicht übernommen"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CarryObjectsCorpusTest,
                         ::testing::Values("jet3/northwind_jet3_mdbtestdata.mdb", "jet4/northwind_jet4_kbfakt.mdb"));

// The database's own properties (MSysDb's property data: AccessVersion,
// StartUpForm, ...) reach the target from a Jet 4 source; a Jet 3 source's
// are in its code page and stay behind.
TEST_F(CarryObjectsTest, ARepairedTargetHasAJet4SourcesDatabaseProperties) {
  struct Case {
    const char* source;
    bool carried;
  };
  const Case cases[] = {{"jet4/northwind_jet4_kbfakt.mdb", true}, {"jet3/northwind_jet3_mdbtestdata.mdb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::filesystem::remove(targetPath_);
    UseSource(c.source);
    ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    const std::string source = DatabasePropertiesOf(sourcePath_);
    ASSERT_NE(source, "Null");
    EXPECT_EQ(DatabasePropertiesOf(targetPath_), c.carried ? source : "Null");
    EXPECT_TRUE(ObjectLines().empty()) << ::testing::PrintToString(ObjectLines());
  }
}

TEST_F(CarryObjectsTest, UnreadableDatabasePropertiesAreNamed) {
  UseSource("jet4/northwind_jet4_kbfakt.mdb");
  DamageDatabaseProperties(sourcePath_);
  MakeDatabase(targetPath_, [](dao::Database&) {});
  Carry(sourcePath_, true);
  const std::vector<std::string> lines = ObjectLines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  const std::string& line = lines[0];
  EXPECT_TRUE(line.starts_with("Objekt: MSysDb - Datenbank nicht ")) << line;
  EXPECT_NE(line.find(": seine Eigenschaften sind nicht lesbar: Tabelle 'MSysObjects'"), std::string::npos) << line;
  EXPECT_EQ(DatabasePropertiesOf(targetPath_), "Null");
}

// A normal run that finds the objects in its target carries none twice.
TEST_F(CarryObjectsTest, AResumedRunCarriesNothingTwice) {
  UseSource("jet3/jackcess_queryTestV1997.mdb");
  MakeTargetWithObjectsOf("jet3/jackcess_queryTestV1997.mdb");
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  ExpectSame(ObjectsOf(sourcePath_), ObjectsOf(targetPath_));
}

TEST_F(CarryObjectsTest, ADataOnlyRunLeavesTheTargetsObjectsAlone) {
  UseSource("jet3/northwind_jet3_mdbtestdata.mdb");
  MakeTargetWithObjectsOf("jet3/jackcess_queryTestV1997.mdb");
  const CatalogObjects before = ObjectsOf(targetPath_);
  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  ExpectSame(before, ObjectsOf(targetPath_));
}

// Only a normal run into a target the fresh way made gets the objects: the
// salvage way's compaction carried them already.
TEST_F(CarryObjectsTest, OnlyAFreshTargetOfANormalRunGetsThem) {
  struct Case {
    const char* name;
    std::string sourcePath;
    bool normalRun;
    bool carried;
  };
  const Case cases[] = {
      {"normal run", sourcePath_, true, true},
      {"no relations dropped", sourcePath_, false, false},
      {"salvage way", dir_ + "/zovedid/alt.mdb", true, false},
  };
  UseSource("jet3/jackcess_queryTestV1997.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(targetPath_);
    MakeDatabase(targetPath_, [](dao::Database&) {});
    Carry(c.sourcePath, c.normalRun);
    EXPECT_EQ(ObjectsOf(targetPath_).queryRows.empty(), !c.carried);
  }
}

// A carry an engine died in is taken up by the next run, data-only as every
// restart after the definitions is; after a second death it is given up and
// named. One that ended is not made again. An end in a journal write is no
// death, nor is one the position does not name as the carry's.
TEST_F(CarryObjectsTest, ACarryCutOffByADeathIsTakenUp) {
  enum class Position { kNone, kCarry, kCarryWritingAJournal, kTableWritingAJournal };
  struct Case {
    const char* name;
    const char* record;
    Position position;  // where the last run ended, by the row position
    bool stopped;       // the user stopped the last run
    bool carried;
    bool named;
  };
  const char* twice = "objekte-begonnen\tObjekte\nobjekte-begonnen\tObjekte\n";
  const Case cases[] = {
      {"died once", "objekte-begonnen\tObjekte\n", Position::kCarry, false, true, false},
      {"died twice", twice, Position::kCarry, false, false, true},
      {"died twice, the second time writing a journal", twice, Position::kCarryWritingAJournal, false, true, false},
      {"died once, then stopped in the carry", twice, Position::kCarry, true, true, false},
      {"died twice, a table's journal write named", twice, Position::kTableWritingAJournal, false, false, true},
      {"died twice, no position", twice, Position::kNone, false, false, true},
      {"ended", "objekte-begonnen\tObjekte\nobjekte-fertig\tObjekte\n", Position::kCarry, false, false, false},
  };
  UseSource("jet3/jackcess_queryTestV1997.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(targetPath_);
    std::filesystem::remove(dir_ + "/" + files::kRunRecord);
    std::filesystem::remove(dir_ + "/" + files::kErrorJournal);
    MakeDatabase(targetPath_, [](dao::Database&) {});
    AppendBytes(dir_ + "/" + files::kRunRecord, c.record);
    std::filesystem::remove(dir_ + "/" + files::kRowPosition);
    if (c.position != Position::kNone) {
      RowPosition position(dir_ + "/" + files::kRowPosition,
                           c.position == Position::kTableWritingAJournal ? "Kunden" : kObjectsStep);
      position.SetWriting(c.position != Position::kCarry);
    }
    Carry(sourcePath_, false, c.stopped);
    EXPECT_EQ(ObjectsOf(targetPath_).queryRows.empty(), !c.carried);
    EXPECT_EQ(ObjectLines().size(), c.named ? 1u : 0u);
  }
}

// Objects whose catalog rows cannot be read are named in ERROR.TXT, the run
// record and the report, once however often the carry runs.
TEST_F(CarryObjectsTest, UnreadableObjectsAreNamedOnce) {
  UseSource("jet4/northwind_jet4_kbfakt.mdb");
  dao::testing::DamageLastCatalogPage(sourcePath_);
  MakeDatabase(targetPath_, [](dao::Database&) {});
  Carry(sourcePath_, true);
  const std::vector<std::string> lines = ObjectLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Objekt: Katalogzeile ", 0), 0u) << lines[0];
  Carry(sourcePath_, true);
  EXPECT_EQ(ObjectLines(), lines);

  RunState run(recorder_, Prog(), targetPath_);
  ASSERT_EQ(run.record.LostObjects().size(), lines.size());
  EXPECT_FALSE(Complete(run.record));
  const std::string count = std::to_string(lines.size()) + " Objekte nicht übernommen, siehe ERROR.TXT";
  EXPECT_NE(EndMessage(run.record).find(count), std::string::npos) << EndMessage(run.record);
  run.sourcePath = sourcePath_;
  run.targetPath = targetPath_;
  WriteRecoveryReport(run);
  const std::string report = RunTest::Bytes(dir_ + "/" + files::kReport);
  const RunRecord::LostObject& first = run.record.LostObjects().front();
  EXPECT_NE(report.find("\nObjekte nicht übernommen:\n  " + first.name + ": " + first.why + "\n"), std::string::npos)
      << report;
}

}  // namespace
}  // namespace tabfix::testing
