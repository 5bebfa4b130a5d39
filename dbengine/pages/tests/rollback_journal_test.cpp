/*
 * Checks the journal in two stages: first the encoded bytes in memory, cut and altered at every
 * position, then recovery on real files in a temporary folder. Both stages use the journal from
 * TwoPages, whose page images match the committed contents in the second.
 */
#include "dbengine/pages/rollback_journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tabfix::jet {
namespace {

// Small pages keep the loops over each length and each byte short.
constexpr uint32_t kPage = 64;

std::vector<uint8_t> Filled(uint8_t byte, size_t length) { return std::vector<uint8_t>(length, byte); }

// The pages are deliberately out of order, and page 1 is absent as a page the commit did not
// touch.
Journal TwoPages() { return Journal{kPage, 3, {{2, Filled(0xAA, kPage)}, {0, Filled(0x11, kPage)}}}; }

TEST(RollbackJournal, OnlyTheWholeUnchangedJournalDecodes) {
  const std::vector<uint8_t> bytes = EncodeJournal(TwoPages());
  std::optional<Journal> decoded = DecodeJournal(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->page_count, 3u);
  ASSERT_EQ(decoded->pages.size(), 2u);
  EXPECT_EQ(decoded->pages[0].number, 2u);
  EXPECT_EQ(decoded->pages[1].bytes, Filled(0x11, kPage));
  // The journal has 32 + 2 * 68 = 168 bytes, so every length from 0 to 167 must be refused.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(DecodeJournal(std::span(bytes).first(length))) << "torn at " << length;
  std::vector<uint8_t> over_longer = bytes;
  // Adds 68 bytes, the size of one more record, which the stored count of 2 must keep out.
  over_longer.insert(over_longer.end(), kPage + 4, 0x5A);
  ASSERT_TRUE(DecodeJournal(over_longer)) << "bytes left from a longer journal after it";
  EXPECT_EQ(DecodeJournal(over_longer)->pages.size(), 2u);
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> damaged = bytes;
    // One flipped bit is enough anywhere, even in the zero field and the checksum itself. At byte
    // 8 it turns the page size 64 into 0, which is refused before the checksum is compared.
    damaged[at] ^= 0x40;
    EXPECT_FALSE(DecodeJournal(damaged)) << "byte " << at;
  }
}

std::vector<uint8_t> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete before recovery
// reads it.
void Store(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of three pages whose commit got as far as overwriting page 0 and
// appending page 3; its journal is complete, torn or finished (header zeroed).
TEST(RollbackJournal, OpeningRollsBackACompleteJournalDropsATornOneAndLeavesAFinishedOne) {
  std::string folder = (std::filesystem::temp_directory_path() / "journal-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/db.mdb";
  std::vector<uint8_t> committed = Filled(0x11, kPage);
  for (uint8_t fill : {0x22, 0xAA}) std::ranges::copy(Filled(fill, kPage), std::back_inserter(committed));
  // Starts from the three committed pages and grows to four, 256 bytes. A rollback has to restore
  // page 0 and also cut the file to 192 bytes.
  std::vector<uint8_t> interrupted = committed;
  std::ranges::fill(std::span(interrupted).first(kPage), 0x99);
  std::ranges::copy(Filled(0x77, kPage), std::back_inserter(interrupted));
  const std::vector<uint8_t> journal = EncodeJournal(TwoPages());
  std::vector<uint8_t> finished = journal;
  // Clears the 32 header bytes, as FinishJournal does.
  std::ranges::fill(std::span(finished).first(32), 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> journal;
    const std::vector<uint8_t>& after;
    bool journal_left;
  };
  for (const Case& c : {Case{"complete", journal, committed, false},
                        Case{"torn", std::vector<uint8_t>(journal.begin(), journal.end() - 1), interrupted, false},
                        Case{"finished", finished, interrupted, true}}) {
    SCOPED_TRACE(c.name);
    // Stored afresh for each case, because the rollback in the first one changes the file.
    Store(path, interrupted);
    Store(JournalPath(path), c.journal);
    RecoverInterruptedCommit(path);
    EXPECT_EQ(Contents(path), c.after);
    EXPECT_EQ(std::filesystem::exists(JournalPath(path)), c.journal_left);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tabfix::jet
