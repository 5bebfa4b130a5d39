/*
 * Checks the list of names, the journals it is saved to and the files a run state leaves, often by
 * comparing raw bytes. The file tests get a fresh folder from the fixture, removed with its
 * contents afterwards, so they don't depend on each other's files. One test lets a thread look at
 * the row position while a journal write is still under way.
 */
#include "engine/run/state/journal_files.h"
#include "engine/run/state/resume_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "engine/run/state/row_position.h"
#include "engine/run/state/run_state.h"

namespace tabfix {
namespace {

// Reads in binary so that CR and LF arrive as they are on disk. A missing file gives an empty
// string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class JournalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the
    // X's.
    char tmpl[] = "/tmp/journal_testXXXXXX";
    dir_ = mkdtemp(tmpl);
    // The tests join folder and file name by plain concatenation.
    dir_ += "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST(ResumeList, KeysIgnoreLetterCaseAndKeepTheirOrder) {
  ResumeList list;
  list.Add("Kunden");
  // A letter outside ASCII, so that folding A to Z alone would not pass.
  list.Add("Äpfel");
  try {
    list.Add("KUNDEN");
    FAIL() << "duplicate accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), 457);
  }
  // Suppressed returns the failure, or nullopt when there was none; the comparison must be false
  // because the name is a repeat.
  EXPECT_FALSE(Suppressed([&] { list.Add("äpfel"); }) == std::nullopt);
  list.Add("Posten");
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Kunden", "Äpfel", "Posten"}));
  EXPECT_TRUE(list.Contains("ÄPFEL"));
  list.Remove("äpfel");
  EXPECT_FALSE(list.Contains("Äpfel"));
  EXPECT_THROW(list.Remove("Fehlt"), Failure);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Kunden", "Posten"}));
}

TEST_F(JournalFilesTest, RewrittenJournalIsWindows1252WithCrLf) {
  ResumeList list;
  list.Add("Straße");
  list.Add("Kunden");
  SaveResumeList(dir_ + files::kOkJournal, list);
  // "ß" is the single byte DF in Windows-1252. The literal is cut in two because "e" is a hex
  // digit and would otherwise be read as part of the escape.
  EXPECT_EQ(Slurp(dir_ + files::kOkJournal), "Stra\xDF" "e\r\nKunden\r\n");
  EXPECT_EQ(LoadResumeList(dir_ + files::kOkJournal).Names(), list.Names());
}

TEST_F(JournalFilesTest, ReadingDropsRepeatedNames) {
  // Holds repeats in other letter cases, an empty line and a last line without an end. The stream
  // is a temporary, closed at the end of the statement, so the bytes are in the file before it is
  // loaded.
  std::ofstream(dir_ + "j.txt", std::ios::binary) << "Kunden\r\nKUNDEN\r\nPosten\r\nkunden\r\n\r\nLast";
  EXPECT_EQ(LoadResumeList(dir_ + "j.txt").Names(), (std::vector<std::string>{"Kunden", "Posten", "Last"}));
  EXPECT_EQ(LoadResumeList(dir_ + "missing.txt").Count(), 0u);
}

TEST_F(JournalFilesTest, NamesOutsideWindows1252RoundTrip) {
  ResumeList list;
  // Windows-1252 has no "Č" and no Chinese characters but does have "Ä", so one file must carry
  // both sorts of name.
  list.Add("Članovi");
  list.Add("客户");
  list.Add("Ärzte");
  SaveResumeList(dir_ + files::kDataOkJournal, list);
  EXPECT_EQ(LoadResumeList(dir_ + files::kDataOkJournal).Names(), list.Names());
  AppendJournalLine(dir_ + files::kDataOkJournal, "Ärzte");
  // Still three: the appended "Ärzte" must read as the same name as the saved one, or it would
  // count as a fourth.
  EXPECT_EQ(LoadResumeList(dir_ + files::kDataOkJournal).Count(), 3u);
}

TEST_F(JournalFilesTest, AppendAndSingleLineWriters) {
  AppendJournalLine(dir_ + files::kErrorJournal, "Tabelle: A - x");
  AppendJournalLine(dir_ + files::kErrorJournal, "Tabelle: B - y");
  EXPECT_EQ(Slurp(dir_ + files::kErrorJournal), "Tabelle: A - x\r\nTabelle: B - y\r\n");
  WriteSingleLine(dir_ + files::kCurrentTableFile, "Erste");
  WriteSingleLine(dir_ + files::kCurrentTableFile, "Zweite");
  // Only the second line is left, as each call replaces the content, while AppendJournalLine above
  // adds to it.
  EXPECT_EQ(Slurp(dir_ + files::kCurrentTableFile), "Zweite\r\n");
  CreateEmptyFile(dir_ + files::kSchemaDoneMarker);
  EXPECT_TRUE(std::filesystem::exists(dir_ + files::kSchemaDoneMarker));
  EXPECT_EQ(std::filesystem::file_size(dir_ + files::kSchemaDoneMarker), 0u);
  try {
    WriteSingleLine(dir_ + "nofolder/x.txt", "a");
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), kErrPathFileAccess);
  }
}

// The user's own "log...txt" files stay: only the engine's journals go.
TEST_F(JournalFilesTest, CleanUpTakesTheJournalsOnly) {
  const char* doomed[] = {files::kOkJournal,     files::kNokJournal,    files::kCurrentTableFile, files::kSchemaDoneMarker,
                          files::kDataNokJournal, files::kDataOkJournal, files::kRunRecord,        files::kRowPosition};
  // Near misses that a pattern such as "log*.txt" would catch, among them other letter cases and
  // longer names.
  const char* kept[] = {files::kErrorJournal, files::kDoneMarker, files::kReport, "LOGmine.TXT", "log.txt", "Logbuch.txt",
                        "login_notizen.txt", "LOG.TXT", "logok.txt.bak", "mylog.txt"};
  for (auto* n : doomed) CreateEmptyFile(dir_ + n);
  for (auto* n : kept) CreateEmptyFile(dir_ + n);
  // A folder with a journal-like name must survive as well.
  std::filesystem::create_directory(dir_ + "logdir.txt");
  DeleteJournals(dir_);
  for (auto* n : doomed) EXPECT_FALSE(std::filesystem::exists(dir_ + n)) << n;
  for (auto* n : kept) EXPECT_TRUE(std::filesystem::exists(dir_ + n)) << n;
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "logdir.txt"));
}

TEST_F(JournalFilesTest, RunStateFormsPathsAndWritesSignals) {
  HeadlessUi ui;
  // The program folder is passed without its last "/", which ProgramFile adds itself.
  RunState state(ui, dir_.substr(0, dir_.size() - 1), dir_ + "neu.mdb");
  EXPECT_EQ(state.TargetFolder(), dir_);
  EXPECT_EQ(state.TargetFile(files::kOkJournal), dir_ + "logok.txt");
  // A target path without a folder gives an empty TargetFolder, so the bare name is left.
  EXPECT_EQ(RunState(ui, "/prog", "neu.mdb").TargetFile(files::kOkJournal), "logok.txt");
  EXPECT_EQ(RunState(ui, "/prog", "neu.mdb").ProgramFile(files::kCopyMarker), "/prog/CPFILE");

  state.WriteHeartbeat();
  EXPECT_EQ(Slurp(dir_ + files::kHeartbeatFile), ".");
  state.WriteHeartbeat();
  EXPECT_EQ(Slurp(dir_ + files::kHeartbeatFile), "..");

  try {
    state.ClearCopyMarker();
    FAIL() << "missing marker cleared";
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), kErrFileNotFound);
  }
  state.SetCopyMarker();
  state.SetCopyMarker();  // an engine died while the marker existed
  EXPECT_EQ(Slurp(dir_ + files::kCopyMarker), "..");
  state.ClearCopyMarker();
  EXPECT_FALSE(std::filesystem::exists(dir_ + files::kCopyMarker));
}

// A journal written while a row copy notes its rows marks the position for as
// long as the write lasts. The write goes into a pipe, more than its buffer
// holds, so that it lasts until the reader has looked.
TEST_F(JournalFilesTest, AJournalWriteMarksTheRowPositionWhileItLasts) {
  const std::string path = dir_ + files::kRowPosition;
  const std::string pipe = dir_ + "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  RowPosition position(path, "Kunde");
  position.Set(7);
  std::optional<RowPosition::At> during;
  // Opening the pipe to read waits until the writer opens its end, so the look at the position
  // can't come before the journal is opened.
  std::thread reader([&] {
    std::ifstream in(pipe, std::ios::binary);
    during = RowPosition::Read(path);
    // Must follow the look: emptying the pipe lets the write finish, and the mark may then be
    // gone.
    in.ignore(std::numeric_limits<std::streamsize>::max());
  });
  // 1048576 bytes, so the write blocks until the reader drains the pipe.
  AppendJournalLine(pipe, std::string(1 << 20, 'x'));
  // The thread fills `during`, so it may be read only after the join.
  reader.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(during->table, "Kunde");
  EXPECT_EQ(during->row, 7);
  EXPECT_TRUE(during->writing);
  // The position is still alive and mapped here; reading its file needs no unmapping first.
  std::optional<RowPosition::At> after = RowPosition::Read(path);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->writing);
  // A mark neither 0 nor 1 is damage.
  std::string bytes = Slurp(path);
  // Byte 16 is the first of the mark's four; with 2 there the number is above 1 in either byte
  // order.
  bytes[16] = 2;
  // Rewrites the file under the live mapping. Nothing stores through it from here on, and the
  // destructor only unmaps.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_FALSE(RowPosition::Read(path));
}

}  // namespace
}  // namespace tabfix
