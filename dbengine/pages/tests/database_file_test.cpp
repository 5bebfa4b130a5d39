#include "dbengine/pages/database_file.h"

#include <gtest/gtest.h>

#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

TEST(DatabaseFile, OpensJet3AndJet4WithTheirPageSizes) {
  auto jet3 = DatabaseFile::Open(CorpusFile("jet3/jackcess_testV1997.mdb"), "");
  EXPECT_EQ(jet3->version(), JetVersion::kJet3);
  EXPECT_EQ(jet3->pages().PageSize(), 2048u);
  EXPECT_EQ(jet3->header().code_page, 1252);
  auto jet4 = DatabaseFile::Open(CorpusFile("jet4/jackcess_testV2000.mdb"), "");
  EXPECT_EQ(jet4->version(), JetVersion::kJet4);
  EXPECT_EQ(jet4->pages().PageSize(), 4096u);
  EXPECT_EQ(jet4->header().sort_order, 1033);
}

}  // namespace
}  // namespace tabfix::jet
