/*
 * Writes index pages with EncodeIndexPage, reads them back with DecodeIndexPage and compares
 * entries and links, looking at raw page bytes where the layout matters. SampleLeaf is shared by
 * the round-trip and damage tests, whose byte counts and offsets depend on its three entries. A
 * seeded random test holds the running size of EntryArea against EntryAreaSize, and the last test
 * sends the index pages of real database files through decode, encode and decode.
 */
#include "dbengine/index/index_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

namespace layout = index_page_layout;

IndexEntry Entry(std::vector<uint8_t> key, uint32_t page, uint8_t row, uint32_t child = 0) {
  return IndexEntry{std::move(key), RowPointer{page, row}, child};
}

// Each key has five bytes and is followed on the page by a four-byte row pointer, three for the
// page and one for the row, so a whole entry takes nine bytes. Changing the keys here changes the
// numbers the tests below expect.
IndexPage SampleLeaf() {
  IndexPage page;
  page.owner = 0x21;
  page.prev_page = 7;
  page.next_page = 9;
  page.entries = {Entry({0x7F, 0x80, 0x00, 0x00, 0x01}, 0x30, 1),
                  Entry({0x7F, 0x80, 0x00, 0x00, 0x02}, 0x30, 2),
                  Entry({0x7F, 0x80, 0x00, 0x01, 0x00}, 0x31, 0)};
  return page;
}

ByteView View(const std::vector<uint8_t>& bytes) { return ByteView(bytes); }

TEST(IndexPage, LeafRoundTripsWithSharedPrefix) {
  for (JetVersion version : {JetVersion::kJet3, JetVersion::kJet4}) {
    const IndexPage leaf = SampleLeaf();
    Result<std::vector<uint8_t>> bytes = EncodeIndexPage(leaf, version);
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t>& b = *bytes;
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[layout::PrefixOffset(version)], 3);  // 7F 80 00 shared, the rest differs
    // The first entry is stored whole, 5 + 4 bytes; the other two leave out the three shared bytes
    // and take 6 each.
    const size_t used = 9 + 6 + 6;
    // Free space is a little-endian 16-bit count at byte 2: what is left of the page after the
    // header area and the 21 entry bytes.
    EXPECT_EQ(b[2] | b[3] << 8, int(b.size() - layout::EntriesOffset(version) - used));
    // The bitmap has one bit per offset in the entry area, lowest bit first. Offset 9 is bit 1 of
    // byte 1, 15 is bit 7 of byte 1, and 21 is bit 5 of byte 2.
    EXPECT_EQ(b[layout::BitmapOffset(version) + 1], 0x02 | 0x80);  // entries end at 9, 15
    EXPECT_EQ(b[layout::BitmapOffset(version) + 2], 0x20);         // and 21
    Result<IndexPage> back = DecodeIndexPage(View(b), version);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->entries, leaf.entries);
    EXPECT_TRUE(back->leaf);
    EXPECT_EQ(back->owner, 0x21u);
    EXPECT_EQ(back->prev_page, 7u);
    EXPECT_EQ(back->next_page, 9u);
  }
}

TEST(IndexPage, NodeEntriesCarryTheirChild) {
  IndexPage node;
  node.leaf = false;
  // The tail child has no entry of its own, so the node leads to three children while its entry
  // count stays 2.
  node.tail_page = 0x44;
  node.entries = {Entry({0x7F, 0x01}, 0x30, 1, 0x42), Entry({0x7F, 0x02}, 0x30, 2, 0x43)};
  Result<std::vector<uint8_t>> bytes = EncodeIndexPage(node, JetVersion::kJet4);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[layout::NodeMarkOffset(JetVersion::kJet4)], 0x01);
  Result<IndexPage> back = DecodeIndexPage(View(*bytes), JetVersion::kJet4);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->leaf);
  EXPECT_EQ(back->tail_page, 0x44u);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[1].child, 0x43u);
  EXPECT_EQ(back->entries[1].key, (std::vector<uint8_t>{0x7F, 0x02}));
}

TEST(IndexPage, PrefixNeverTakesTheRowByte) {
  IndexPage leaf;
  leaf.entries = {Entry({0x7F, 0x05}, 0x30, 1), Entry({0x7F, 0x05}, 0x30, 2)};
  Result<std::vector<uint8_t>> bytes = EncodeIndexPage(leaf, JetVersion::kJet4);
  ASSERT_TRUE(bytes);
  // The prefix runs past the key into the row pointer: two key bytes plus three equal page bytes
  // give 5, and the differing row bytes 1 and 2 end it.
  EXPECT_EQ((*bytes)[layout::PrefixOffset(JetVersion::kJet4)], 5);
}

TEST(IndexPage, RefusesEntriesBeyondTheEntryArea) {
  IndexPage leaf;
  // The first key byte differs in each entry, so nothing is shared and the area needs 201 * 9 =
  // 1809 bytes, too many for a Jet 3 page but not for a Jet 4 page.
  for (uint32_t k = 0; k < 201; ++k)
    leaf.entries.push_back(Entry(std::vector<uint8_t>(5, uint8_t(k)), k + 1, 0));
  EXPECT_GT(EntryAreaSize(leaf.entries, true), layout::MaxEntryBytes(JetVersion::kJet3));
  EXPECT_FALSE(EncodeIndexPage(leaf, JetVersion::kJet3));
  EXPECT_TRUE(EncodeIndexPage(leaf, JetVersion::kJet4));
}

struct Damage {
  const char* name;
  size_t offset;  // into a Jet 4 page holding SampleLeaf()
  uint8_t value;
};

// Seeded inserts behind the first entry and one before it, into
// leaves and nodes: the kept area always equals the page measured whole.
TEST(IndexPage, EntryAreaFollowsInsertsExactly) {
  // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
  std::mt19937 random(20261216);
  for (bool leaf : {true, false}) {
    std::vector<IndexEntry> entries;
    EntryArea area(entries, leaf);
    for (int step = 0; step < 200; ++step) {
      // Shorter runs of 0x50 come later and sort last: the prefix shrinks
      // through entries added behind the first.
      IndexEntry entry{{0x7F}, RowPointer{static_cast<uint32_t>(random() % 3), static_cast<uint8_t>(random() % 4)},
                       static_cast<uint32_t>(random())};
      // Steps 0 to 29 use six 0x50 bytes, steps 30 to 59 five, and so on down to one; std::max
      // keeps it at one from step 180, where 6 - 6 would give none. The two bytes added next are
      // at least 0x51, which is why a shorter run sorts later.
      entry.key.insert(entry.key.end(), static_cast<size_t>(std::max(1, 6 - step / 30)), 0x50);
      for (int k = 0; k < 2; ++k) entry.key.push_back(static_cast<uint8_t>(0x51 + random() % 3));
      // The new first entry shares no byte with the 7F keys, so the prefix falls to zero at once
      // and a different entry is the one stored whole.
      if (step == 150) entry.key = {0x10};  // before every entry so far
      auto at = std::lower_bound(entries.begin(), entries.end(), entry);
      // The small value ranges can produce an entry twice. lower_bound would land on the equal
      // one, and the step is then skipped.
      if (at != entries.end() && *at == entry) continue;
      // The insert may reallocate the vector, so its returned iterator replaces the old one before
      // the position is worked out. Inserted is called after the entry is in the list.
      at = entries.insert(at, entry);
      area.Inserted(entries, static_cast<size_t>(at - entries.begin()));
      ASSERT_EQ(area.size(), EntryAreaSize(entries, leaf)) << "step " << step << (leaf ? " leaf" : " node");
    }
  }
}

TEST(IndexPage, DamageIsAnErrorNotACrash) {
  const JetVersion v = JetVersion::kJet4;
  // Each row changes one byte. 9 equals the full length of the first entry; 0xFF in the high
  // prefix byte makes the prefix 0xFF03; bit 7 of bitmap byte 452 marks offset 3623. In bitmap
  // byte 0, 0x01 ends an entry at offset 0 and 0x04 ends one at offset 2, less than the four bytes
  // of a row pointer.
  const Damage damages[] = {
      {"data page type", 0, 0x01},
      {"prefix as long as the first entry", layout::PrefixOffset(v), 9},
      {"prefix beyond the page", layout::PrefixOffset(v) + 1, 0xFF},
      {"free space off by one", layout::kFreeSpace, 0x00},
      {"boundary past the entry area", layout::BitmapOffset(v) + 452, 0x80},
      {"zero-length first entry", layout::BitmapOffset(v), 0x01},
      {"entry shorter than its pointer", layout::BitmapOffset(v), 0x04},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = EncodeIndexPage(SampleLeaf(), v).value();
    bytes[d.offset] = d.value;
    Result<IndexPage> page = DecodeIndexPage(View(bytes), v);
    ASSERT_FALSE(page) << d.name;
    EXPECT_EQ(page.error().number, kJetCorrupt) << d.name;
  }
  std::vector<uint8_t> short_page = EncodeIndexPage(SampleLeaf(), v).value();
  short_page.resize(2048);
  EXPECT_FALSE(DecodeIndexPage(View(short_page), v)) << "Jet 3 page size in a Jet 4 file";
}

// Every index page of the unencrypted corpus decodes, and re-encoding it keeps
// its entries and links.
TEST(IndexPage, CorpusPagesDecodeAndRoundTrip) {
  size_t pages = 0;
  for (const char* folder : {"jet3", "jet4"}) {
    for (const auto& file : std::filesystem::directory_iterator(testing::CorpusFile(folder))) {
      std::vector<uint8_t> all(std::filesystem::file_size(file.path()));
      std::ifstream(file.path(), std::ios::binary).read(reinterpret_cast<char*>(all.data()), all.size());
      ASSERT_GT(all.size(), 0x14u);
      // Byte 0x14 of the first page tells the versions apart and so fixes the page size; the
      // assertion above makes sure that the byte exists.
      const JetVersion version = all[0x14] == 0 ? JetVersion::kJet3 : JetVersion::kJet4;
      const size_t size = PageSizeOf(version);
      // Starts at the second page, since the first holds the file header, and ignores an
      // incomplete page at the end.
      for (size_t at = size; at + size <= all.size(); at += size) {
        if (all[at] != 0x03 && all[at] != 0x04) continue;
        ByteView view(std::span<const uint8_t>(all).subspan(at, size));
        Result<IndexPage> page = DecodeIndexPage(view, version);
        ASSERT_TRUE(page) << file.path() << " page " << at / size << ": " << page.error().text;
        // The new bytes are not compared with the file's own; only the decoded contents have to
        // agree.
        Result<std::vector<uint8_t>> again = EncodeIndexPage(*page, version);
        ASSERT_TRUE(again) << file.path() << " page " << at / size;
        Result<IndexPage> back = DecodeIndexPage(View(*again), version);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->entries, page->entries);
        EXPECT_EQ(back->next_page, page->next_page);
        EXPECT_EQ(back->tail_page, page->tail_page);
        ++pages;
      }
    }
  }
  // Without a minimum the test would also pass if the folders held no index pages or the type
  // check skipped them all.
  EXPECT_GT(pages, 1000u);
}

}  // namespace
}  // namespace tabfix::jet
