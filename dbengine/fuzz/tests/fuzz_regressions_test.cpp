// The fuzz target's entry point over every input it found a fault with, under
// the sanitizers of the normal build, and over intact files, where it must
// read everything without a single failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dbengine/fuzz/full_read.h"

namespace tabfix::fuzz {
namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, EveryFindingReadsWithoutFault) {
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TABFIX_FUZZ_REGRESSIONS_DIR)) {
    if (entry.path().extension() != ".mdb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<uint8_t> bytes = FileBytes(entry.path());
    EXPECT_NO_THROW(ReadWholeDatabase(bytes));
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

struct IntactFile {
  const char* path;
  int64_t user_rows;  // at least these rows: the user tables' rows, system tables come on top
  int64_t complex_rows = 0;  // the rows of the complex fields' values
};

class IntactFileTest : public ::testing::TestWithParam<IntactFile> {};

TEST_P(IntactFileTest, ReadsEverythingWithoutFailure) {
  std::vector<uint8_t> bytes = FileBytes(std::string(TABFIX_CORPUS_DIR) + "/" + GetParam().path);
  ReadSummary summary = ReadWholeDatabase(bytes);
  EXPECT_EQ(summary.failures, 0);
  EXPECT_GT(summary.tables, 0);
  EXPECT_GE(summary.rows, GetParam().user_rows);
  EXPECT_GT(summary.values, summary.rows);
  EXPECT_GE(summary.index_entries, GetParam().user_rows);
  EXPECT_EQ(summary.complex_rows, GetParam().complex_rows);
}

INSTANTIATE_TEST_SUITE_P(Corpus, IntactFileTest,
                         ::testing::Values(IntactFile{"jet3/jackcess_compIndexTestV1997.mdb", 512},
                                           IntactFile{"jet4/jackcess_compIndexTestV2000.mdb", 512},
                                           IntactFile{"encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb", 2},
                                           IntactFile{"encrypted/jet4_password_mdbreader_V2003_with-password.mdb", 3},
                                           IntactFile{"accdb/jackcess_complexDataTestV2010.accdb", 4, 15}));

}  // namespace
}  // namespace tabfix::fuzz
