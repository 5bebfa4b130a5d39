/*
 * Checks the path helpers against fixed tables, file probing against a real temporary folder, and
 * the program folder with and without its environment override. The file tests share a fixture
 * that creates the folder before each test and removes it afterwards.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/failure.h"

namespace tabfix {
namespace {

TEST(PathHelpers, SplitAtTheLastSlash) {
  struct Case {
    std::string path, name, directory;
  };
  // A bare "alt.mdb" gives two empty parts: without a slash the text does not count as a file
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
  // One character more than the 32767 that are allowed.
  std::string path(32768, 'a');
  EXPECT_THROW(FileNameOf(path), Failure);
  EXPECT_THROW(DirectoryOf(path), Failure);
}

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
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
  EXPECT_FALSE(FileExists(dir_));
  if (geteuid() != 0) {  // root reads whatever the mode says
    chmod(file.c_str(), 0);
    EXPECT_FALSE(FileExists(file));
  }
}

TEST(ProgramFolder, EnvironmentOverridesTheExecutablesFolder) {
  setenv("TABDESK_PROGRAM_DIR", "/opt/tab/", 1);
  EXPECT_EQ(ProgramFolder(), "/opt/tab");
  // The variable must be gone before the second check, or the override would win again.
  unsetenv("TABDESK_PROGRAM_DIR");
  EXPECT_EQ(ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace tabfix
