// Kills the crash writer at seeded points of its writes and syncs and checks
// what each crash left: once our engine has opened the file (rolling back an
// interrupted commit), it holds exactly the steps up to the last commit point
// the writer saw, or up to the next one, with sound tables, indexes and page
// maps. For every fifth point both independent readers must read the file
// too, and the file must take more writing. The same in a copy of a file
// that Access made, whose own tables must stay as they were.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "dbengine/crash/crash_workload.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/rollback_journal.h"
#include "dbengine/writer/tests/written_file_check.h"

extern char** environ;

namespace tabfix::crash {
namespace {

using jet::testing::ExpectSoundFile;
using jet::testing::OracleComplaint;
using jet::testing::ReadTables;
using jet::testing::TempFolder;

constexpr size_t kCrashPoints = 100;
constexpr size_t kOracleEvery = 5;

struct WriterRun {
  bool completed = false;
  std::vector<size_t> durable;  // step counts the writer saw committed, in order
  long calls = 0;
};

// With `base`, the writer works in a copy of that file instead of a new one.
WriterRun RunWriter(const std::string& database, const std::string& log, std::optional<long> crash_at,
                    const std::string& base) {
  if (!base.empty()) std::filesystem::copy_file(base, database, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  if (crash_at) environment.push_back("TABFIX_CRASH_AT=" + std::to_string(*crash_at));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = TABFIX_CRASH_WRITER;
  std::string existing = "--vorhanden";
  char* argv[] = {program.data(), const_cast<char*>(database.c_str()), const_cast<char*>(log.c_str()),
                  base.empty() ? nullptr : existing.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) throw std::runtime_error("spawn");
  int status = 0;
  waitpid(pid, &status, 0);
  WriterRun run;
  run.completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(run.completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
  std::ifstream lines(log);
  std::string word;
  size_t number = 0;
  while (lines >> word >> number) {
    if (word == "durable") run.durable.push_back(number);
    if (word == "calls") run.calls = static_cast<long>(number);
  }
  return run;
}

bool SameRows(std::vector<std::vector<jet::Value>> found, const std::vector<std::vector<jet::Value>>& expected) {
  auto by_key = [](const auto& a, const auto& b) { return a[0].template As<int32_t>() < b[0].template As<int32_t>(); };
  std::sort(found.begin(), found.end(), by_key);
  return found == expected;
}

// The same rows in any order.
bool SameRowsAnyOrder(std::vector<std::vector<jet::Value>> found, const std::vector<std::vector<jet::Value>>& expected) {
  if (found.size() != expected.size()) return false;
  for (const std::vector<jet::Value>& row : expected) {
    auto at = std::find(found.begin(), found.end(), row);
    if (at == found.end()) return false;
    found.erase(at);
  }
  return true;
}

// True when the file holds exactly what the first `done` steps write, beside
// the `base` tables as they were.
bool Holds(const std::string& path, size_t done, const std::vector<jet::testing::TableContent>& base) {
  Expected expected = ExpectedAfter(done);
  std::vector<jet::testing::TableContent> tables = ReadTables(path);
  if (tables.size() != expected.tables.size() + base.size()) return false;
  for (const jet::testing::TableContent& table : base) {
    auto found = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.name == table.name; });
    if (found == tables.end() || !SameRowsAnyOrder(found->rows, table.rows)) return false;
  }
  for (const Expected::Table& table : expected.tables) {
    auto found = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.name == table.name; });
    if (found == tables.end() || !SameRows(found->rows, table.rows)) return false;
  }
  dao::Database db = dao::DBEngine().CreateWorkspace("check", "Admin", "").OpenDatabase(path, true);
  return db.Relations().Contains(kRelationName) == expected.relation;
}

std::string Summary(const std::string& path) {
  std::string text;
  for (const auto& table : ReadTables(path)) text += table.name + ":" + std::to_string(table.rows.size()) + " ";
  return text;
}

// Writing goes on where the crash stopped it.
void ExpectWritable(const std::string& path, bool access_made) {
  {
    dao::Database db = dao::DBEngine().CreateWorkspace("check", "Admin", "").OpenDatabase(path);
    dao::TableDef table = db.CreateTableDef("Nachtrag");
    table.Fields().Append(table.CreateField("Wert", static_cast<int>(jet::DaoType::kLong)));
    db.TableDefs().Append(table);
    dao::Recordset rs = db.OpenRecordset("Nachtrag");
    for (int32_t k = 0; k < 3; ++k) {
      rs.AddNew();
      rs.Fields()["Wert"].SetValue(jet::Value(jet::DaoType::kLong, k));
      rs.Update();
    }
    db.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(jet::JournalPath(path))) << "the writer deletes its journal when it closes";
  ExpectSoundFile(path, access_made);
}

// Whether a complete journal lies beside the file; once our engine has
// opened it, only a finished one may be left.
bool HotJournalLeft(const std::string& path) {
  std::ifstream in(jet::JournalPath(path), std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return jet::DecodeJournal(bytes).has_value();
}

std::vector<long> CrashPoints(long calls) {
  std::vector<long> all(static_cast<size_t>(calls));
  for (long k = 0; k < calls; ++k) all[static_cast<size_t>(k)] = k + 1;
  std::mt19937 random(20261216);
  std::shuffle(all.begin(), all.end(), random);
  all.resize(std::min(all.size(), kCrashPoints));
  std::sort(all.begin(), all.end());
  return all;
}

// The file the writer starts from: none (a new database) or one Access made.
class CrashTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (*GetParam() != '\0') {
      base_ = std::string(TABFIX_CORPUS_DIR) + "/" + GetParam();
      base_tables_ = ReadTables(base_);
    }
    WriterRun whole = RunWriter(folder_.File("ganz.mdb"), folder_.File("ganz.log"), std::nullopt, base_);
    ASSERT_TRUE(whole.completed);
    ASSERT_TRUE(Holds(folder_.File("ganz.mdb"), Steps().size(), base_tables_)) << Summary(folder_.File("ganz.mdb"));
    ASSERT_EQ(whole.durable.back(), Steps().size());
    ASSERT_FALSE(std::filesystem::exists(jet::JournalPath(folder_.File("ganz.mdb"))));
    reference_ = whole;
  }

  // The commit point after the one the writer saw last, if any.
  std::optional<size_t> NextDurable(std::optional<size_t> seen) const {
    for (size_t done : reference_.durable)
      if (!seen || done > *seen) return done;
    return std::nullopt;
  }

  TempFolder folder_;
  WriterRun reference_;
  std::string base_;
  std::vector<jet::testing::TableContent> base_tables_;
};

TEST_P(CrashTest, EveryCrashLeavesTheLastCommitOrTheNextOne) {
  std::vector<long> points = CrashPoints(reference_.calls);
  ASSERT_EQ(points.size(), kCrashPoints) << "the workload makes too few calls to crash in";
  for (size_t n = 0; n < points.size(); ++n) {
    SCOPED_TRACE("Absturz beim Aufruf " + std::to_string(points[n]) + " von " + std::to_string(reference_.calls));
    const std::string path = folder_.File("abbruch" + std::to_string(n) + ".mdb");
    WriterRun run = RunWriter(path, folder_.File("abbruch.log"), points[n], base_);
    ASSERT_FALSE(run.completed);
    std::optional<size_t> seen = run.durable.empty() ? std::nullopt : std::optional(run.durable.back());
    std::optional<size_t> next = NextDurable(seen);
    if (base_.empty() && !std::filesystem::exists(path)) {
      EXPECT_FALSE(seen) << "committed, but no file";
      continue;
    }
    bool holds_seen = (seen || !base_.empty()) && Holds(path, seen.value_or(0), base_tables_);
    EXPECT_FALSE(HotJournalLeft(path));
    bool holds_next = !holds_seen && next && Holds(path, *next, base_tables_);
    EXPECT_TRUE(holds_seen || holds_next) << "Stand " << Summary(path) << " nach Schritt " << seen.value_or(0);
    ExpectSoundFile(path, !base_.empty());
    if (n % kOracleEvery != 0) continue;
    // The readers disagree on some of Access's own catalog rows from the start.
    EXPECT_EQ(OracleComplaint(path, base_.empty()), "");
    ExpectWritable(path, !base_.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CrashTest, ::testing::Values("", "jet4/adressen_german_wwrk.mdb"),
                         [](const auto& info) { return *info.param == '\0' ? std::string("New") : std::string("AccessMade"); });

}  // namespace
}  // namespace tabfix::crash
