// Commits that find no room on the disk: a child process writes under a
// file-size limit (setrlimit RLIMIT_FSIZE, SIGXFSZ ignored, so writes past
// the limit fail with EFBIG); the failure must come out of the call that
// committed, the file must hold exactly what the last commit point left, and
// no journal may stay beside it. A repair that cannot write the header page
// fails the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/rollback_journal.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;

// Bounds every loop that waits for a commit or a failure.
constexpr int64_t kMostRows = 2'000'000;

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

void LimitFileSize(uint64_t bytes) {
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

void AppendTable(Database& db, const std::string& name) {
  TableDef table = db.CreateTableDef(name);
  table.Fields().Append(table.CreateField("Nr", static_cast<int>(DaoType::kLong)));
  table.Fields().Append(table.CreateField("Text", static_cast<int>(DaoType::kText), 255));
  Index primary = table.CreateIndex("PrimaryKey");
  primary.SetFields("Nr");
  primary.SetPrimary(true);
  table.Indexes().Append(primary);
  db.TableDefs().Append(table);
}

int64_t RowCount(Database& db, const std::string& table) {
  int64_t count = 0;
  for (Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) ++count;
  return count;
}

// What the child saw; plain bytes, sent through a pipe.
struct Outcome {
  int failure = 0;            // number of the failure the provoking call threw
  int64_t committed = 0;      // rows at the last commit point seen
  bool as_committed = false;  // the file's bytes are those of that point
  bool readable = false;      // reading afterwards gave the committed rows
  int other = 0;              // any failure outside the provoking call
  char text[300] = {};        // the failure's text
};

// Adds rows to `table` and notes each commit point in `outcome` with the
// file's bytes then, until `stop` says so or an Update fails.
class RowFiller {
 public:
  RowFiller(Database& db, const std::string& path, const std::string& table, Outcome& outcome)
      : db_(db), path_(path), rs_(db.OpenRecordset(table)), outcome_(outcome) {}

  // Returns the failure of the Update that failed, if one did.
  std::optional<Failure> AddUntil(const std::function<bool()>& stop) {
    while (!stop() && added_ < kMostRows) {
      rs_.AddNew();
      rs_.Fields()["Nr"].SetValue(Value(DaoType::kLong, static_cast<int32_t>(added_ + 1)));
      rs_.Fields()["Text"].SetValue(Value(DaoType::kText, std::string(200, static_cast<char>('a' + added_ % 26))));
      if (std::optional<Failure> failure = Suppressed([&] { rs_.Update(); })) return failure;
      ++added_;
      if (db_.UncommittedRows() == 0) {
        outcome_.committed = added_;
        committed_bytes_ = Contents(path_);
      }
    }
    return std::nullopt;
  }

  int64_t added() const { return added_; }
  Recordset& recordset() { return rs_; }
  const std::string& committed_bytes() const { return committed_bytes_; }

 private:
  Database& db_;
  std::string path_;
  Recordset rs_;
  Outcome& outcome_;
  int64_t added_ = 0;
  std::string committed_bytes_;
};

void Record(Outcome& outcome, const std::optional<Failure>& failure) {
  if (!failure) return;
  outcome.failure = failure->Number();
  std::strncpy(outcome.text, failure->what(), sizeof outcome.text - 1);
}

struct Case {
  const char* name;
  // Runs in the child; sets the limit itself and fills the outcome.
  std::function<void(const std::string& path, Outcome& outcome)> run;
};

Database Create(const std::string& path) {
  return DBEngine().CreateWorkspace("test", "Admin", "").CreateDatabase(path, "");
}

// The second table's definition does not fit.
void FailInDefinition(const std::string& path, Outcome& outcome) {
  Database db = Create(path);
  AppendTable(db, "Erste");
  const std::string committed = Contents(path);
  LimitFileSize(SizeOf(path));
  Record(outcome, Suppressed([&] { AppendTable(db, "Zweite"); }));
  outcome.as_committed = Contents(path) == committed;
  outcome.readable = db.TableDefs().Contains("Erste") && !db.TableDefs().Contains("Zweite") &&
                     RowCount(db, "Erste") == 0;
  db.Close();
}

// After a first commit of rows, a later commit inside Update finds 256 KB
// left; the row of that Update stays pending with its values.
void FailInRows(const std::string& path, Outcome& outcome) {
  Database db = Create(path);
  AppendTable(db, "Zeilen");
  RowFiller filler(db, path, "Zeilen", outcome);
  filler.AddUntil([&] { return outcome.committed > 0; });
  LimitFileSize(SizeOf(path) + (256 << 10));
  Record(outcome, filler.AddUntil([] { return false; }));
  Recordset& rs = filler.recordset();
  const bool pending = rs.EditMode() == kEditAdd &&
                       rs.Fields()["Nr"].Value() == Value(DaoType::kLong, static_cast<int32_t>(filler.added() + 1));
  rs.CancelUpdate();
  outcome.as_committed = Contents(path) == filler.committed_bytes();
  outcome.readable = pending && db.UncommittedRows() == 0 && RowCount(db, "Zeilen") == outcome.committed;
  db.Close();
}

// Rows after the last commit point need new pages, and Close finds none;
// the database is closed all the same.
void FailInClose(const std::string& path, Outcome& outcome) {
  Database db = Create(path);
  AppendTable(db, "Zeilen");
  RowFiller filler(db, path, "Zeilen", outcome);
  filler.AddUntil([&] { return outcome.committed > 0 && db.UncommittedRows() >= 500; });
  LimitFileSize(SizeOf(path));
  Record(outcome, Suppressed([&] { db.Close(); }));
  outcome.as_committed = Contents(path) == filler.committed_bytes();
  outcome.readable = FailureNumber([&] { db.TableDefs(); }) == jet::kJetObjectClosed &&
                     FailureNumber([&] { db.Close(); }) == 0;
}

// The repair of a wiped header page finds room for its first 100 bytes only.
void FailInRepair(const std::string& path, Outcome& outcome) {
  LimitFileSize(100);
  Record(outcome, Suppressed([&] { DBEngine().RepairDatabase(path); }));
}

// Runs the case in a child process and returns what it saw.
Outcome RunLimited(const Case& c, const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    Outcome outcome;
    if (std::optional<Failure> failure = Suppressed([&] { c.run(path, outcome); })) {
      outcome.other = failure->Number();
      std::strncpy(outcome.text, failure->what(), sizeof outcome.text - 1);
    }
    const bool sent = write(pipe_fds[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
    _exit(sent ? 0 : 1);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  const ssize_t got = read(pipe_fds[0], &outcome, sizeof outcome);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof outcome));
  return outcome;
}

TEST(DiskFullTest, FailedCommitThrows3026AndTheFileKeepsTheLastCommitPoint) {
  for (const Case& c : {Case{"Definition", FailInDefinition}, Case{"Zeilen", FailInRows},
                        Case{"Close", FailInClose}}) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    const std::string path = folder.File("voll.mdb");
    const Outcome outcome = RunLimited(c, path);
    EXPECT_EQ(outcome.other, 0) << outcome.text;
    EXPECT_EQ(outcome.failure, jet::kJetDiskFull) << outcome.text;
    EXPECT_NE(std::string(outcome.text).find("Nicht genügend Speicherplatz auf dem Datenträger: '" + path),
              std::string::npos)
        << outcome.text;
    EXPECT_TRUE(outcome.as_committed);
    EXPECT_TRUE(outcome.readable);
    EXPECT_FALSE(std::filesystem::exists(jet::JournalPath(path)));

    Database db = Database::Open(path, true, "");
    const std::string table = db.TableDefs().Contains("Zeilen") ? "Zeilen" : "Erste";
    EXPECT_EQ(RowCount(db, table), outcome.committed);
    db.Close();
    EXPECT_EQ(testing::MdbcheckComplaint(path), "");
  }
}

TEST(DiskFullTest, RepairThatCannotWriteTheHeaderThrows3026) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("voll.mdb");
  Database db = Create(path);
  AppendTable(db, "Erste");
  db.Close();
  const std::string intact = Contents(path);
  std::string wiped = intact;
  std::fill(wiped.begin(), wiped.begin() + 0x18, '\x5A');
  std::ofstream(path, std::ios::binary | std::ios::trunc) << wiped;

  const Outcome outcome = RunLimited(Case{"Kopfseite", FailInRepair}, path);
  EXPECT_EQ(outcome.other, 0) << outcome.text;
  EXPECT_EQ(outcome.failure, jet::kJetDiskFull) << outcome.text;
  EXPECT_NE(std::string(outcome.text).find("Nicht genügend Speicherplatz auf dem Datenträger: '" + path),
            std::string::npos)
      << outcome.text;

  // With room, a repair finishes what the failed one began.
  DBEngine().RepairDatabase(path);
  EXPECT_TRUE(Contents(path) == intact);
}

}  // namespace
}  // namespace tabfix::dao
