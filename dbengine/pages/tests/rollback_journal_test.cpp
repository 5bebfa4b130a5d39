#include "dbengine/pages/rollback_journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tabfix::jet {
namespace {

constexpr uint32_t kPage = 64;

std::vector<uint8_t> Filled(uint8_t byte, size_t length) { return std::vector<uint8_t>(length, byte); }

Journal TwoPages() { return Journal{kPage, 3, {{2, Filled(0xAA, kPage)}, {0, Filled(0x11, kPage)}}}; }

TEST(RollbackJournal, OnlyTheWholeUnchangedJournalDecodes) {
  const std::vector<uint8_t> bytes = EncodeJournal(TwoPages());
  std::optional<Journal> decoded = DecodeJournal(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->page_count, 3u);
  ASSERT_EQ(decoded->pages.size(), 2u);
  EXPECT_EQ(decoded->pages[0].number, 2u);
  EXPECT_EQ(decoded->pages[1].bytes, Filled(0x11, kPage));
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(DecodeJournal(std::span(bytes).first(length))) << "torn at " << length;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> damaged = bytes;
    damaged[at] ^= 0x40;
    EXPECT_FALSE(DecodeJournal(damaged)) << "byte " << at;
  }
}

std::vector<uint8_t> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Store(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of three pages whose commit got as far as overwriting page 0 and
// appending page 3; its journal is complete or torn.
TEST(RollbackJournal, OpeningRollsBackACompleteJournalAndDropsATornOne) {
  std::string folder = (std::filesystem::temp_directory_path() / "journal-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/db.mdb";
  std::vector<uint8_t> committed = Filled(0x11, kPage);
  for (uint8_t fill : {0x22, 0xAA}) std::ranges::copy(Filled(fill, kPage), std::back_inserter(committed));
  std::vector<uint8_t> interrupted = committed;
  std::ranges::fill(std::span(interrupted).first(kPage), 0x99);
  std::ranges::copy(Filled(0x77, kPage), std::back_inserter(interrupted));
  const std::vector<uint8_t> journal = EncodeJournal(TwoPages());
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn" : "complete");
    Store(path, interrupted);
    Store(JournalPath(path), torn ? std::vector<uint8_t>(journal.begin(), journal.end() - 1) : journal);
    RecoverInterruptedCommit(path);
    EXPECT_EQ(Contents(path), torn ? interrupted : committed);
    EXPECT_FALSE(std::filesystem::exists(JournalPath(path)));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tabfix::jet
