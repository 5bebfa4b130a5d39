/*
 * Checks the path helpers, the file tests and the choice of the program folder against the real
 * file system. Tests that need files get a fresh temporary folder from the FileExistsTest fixture,
 * which is removed afterwards; ProgramFolderTest is the same fixture under another name. Most
 * checks run through tables of cases, and each prints its input on failure. The two ProgramFolder
 * tests without a fixture change the process environment and must unset the variable again.
 */
#include "common/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/failure.h"
#include "common/repair_files.h"

namespace tabfix {
namespace {

TEST(PathHelpers, SplitAtTheLastSlash) {
  struct Case {
    std::string path, name, directory;
  };
  // A name without a slash yields two empty parts, so "alt.mdb" is not returned as its own file
  // name.
  const Case cases[] = {
      {"/Daten/alt.mdb", "alt.mdb", "/Daten/"},
      {"", "", ""},
      {"alt.mdb", "", ""},
      {"/", "", "/"},
      {"/Daten/", "", "/Daten/"},
      {"/a b/Über ß.mdb", "Über ß.mdb", "/a b/"},
      {"rel/dir/x", "x", "rel/dir/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
  }
}

TEST(PathHelpers, OverlongPathOverflows) {
  // One character over the limit of 32767.
  std::string path(32768, 'a');
  EXPECT_THROW(FileNameOf(path), Failure);
  EXPECT_THROW(DirectoryOf(path), Failure);
}

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/files_testXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FileExistsTest, TrueOnlyForAReadableFile) {
  std::string file = dir_ + "/f.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir_ + "/missing.txt"));
  EXPECT_FALSE(FileExists(dir_ + "/nofolder/f.txt"));
  EXPECT_FALSE(FileExists(""));
  // A directory can be opened read-only, so only the check for a regular file rules it out.
  EXPECT_FALSE(FileExists(dir_));
  if (geteuid() != 0) {  // root reads whatever the mode says
    // Mode 0 does not hinder TearDown, since deleting a file needs rights on its folder, not on
    // the file.
    chmod(file.c_str(), 0);
    EXPECT_FALSE(FileExists(file));
  }
}

TEST_F(FileExistsTest, NoFifoSocketOrDeviceAndNoWait) {
  std::string fifo = dir_ + "/fifo.mdb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string socketPath = dir_ + "/socket.mdb";
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the zeroed array holds keeps the path terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // bind is what creates the socket file in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a writer on the FIFO an open for reading would not wait, so this
  // case cannot hang; the one without a writer follows once it passes.
  int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // ASSERT leaves the test at the first wrong answer, before the call that could hang. /dev/null
  // opens for reading without trouble and is refused for its type alone.
  for (const std::string& path : {fifo, socketPath, std::string("/dev/null")}) ASSERT_FALSE(FileExists(path)) << path;
  close(writer);
  EXPECT_FALSE(FileExists(fifo));
  close(sock);
}

TEST_F(FileExistsTest, SameFileUnderAnySpelling) {
  namespace fs = std::filesystem;
  const std::string a = dir_ + "/a.mdb";
  std::ofstream(a) << "a";
  // Same content as a.mdb but another inode: equal bytes must not make two files the same.
  std::ofstream(dir_ + "/copy.mdb") << "a";
  fs::create_directory(dir_ + "/sub");
  fs::create_symlink(a, dir_ + "/link.mdb");
  fs::create_hard_link(a, dir_ + "/hard.mdb");
  fs::create_directory_symlink(dir_ + "/sub", dir_ + "/subLink");
  // Relative to the current folder, so it holds only while the process stays there.
  const std::string relative = fs::relative(a).string();
  struct Case {
    std::string first, second;
    bool same;
  };
  // The cases cover two existing files, one missing and both missing. The "nofolder" pair is
  // spelled identically and is still not the same file, because a path whose folder is missing
  // cannot be resolved.
  const Case cases[] = {
      {a, a, true},
      {a, dir_ + "/./a.mdb", true},
      {a, dir_ + "/sub/../a.mdb", true},
      {a, relative, true},
      {a, dir_ + "/link.mdb", true},
      {a, dir_ + "/hard.mdb", true},
      {dir_ + "/neu.mdb", dir_ + "/sub/../neu.mdb", true},   // neither exists yet
      {dir_ + "/sub/neu.mdb", dir_ + "/subLink/neu.mdb", true},
      {a, dir_ + "/copy.mdb", false},
      {a, dir_ + "/neu.mdb", false},
      {dir_ + "/neu.mdb", dir_ + "/sub/neu.mdb", false},
      {dir_ + "/nofolder/a.mdb", dir_ + "/nofolder/a.mdb", false},
      {a, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameFile(c.first, c.second), c.same) << c.first << " / " << c.second;
    // Asked again with the arguments swapped, since the answer must not depend on which of the two
    // files is missing.
    EXPECT_EQ(SameFile(c.second, c.first), c.same) << c.second << " / " << c.first;
  }
}

TEST_F(FileExistsTest, DeleteJournalsTakesTheJournalsOnly) {
  // Names close to the journals', such as "LOGOK.TXT", which differs from "logok.txt" only in
  // case, and files of a repair that kJournals leaves out. This needs a case-sensitive file
  // system.
  const char* kept[] = {"Logbuch.txt", "login_notizen.txt", "LOG.TXT", "LOGOK.TXT", "log.txt",
                        files::kErrorJournal, files::kDoneMarker, files::kReport, files::kWorkingCopy};
  // Each temporary stream creates its empty file and closes it at the end of the statement.
  for (const char* name : files::kJournals) std::ofstream(dir_ + "/" + name);
  for (const char* name : kept) std::ofstream(dir_ + "/" + name) << "mine";
  DeleteJournals(dir_ + "/");
  for (const char* name : files::kJournals) EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + name)) << name;
}

TEST(ProgramFolder, EnvironmentOverridesTheExecutablesFolder) {
  setenv("TABDESK_PROGRAM_DIR", "/opt/tab/", 1);
  EXPECT_EQ(ProgramFolder(), "/opt/tab");
  unsetenv("TABDESK_PROGRAM_DIR");
  // Holds only while the test program's folder is writable and is not the installed programs'
  // folder; otherwise the state folder would be chosen.
  EXPECT_EQ(ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(ProgramFolder, EngineFolderIsTheEnvironmentsOrTheExecutablesFolder) {
  setenv("TABDESK_PROGRAM_DIR", "/opt/tab/", 1);
  EXPECT_EQ(EngineFolder(), "/opt/tab");
  unsetenv("TABDESK_PROGRAM_DIR");
  EXPECT_EQ(EngineFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

// A temporary folder standing in for the binary's folder, HOME and XDG_STATE_HOME.
using ProgramFolderTest = FileExistsTest;

TEST_F(ProgramFolderTest, ChoiceAndTheFoldersItMakes) {
  const std::string bin = dir_ + "/bin", home = dir_ + "/home";
  struct Case {
    ProgramFolderInputs inputs;
    std::string folder;  // relative to dir_ when it starts without "/"
    std::vector<std::string> made;  // folders the choice makes, relative to dir_
  };
  // The order matters, as all cases share dir_. The fifth makes the folders under home, so the
  // last one, which ends up in the same place, lists none.
  const Case cases[] = {
      {{"/opt/tab/", bin, true, dir_ + "/state", home}, "/opt/tab", {}},
      {{"/opt/tab", bin, false, "", ""}, "/opt/tab", {}},
      {{"", bin, true, dir_ + "/state", home}, "bin", {}},
      {{"", bin, false, dir_ + "/state/", home}, "state/tabdesk", {"state", "state/tabdesk"}},
      {{"", bin, false, "", home}, "home/.local/state/tabdesk",
       {"home", "home/.local", "home/.local/state", "home/.local/state/tabdesk"}},
      // The XDG rules ignore a relative state folder.
      {{"", bin, false, "state", home + "/"}, "home/.local/state/tabdesk", {}},
  };
  for (const auto& c : cases) {
    const std::string expected = c.folder.starts_with('/') ? c.folder : dir_ + "/" + c.folder;
    EXPECT_EQ(ChooseProgramFolder(c.inputs), expected) << expected;
    for (const std::string& made : c.made) {
      struct stat st {};
      ASSERT_EQ(::stat((dir_ + "/" + made).c_str(), &st), 0) << made;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
      // Checked for the upper folders as well, because each missing one must be private, not just
      // the last.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
  }
  // The binary's folder is returned as given, neither checked nor made, so it never appears on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(bin));
}

TEST_F(ProgramFolderTest, StateFolderThatCannotBeMadeFails) {
  std::ofstream(dir_ + "/datei") << "kein Ordner";
  // The first case has no folder to start from and fails before any mkdir. In the second, mkdir on
  // "datei" reports EEXIST and passes, and only "datei/tabdesk" below it fails. The third fails at
  // "datei/unten".
  const ProgramFolderInputs cases[] = {
      {"", dir_, false, "", ""},
      {"", dir_, false, dir_ + "/datei", ""},
      {"", dir_, false, dir_ + "/datei/unten", ""},
  };
  for (const auto& inputs : cases) {
    try {
      ChooseProgramFolder(inputs);
      ADD_FAILURE() << inputs.stateHome;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), kErrPathFileAccess) << inputs.stateHome;
      // The word occurs in every message ChooseProgramFolder can fail with, so the check fits all
      // three cases.
      EXPECT_NE(failure.Text().find("Programmordner"), std::string::npos) << failure.Text();
    }
  }
}

}  // namespace
}  // namespace tabfix
