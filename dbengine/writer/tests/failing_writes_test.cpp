// Writes, syncs, renames, truncations and closes that fail, at each moment of
// a flush: the failure comes out of the call that flushed, numbered by its
// cause; the file, opened again with the C library's calls (which roll back
// a journal left hot), holds exactly its last commit point, and a new file
// has no name before its first flush; the changes stay pending, and a flush
// that returns has stored them, after it has rolled back a journal that a
// failed rollback left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rollback_journal.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/failing_file_calls.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::FailingFileCalls;
using testing::TempFolder;
using Call = FailingFileCalls::Call;
using Target = FailingFileCalls::Target;
using Fault = FailingFileCalls::Fault;
using Pages = std::vector<std::vector<uint8_t>>;

constexpr char kAccessMade[] = "jet4/adressen_german_wwrk.mdb";

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

void CopyAccessMade(const std::string& path) {
  std::filesystem::copy_file(testing::CorpusFile(kAccessMade), path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// The pages of the file as an Open with the C library's calls finds them.
Pages PagesOnDisk(const std::string& path) {
  auto file = WritablePageFile::Open(path);
  Pages pages;
  for (uint32_t number = 0; number < file->PageCount(); ++number) {
    const Result<Page> page = file->Read(number);
    const std::span<const uint8_t> bytes = page->view().bytes();
    pages.emplace_back(bytes.begin(), bytes.end());
  }
  return pages;
}

// The file and its journal are copied and the copy opened, which leaves a
// journal's rollback to the writer. No pages: no file under the path, as for
// a new file before its first flush.
void ExpectOnDisk(const std::string& path, const std::optional<Pages>& pages) {
  if (!pages) {
    EXPECT_FALSE(std::filesystem::exists(path));
    return;
  }
  TempFolder folder;
  const std::string copy = folder.File("kopie.mdb");
  std::filesystem::copy_file(path, copy);
  if (std::filesystem::exists(JournalPath(path))) std::filesystem::copy_file(JournalPath(path), JournalPath(copy));
  const Pages found = PagesOnDisk(copy);
  ASSERT_EQ(found.size(), pages->size());
  for (size_t number = 0; number < found.size(); ++number) EXPECT_EQ(found[number], (*pages)[number]) << "page " << number;
}

// A new file gets six pages; later rounds change pages 1, 3 and 4 and append
// two, so that the pages go out in three writes. `pages` follows.
void Change(WritablePageFile& file, Pages& pages, int round) {
  auto put = [&](uint32_t number) {
    std::vector<uint8_t>& bytes = file.Modify(number);
    std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(round * 16 + number));
    pages.resize(std::max<size_t>(pages.size(), number + 1));
    pages[number] = bytes;
  };
  if (file.PageCount() == 0) {
    for (int k = 0; k < 6; ++k) put(file.Append());
    return;
  }
  for (uint32_t number : {1u, 3u, 4u}) put(number);
  put(file.Append());
  put(file.Append());
}

struct FlushCase {
  const char* name;
  bool access_made;    // a copy of a file Access made, else a new file
  int flushes_before;  // that succeed before the failing call
  bool sync;           // the failing call is Sync, else Flush
  std::vector<Fault> faults;
  int number;
};

// The flush of a file opened syncs the journal (and its folder when it is
// new), writes the pages, syncs them, then zeroes the journal's header; a
// failure after the journal is written rolls the pages back (writes them,
// truncates, syncs). A new file's first flush writes its pages under another
// name and renames it; its later flushes are journaled without syncs.
const std::vector<FlushCase>& FlushCases() {
  static const std::vector<FlushCase> cases = {
      {"journal written, disk full", true, 0, false, {{Call::kWrite, Target::kJournal, 1, ENOSPC}}, kJetDiskFull},
      {"journal written, error", true, 1, false, {{Call::kWrite, Target::kJournal, 1, EIO}}, kJetDiskIo},
      {"journal synced", true, 1, false, {{Call::kSync, Target::kJournal, 1, EIO}}, kJetDiskIo},
      {"journal closed", true, 1, false, {{Call::kClose, Target::kJournal, 1, EIO}}, kJetDiskIo},
      {"new journal's folder synced", true, 0, false, {{Call::kSync, Target::kFolder, 1, EIO}}, kJetDiskIo},
      {"first pages written, disk full", true, 1, false, {{Call::kWrite, Target::kDatabase, 1, ENOSPC}}, kJetDiskFull},
      {"second pages written, error", true, 1, false, {{Call::kWrite, Target::kDatabase, 2, EIO}}, kJetDiskIo},
      {"appended pages, file too large", true, 1, false, {{Call::kWrite, Target::kDatabase, 3, EFBIG}}, kJetDiskFull},
      {"pages synced", true, 1, false, {{Call::kSync, Target::kDatabase, 1, EIO}}, kJetDiskIo},
      {"commit point written", true, 1, false, {{Call::kWrite, Target::kJournal, 2, EIO}}, kJetDiskIo},
      {"commit point closed", true, 1, false, {{Call::kClose, Target::kJournal, 2, EIO}}, kJetDiskIo},
      {"rollback truncated", true, 1, false,
       {{Call::kWrite, Target::kDatabase, 2, ENOSPC}, {Call::kTruncate, Target::kDatabase, 1, EIO}}, kJetDiskFull},
      {"rollback written", true, 1, false,
       {{Call::kWrite, Target::kDatabase, 3, EIO}, {Call::kWrite, Target::kDatabase, 4, EIO}}, kJetDiskIo},
      {"rollback synced", true, 1, false,
       {{Call::kSync, Target::kDatabase, 1, EIO}, {Call::kSync, Target::kDatabase, 2, EIO}}, kJetDiskIo},
      {"new file's pages written, disk full", false, 0, false, {{Call::kWrite, Target::kDatabase, 1, ENOSPC}}, kJetDiskFull},
      {"new file's pages written, error", false, 0, false, {{Call::kWrite, Target::kDatabase, 1, EIO}}, kJetDiskIo},
      {"new file renamed, error", false, 0, false, {{Call::kRename, Target::kDatabase, 1, EIO}}, kJetDiskIo},
      {"new file renamed, disk full", false, 0, false, {{Call::kRename, Target::kDatabase, 1, ENOSPC}}, kJetDiskFull},
      {"new file's journal written", false, 1, false, {{Call::kWrite, Target::kJournal, 1, ENOSPC}}, kJetDiskFull},
      {"new file's journal closed", false, 1, false, {{Call::kClose, Target::kJournal, 1, EIO}}, kJetDiskIo},
      {"new file's second pages written", false, 1, false, {{Call::kWrite, Target::kDatabase, 2, EIO}}, kJetDiskIo},
      {"new file's rollback truncated", false, 1, false,
       {{Call::kWrite, Target::kDatabase, 1, EIO}, {Call::kTruncate, Target::kDatabase, 1, EIO}}, kJetDiskIo},
      {"new file synced", false, 1, true, {{Call::kSync, Target::kDatabase, 1, EIO}}, kJetDiskIo},
      {"new file's folder synced", false, 1, true, {{Call::kSync, Target::kFolder, 1, ENOSPC}}, kJetDiskFull},
  };
  return cases;
}

TEST(FailingWrites, AFailedFlushThrowsItsCauseAndTheFileKeepsItsLastCommitPoint) {
  for (const FlushCase& c : FlushCases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("db.mdb");
    FailingFileCalls calls;
    std::optional<Pages> committed;
    std::unique_ptr<WritablePageFile> file;
    if (c.access_made) {
      CopyAccessMade(path);
      committed = PagesOnDisk(path);
      file = WritablePageFile::Open(path, calls);
    } else {
      file = WritablePageFile::Create(path, calls);
    }
    Pages pages = committed.value_or(Pages{});
    for (int round = 0; round < c.flushes_before; ++round) {
      Change(*file, pages, round);
      file->Flush();
      committed = pages;
    }
    if (!c.sync) Change(*file, pages, c.flushes_before);
    auto step = [&] { c.sync ? file->Sync() : file->Flush(); };

    calls.Fail(c.faults);
    EXPECT_EQ(FailureNumber(step), c.number);
    EXPECT_EQ(calls.Pending(), 0u) << "a fault did not come";
    ExpectOnDisk(path, committed);

    step();
    file.reset();
    ExpectOnDisk(path, pages);
    EXPECT_FALSE(std::filesystem::exists(JournalPath(path)));
    EXPECT_FALSE(std::filesystem::exists(path + "-neu"));
  }
}

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Memo(const std::string& s) { return Value(DaoType::kMemo, s); }

struct CommitCase {
  const char* name;
  bool access_made;  // rows go into its table Fragen, else into a new file's table
  std::vector<Fault> faults;
  int number;
};

// Rows added and committed, more rows added and their commit failed: the
// file opened again holds the rows of the first commit, and is sound.
TEST(FailingWrites, AFailedCommitLeavesTheRowsOfTheLastCommit) {
  const std::vector<CommitCase> cases = {
      {"Access made, pages written, disk full", true, {{Call::kWrite, Target::kDatabase, 2, ENOSPC}}, kJetDiskFull},
      {"Access made, commit point closed", true, {{Call::kClose, Target::kJournal, 2, EIO}}, kJetDiskIo},
      {"new, journal written", false, {{Call::kWrite, Target::kJournal, 1, EIO}}, kJetDiskIo},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("db.mdb");
    FailingFileCalls calls;
    std::unique_ptr<DatabaseWriter> db;
    std::vector<testing::TableContent> expected;
    if (c.access_made) {
      CopyAccessMade(path);
      expected = testing::ReadTables(path);
      db = DatabaseWriter::Open(path, calls);
    } else {
      db = DatabaseWriter::Create(path, kGeneralLocale, "", calls);
      db->CreateTable({.name = "Fragen",
                       .fields = {{.name = "ID", .type = DaoType::kLong},
                                  {.name = "Frage", .type = DaoType::kMemo},
                                  {.name = "Antwort1", .type = DaoType::kMemo},
                                  {.name = "Antwort2", .type = DaoType::kMemo},
                                  {.name = "Antwort3", .type = DaoType::kMemo},
                                  {.name = "Antwort4", .type = DaoType::kMemo}},
                       .indexes = {{.name = "PrimaryKey", .fields = {{"ID"}}, .primary = true}}});
      expected = {{"Fragen", {}}};
    }
    auto table = std::find_if(expected.begin(), expected.end(), [](const auto& t) { return t.name == "Fragen"; });
    ASSERT_NE(table, expected.end());
    auto add = [&](int32_t from, int32_t to, bool committed) {
      for (int32_t id = from; id < to; ++id) {
        std::vector<Value> row = {Long(id), Memo("Frage " + std::to_string(id) + std::string(200, 'x'))};
        for (int k = 1; k <= 4; ++k) row.push_back(Memo("Antwort " + std::to_string(k)));
        if (committed) table->rows.push_back(row);
        db->AddRow("Fragen", std::move(row));
      }
    };
    add(1000, 1010, true);
    db->Commit();
    add(1010, 1060, false);

    calls.Fail(c.faults);
    EXPECT_EQ(FailureNumber([&] { db->Commit(); }), c.number);
    EXPECT_EQ(calls.Pending(), 0u) << "a fault did not come";
    db.reset();

    const std::vector<testing::TableContent> found = testing::ReadTables(path);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].name, expected[k].name);
      EXPECT_TRUE(std::is_permutation(found[k].rows.begin(), found[k].rows.end(), expected[k].rows.begin(),
                                      expected[k].rows.end()))
          << found[k].name << ": " << found[k].rows.size() << " rows, " << expected[k].rows.size() << " expected";
    }
    testing::ExpectSoundFile(path, c.access_made);
  }
}

}  // namespace
}  // namespace tabfix::jet
