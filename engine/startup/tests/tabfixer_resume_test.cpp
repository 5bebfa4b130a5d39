// The program killed (SIGKILL) at seeded points of a repair and started again
// as the front end does: normal runs until "logTE.TXT" exists, data-only runs
// after. Every series must end with the done marker and a target that holds
// every table of the source and every relation, each table's rows once: a
// table whose copy a kill ended is resumed after its committed rows. The
// report must say complete exactly when ERROR.TXT names nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/repair_files.h"
#include "common/utf8.h"
#include "dbengine/model/row_text.h"
#include "dbengine/model/workspace.h"

extern char** environ;

namespace tabfix {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// At most this many runs per series: a series that needs more never ends.
constexpr int kMaxRuns = 12;

struct Outcome {
  bool killed = false;
  int status = 0;
};

// One engine process, killed at its `killAt`th journal write (0: never).
Outcome RunEngine(const std::string& arguments, const std::string& programFolder, int killAt,
                  const std::string& log) {
  std::vector<std::string> env = {"TABFIXER_WINDOW=none", "TABDESK_PROGRAM_DIR=" + programFolder,
                                  "TABFIX_TEST_KILL_AT=" + std::to_string(killAt)};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("TABFIXER_", 0) != 0 && entry.rfind("TABDESK_", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = TABFIXER_PROGRAM;
  std::string argument = arguments;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("tabfixer startet nicht: " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {WTERMSIG(status) == SIGKILL, 128 + WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

size_t RowCount(dao::Database& db, const std::string& table) {
  size_t rows = 0;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) ++rows;
  return rows;
}

// Each row's complex values, child row by child row (an attachment's file
// name and bytes, a multi-value field's value, a memo's version): a kill
// costs none and stores none twice.
Names ComplexValues(dao::Database& db, const std::string& table) {
  Names values;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) {
    std::string row;
    for (const dao::Field& field : rs.Fields()) {
      if (!field.IsComplex()) continue;
      row += field.Name() + ":";
      for (dao::Recordset child = field.ComplexValue(); !child.Eof(); child.MoveNext()) {
        std::vector<jet::Value> childValues;
        for (const dao::Field& value : child.Fields()) childValues.push_back(value.Value());
        row += " [" + dao::RowText(childValues, {}) + "]";
      }
    }
    values.push_back(row);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Without the hidden tables of complex values (system objects f_...): an ACE
// target makes its own.
Names UserTables(dao::Database& db) {
  Names names;
  for (const dao::TableDef& table : db.TableDefs()) {
    const bool complexValues = (static_cast<uint32_t>(table.Attributes()) & jet::catalog_flags::kJetSystem) != 0 &&
                               StartsWithIgnoreCase(table.Name(), "f_");
    if (!StartsWithIgnoreCase(table.Name(), "MSys") && !complexValues) names.push_back(table.Name());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Relations between user tables; the repair leaves out Access's own.
Names Relations(dao::Database& db) {
  Names relations;
  for (const dao::Relation& r : db.Relations()) {
    if (StartsWithIgnoreCase(r.Table(), "MSys") || StartsWithIgnoreCase(r.ForeignTable(), "MSys")) continue;
    std::string text = r.Name() + ":" + r.Table() + ">" + r.ForeignTable() + ":" + std::to_string(r.Attributes());
    for (const dao::Field& f : r.Fields()) text += ":" + f.Name() + "=" + f.ForeignName();
    relations.push_back(text);
  }
  std::sort(relations.begin(), relations.end());
  return relations;
}

// A table of kLargeRows rows, most of them copied between two kills.
constexpr char kGenerated[] = "generated";
constexpr int kLargeRows = 20000;

std::string MakeLargeTable(const std::string& path) {
  dao::Database db = dao::Database::Create(path, "");
  dao::TableDef def = db.CreateTableDef("Posten");
  def.Fields().Append(def.CreateField("Nr", 4, 4));
  def.Fields().Append(def.CreateField("Text", 10, 50));
  dao::Index key = def.CreateIndex("PrimaryKey");
  key.SetFields("+Nr");
  key.SetPrimary(true);
  key.SetUnique(true);
  def.Indexes().Append(key);
  db.TableDefs().Append(def);
  dao::Recordset rows = db.OpenRecordset("Posten");
  for (int32_t nr = 1; nr <= kLargeRows; ++nr) {
    rows.AddNew();
    rows.Fields()["Nr"].SetValue(jet::Value(jet::DaoType::kLong, nr));
    rows.Fields()["Text"].SetValue(jet::Value(jet::DaoType::kText, "Posten " + std::to_string(nr)));
    rows.Update();
  }
  db.Close();
  return path;
}

// An ACE table of kComplexRows rows, each with attachments and values of a
// multi-value field: a kill between two commits takes back rows with their
// child rows.
constexpr char kGeneratedComplex[] = "generated-complex";
// An .accdb whose signature and version byte are wiped: each run reads the
// working copy that the first one repaired.
constexpr char kWipedHeader[] = "wiped-header";
constexpr char kWipedHeaderIntact[] = "accdb/warhammer_german_armybuilder.accdb";
// Attachments, multi-value fields and a version history in one table.
constexpr char kEveryComplexKind[] = "accdb/jackcess_complexDataTestV2010.accdb";
constexpr int kComplexRows = 4000;

std::string MakeComplexTable(const std::string& path) {
  dao::Database db = dao::Database::Create(path, "", dao::dbVersion140);
  dao::TableDef def = db.CreateTableDef("Posten");
  def.Fields().Append(def.CreateField("Nr", 4, 4));
  for (auto [name, kind] :
       {std::pair{"Dateien", jet::ComplexKind::kAttachment}, std::pair{"Farben", jet::ComplexKind::kMultiValue}}) {
    dao::Field field = def.CreateField(name, 10, 255);
    field.SetComplex(kind);
    def.Fields().Append(field);
  }
  db.TableDefs().Append(def);
  dao::Recordset rows = db.OpenRecordset("Posten");
  for (int32_t nr = 1; nr <= kComplexRows; ++nr) {
    rows.AddNew();
    rows.Fields()["Nr"].SetValue(jet::Value(jet::DaoType::kLong, nr));
    dao::ComplexEntries files;
    for (int32_t k = 0; k <= nr % 3; ++k) {
      const std::string text = "Posten " + std::to_string(nr) + ", Datei " + std::to_string(k);
      files.files.push_back({"d" + std::to_string(k) + ".txt", jet::Bytes(text.begin(), text.end())});
    }
    rows.Fields()["Dateien"].SetComplexValue(files);
    rows.Fields()["Farben"].SetComplexValue({{jet::Value(jet::DaoType::kText, "F" + std::to_string(nr % 7)),
                                              jet::Value(jet::DaoType::kText, "G" + std::to_string(nr))},
                                             {}});
    rows.Update();
  }
  db.Close();
  return path;
}

// A table related to itself whose rows mostly come before their chiefs
// (they wait, and are stored after the others), and a table of orders that
// refers to it.
constexpr char kSelfRelated[] = "self-related";
constexpr int kPeople = 40;

void AddNumbers(dao::Database& db, const std::string& table, const std::vector<std::pair<int32_t, int32_t>>& rows,
                const std::string& reference) {
  dao::Recordset records = db.OpenRecordset(table);
  for (const auto& [nr, refers] : rows) {
    records.AddNew();
    records.Fields()["Nr"].SetValue(jet::Value(jet::DaoType::kLong, nr));
    records.Fields()[reference].SetValue(refers > 0 ? jet::Value(jet::DaoType::kLong, refers)
                                                    : jet::Value::Null(jet::DaoType::kLong));
    records.Update();
  }
}

void AddNumberTable(dao::Database& db, const std::string& name, const std::string& reference) {
  dao::TableDef def = db.CreateTableDef(name);
  def.Fields().Append(def.CreateField("Nr", 4, 4));
  def.Fields().Append(def.CreateField(reference, 4, 4));
  dao::Index key = def.CreateIndex("PrimaryKey");
  key.SetFields("+Nr");
  key.SetPrimary(true);
  key.SetUnique(true);
  def.Indexes().Append(key);
  db.TableDefs().Append(def);
}

void RelateNumbers(dao::Database& db, const std::string& name, const std::string& table, const std::string& foreign,
                   const std::string& reference) {
  dao::Relation relation = db.CreateRelation(name, table, foreign, 0);
  relation.Fields().Append(relation.CreateField("Nr"));
  relation.Fields()["Nr"].SetForeignName(reference);
  db.Relations().Append(relation);
}

std::string MakeSelfRelatedTables(const std::string& path) {
  dao::Database db = dao::Database::Create(path, "");
  AddNumberTable(db, "Mitarbeiter", "Chef");
  AddNumberTable(db, "Auftrag", "Mitarbeiter");
  std::vector<std::pair<int32_t, int32_t>> people, orders;
  // Chains of chiefs, each row before its chief; every tenth one heads a chain.
  for (int32_t nr = 1; nr <= kPeople; ++nr) people.emplace_back(nr, nr % 10 == 0 ? 0 : nr + 1);
  for (int32_t nr = 1; nr <= kPeople / 2; ++nr) orders.emplace_back(100 + nr, 2 * nr - 1);
  AddNumbers(db, "Mitarbeiter", people, "Chef");
  AddNumbers(db, "Auftrag", orders, "Mitarbeiter");
  RelateNumbers(db, "MitarbeiterChef", "Mitarbeiter", "Mitarbeiter", "Chef");
  RelateNumbers(db, "MitarbeiterAuftrag", "Mitarbeiter", "Auftrag", "Mitarbeiter");
  db.Close();
  return path;
}

struct Figures {
  int series = 0;
  int killPoints = 0;
  int runs = 0;
  int mdbchecks = 0;
};

class ResumeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/resume_testXXXXXX";
    dir_ = mkdtemp(tmpl);
    source_ = std::string(TABFIX_CORPUS_DIR) + "/" + GetParam();
    if (std::string(GetParam()) == kGenerated) source_ = MakeLargeTable(dir_ + "/gross.mdb");
    if (std::string(GetParam()) == kGeneratedComplex) source_ = MakeComplexTable(dir_ + "/komplex.accdb");
    if (std::string(GetParam()) == kSelfRelated) source_ = MakeSelfRelatedTables(dir_ + "/chefs.mdb");
    std::string intact = source_;
    if (std::string(GetParam()) == kWipedHeader) {
      intact = std::string(TABFIX_CORPUS_DIR) + "/" + kWipedHeaderIntact;
      source_ = dir_ + "/kaputt.accdb";
      std::string bytes = Bytes(intact);
      std::fill(bytes.begin() + 4, bytes.begin() + 0x18, '\0');
      std::ofstream(source_, std::ios::binary) << bytes;
    }
    sourceBytes_ = Bytes(source_);
    dao::Database source = dao::Database::Open(intact, true, "");
    for (const auto& table : UserTables(source)) {
      sourceRows_.emplace_back(table, RowCount(source, table));
      sourceComplex_.emplace_back(ComplexValues(source, table));
    }
    sourceRelations_ = Relations(source);
  }
  void TearDown() override {
    EXPECT_EQ(Bytes(source_), sourceBytes_) << "a run changed its source";
    std::printf("[ figures  ] %s: %d series, %d kill points, %d runs, %d mdbcheck passes, %.1f s\n", GetParam(),
                figures_.series, figures_.killPoints, figures_.runs, figures_.mdbchecks,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    fs::remove_all(dir_);
  }

  // One repair from a fresh target folder, its runs killed at `kills` in turn
  // (0 or past the end: that run is not killed). Returns whether the first
  // kill point hit. Checks the target when `check` says so.
  bool Series(const std::vector<int>& kills, bool mdbcheck) {
    const std::string folder = dir_ + "/" + std::to_string(++figures_.series);
    const std::string program = folder + "/prog";
    const std::string target = folder + "/ziel/neu.mdb";
    // No reference copies, as with nearly every user.
    fs::create_directories(program);
    fs::create_directories(DirectoryOf(target));
    const std::string arguments = source_ + "?" + target + "? ";
    const std::string log = folder + "/stderr.txt";
    bool firstHit = false;
    int run = 0;
    for (; !FileExists(DirectoryOf(target) + files::kDoneMarker); ++run) {
      if (run == kMaxRuns) {
        ADD_FAILURE() << "no done marker after " << kMaxRuns << " runs; kills " << ::testing::PrintToString(kills);
        return firstHit;
      }
      const bool dataOnly = run > 0 && FileExists(DirectoryOf(target) + files::kSchemaDoneMarker);
      const int killAt = run < static_cast<int>(kills.size()) ? kills[run] : 0;
      Outcome outcome = RunEngine(arguments + (dataOnly ? "TRUE" : "FALSE"), program, killAt, log);
      ++figures_.runs;
      if (run == 0) firstHit = outcome.killed;
      if (outcome.killed) {
        ++figures_.killPoints;
      } else if (outcome.status != 0) {
        ADD_FAILURE() << "run " << run << " ended with " << outcome.status << "; kills " << ::testing::PrintToString(kills)
                      << "; see " << log;
      }
    }
    CheckTarget(target, kills);
    if (mdbcheck) {
      // mdb-reader cannot read multi-value and version-history tables: there
      // mdbtools alone must read every table.
      const bool mdbtoolsOnly = std::string(GetParam()) == kEveryComplexKind;
      const std::string command = std::string(TABFIX_TOOLS_DIR) + (mdbtoolsOnly ? "/mdbdump-mdbtools " : "/mdbcheck ") +
                                  target + " >>" + log + " 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "mdbcheck refuses the target; kills " << ::testing::PrintToString(kills);
      ++figures_.mdbchecks;
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
    return firstHit;
  }

  // Every table holds each source row once; a kill costs no row (the rows of
  // these files are all sound, so ERROR.TXT stays empty and the report
  // complete).
  void CheckTarget(const std::string& path, const std::vector<int>& kills) {
    const std::string where = "kills " + ::testing::PrintToString(kills) + " in " + path;
    dao::Database target = dao::Database::Open(path, true, "");
    Names tables;
    for (size_t k = 0; k < sourceRows_.size(); ++k) {
      const auto& [table, rows] = sourceRows_[k];
      tables.push_back(table);
      if (!target.TableDefs().Contains(table)) continue;
      EXPECT_EQ(RowCount(target, table), rows) << table << "; " << where;
      EXPECT_EQ(ComplexValues(target, table), sourceComplex_[k]) << table << "; " << where;
    }
    EXPECT_EQ(UserTables(target), tables) << where;
    EXPECT_EQ(Relations(target), sourceRelations_) << where;
    EXPECT_FALSE(FileExists(DirectoryOf(path) + files::kErrorJournal)) << where;
    EXPECT_FALSE(FileExists(DirectoryOf(path) + files::kWorkingCopy)) << where;
    EXPECT_FALSE(FileExists(DirectoryOf(path) + files::kWorkingCopyInProgress)) << where;
    std::ifstream report(DirectoryOf(path) + files::kReport);
    std::string first, second;
    std::getline(report, first);
    std::getline(report, second);
    EXPECT_EQ(second, files::kReportComplete) << first << "; " << where;
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  std::string source_;
  std::string sourceBytes_;
  std::vector<std::pair<std::string, size_t>> sourceRows_;
  std::vector<Names> sourceComplex_;  // per table of sourceRows_
  Names sourceRelations_;
  Figures figures_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Every kill point of a first run, one series each, then seeded series that
// kill two or three runs in a row. mdbcheck looks at every fifth target.
TEST_P(ResumeTest, EverySeriesEndsWithTheDoneMarkerAndEveryRowOnce) {
  // The wiped header's file has a long run: every tenth point is killed alone.
  const int stride = std::string(GetParam()) == kWipedHeader ? 10 : 1;
  int writes = 1;
  for (; Series({writes}, writes % (5 * stride) == 1); writes += stride) {
  }
  const int lastKillPoint = writes - 1;
  ASSERT_GT(lastKillPoint, 10) << "too few kill points in a run";
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> point(1, lastKillPoint);
  for (int i = 0; i < 12; ++i) {
    std::vector<int> kills = {point(random), point(random)};
    if (i % 2 == 0) kills.push_back(point(random));
    Series(kills, i % 5 == 0);
  }
}

// Kills inside the copy of a large table: each run resumes after the rows
// the one before committed, and no row is lost or copied twice.
using LargeTableResumeTest = ResumeTest;
TEST_P(LargeTableResumeTest, KillsInTheRowCopyLoseNoRow) {
  std::mt19937 random(20261231);
  // One heartbeat per 50 rows: kill points spread over the whole copy.
  // mdb-reader cannot read a table with a multi-value field: the complex
  // table's targets are held against the source by our reader alone.
  const bool complex = std::string(GetParam()) == kGeneratedComplex;
  std::uniform_int_distribution<int> point(10, (complex ? kComplexRows : kLargeRows) / 50);
  for (int i = 0; i < 6; ++i) {
    std::vector<int> kills = {point(random), point(random)};
    if (i % 2 == 0) kills.push_back(point(random));
    Series(kills, i == 0 && !complex);
  }
}
INSTANTIATE_TEST_SUITE_P(Generated, LargeTableResumeTest, ::testing::Values(kGenerated, kGeneratedComplex),
                         [](const auto& info) {
                           return std::string(info.param) == kGenerated ? std::string("Plain") : std::string("Complex");
                         });

INSTANTIATE_TEST_SUITE_P(SelfRelated, ResumeTest, ::testing::Values(kSelfRelated),
                         [](const auto&) { return std::string("SelfRelated"); });

INSTANTIATE_TEST_SUITE_P(WipedHeader, ResumeTest, ::testing::Values(kWipedHeader),
                         [](const auto&) { return std::string("AceWipedHeader"); });

// The .accdb sources get ACE targets, the second with its attachments, the
// third with every kind of complex column.
INSTANTIATE_TEST_SUITE_P(Corpus, ResumeTest,
                         ::testing::Values("jet4/jackcess_indexTestV2000.mdb", "jet3/esadb_data_german.mdb",
                                           "accdb-more/law_office_russian_isuct.accdb",
                                           "accdb-more/mdbreader_attachments_v2016.accdb", kEveryComplexKind),
                         [](const auto& info) {
                           const std::string path = info.param;
                           if (path.find("attachments") != std::string::npos) return std::string("AceAttachments");
                           if (path == kEveryComplexKind) return std::string("AceEveryComplexKind");
                           return path.starts_with("accdb") ? std::string("Ace") : path.substr(0, 4) == "jet4"
                                                                                        ? std::string("Jet4")
                                                                                        : std::string("Jet3");
                         });

}  // namespace
}  // namespace tabfix
