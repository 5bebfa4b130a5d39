// A database closed cleanly leaves no "<file>-journal" beside it, however it
// was written before: only a commit cut short needs one for the next open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/rollback_journal.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;

// Built once before the tests run; the writer forked below works on its own copy, inherited from
// the parent process.
const Workspace kWorkspace = DBEngine().CreateWorkspace("test", "Admin", "");

// Fills the new table with the rows 0, 1 and 2 and returns without closing the database, so each
// caller decides how the writing ends.
void AddTable(Database& db, const std::string& name) {
  TableDef table = db.CreateTableDef(name);
  table.Fields().Append(table.CreateField("Nr", static_cast<int>(DaoType::kLong)));
  db.TableDefs().Append(table);
  Recordset rs = db.OpenRecordset(name);
  for (int32_t k = 0; k < 3; ++k) {
    rs.AddNew();
    rs.Fields()["Nr"].SetValue(Value(DaoType::kLong, k));
    rs.Update();
  }
}

bool JournalLeft(const std::string& path) { return std::filesystem::exists(jet::JournalPath(path)); }

// A writer that dies between two commits, as a killed engine does: its
// journal stays, finished.
void KillWriterBetweenCommits(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    Database db = kWorkspace.OpenDatabase(path);
    AddTable(db, "Abgebrochen");
    db.TableDefs();
    // Ends the child at once without running the destructor of `db`, so nothing closes the
    // database. Returning instead would let the child carry on with the parent's test.
    _exit(0);
  }
  int status = 0;
  // The writer must be gone before the caller opens the same file.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without a journal left here, the cases that build on this would pass without having anything
  // to clean up.
  ASSERT_TRUE(JournalLeft(path));
}

TEST(JournalCleanupTest, ACleanlyClosedDatabaseLeavesNoJournal) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> run;  // on a database with a table "Erste"
  };
  const std::vector<Case> cases = {
      {"geändert und geschlossen",
       [](const std::string& path) {
         Database db = kWorkspace.OpenDatabase(path);
         AddTable(db, "Zweite");
         db.Close();
       }},
      {"ohne Close aufgegeben",
       [](const std::string& path) {
         // No Close here: `db` goes out of scope at the end of the lambda, and its destruction
         // alone has to leave the folder without a journal.
         Database db = kWorkspace.OpenDatabase(path);
         AddTable(db, "Zweite");
       }},
      {"nach einem abgestorbenen Schreiber nur gelesen",
       [](const std::string& path) {
         KillWriterBetweenCommits(path);
         Database db = kWorkspace.OpenDatabase(path);
         // The dead writer's table must survive the open that finds its journal.
         EXPECT_TRUE(db.TableDefs().Contains("Abgebrochen"));
         db.Close();
       }},
      {"nach einem abgestorbenen Schreiber geändert",
       [](const std::string& path) {
         KillWriterBetweenCommits(path);
         Database db = kWorkspace.OpenDatabase(path);
         AddTable(db, "Zweite");
         db.Close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    const std::string path = folder.File("ziel.mdb");
    Database created = kWorkspace.CreateDatabase(path, "");
    AddTable(created, "Erste");
    created.Close();
    // Checked before the case runs, so a journal found afterwards can only come from the case
    // itself.
    EXPECT_FALSE(JournalLeft(path));
    c.run(path);
    EXPECT_FALSE(JournalLeft(path));
    EXPECT_EQ(testing::MdbcheckComplaint(path), "");
  }
}

}  // namespace
}  // namespace tabfix::dao
