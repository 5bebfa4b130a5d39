// Damage on copies of a real file: each kind costs the rows it touches and
// no others, and reading never stops early.
#include <gtest/gtest.h>

#include <random>

#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/memory_pages.h"
#include "dbengine/rows/tests/table_scan.h"
#include "dbengine/rows/usage_map.h"

namespace tabfix::jet {
namespace {

using testing::MemoryPages;

constexpr uint32_t kOrders = 395;  // Orders of the Jet4 Northwind: 830 rows on several pages
constexpr size_t kOrderRows = 830;

class DamagedOrders : public ::testing::Test {
 protected:
  DamagedOrders()
      : pages_(MemoryPages::FromFile(testing::CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), 4096)),
        table_(ReadTableDefinition(pages_, kOrders, JetVersion::kJet4, text_).ValueOrThrow()) {
    PageInventory inventory(pages_);
    data_pages_ = FindTablePages(pages_, table_, inventory).pages;
  }

  // Live rows per page, before any damage.
  size_t RowsOn(uint32_t page) {
    size_t rows = 0;
    RowScanner scanner(pages_, table_, {page});
    while (scanner.Next()) ++rows;
    return rows;
  }
  testing::ScannedTable Scan() { return testing::ScanTable(pages_, JetVersion::kJet4, text_, kOrders); }

  TextEncoding text_ = TextEncoding::Jet4();
  MemoryPages pages_;
  TableDefinition table_;
  std::vector<uint32_t> data_pages_;
};

TEST_F(DamagedOrders, AZeroedDataPageCostsItsRowsOnly) {
  ASSERT_GT(data_pages_.size(), 3u);
  uint32_t victim = data_pages_[2];
  size_t lost = RowsOn(victim);
  std::fill(pages_.page(victim), pages_.page(victim) + 4096, uint8_t{0});
  testing::ScannedTable table = Scan();
  EXPECT_EQ(table.rows.size(), kOrderRows - lost);
  EXPECT_EQ(table.damaged, 1);  // the page, reported once
}

TEST_F(DamagedOrders, ABrokenSlotTableCostsThePageAndTheScanGoesOn) {
  uint32_t victim = data_pages_[1];
  size_t lost = RowsOn(victim);
  pages_.Put16(victim, data_page_layout::SlotCountOffset(JetVersion::kJet4), 0xFFFF);
  testing::ScannedTable table = Scan();
  EXPECT_EQ(table.rows.size(), kOrderRows - lost);
  EXPECT_EQ(table.damaged, 1);
}

TEST_F(DamagedOrders, BadRowOffsetsCostThoseRows) {
  uint32_t victim = data_pages_[0];
  size_t slot_table = data_page_layout::FirstSlotOffset(JetVersion::kJet4);
  pages_.Put16(victim, slot_table + 2 * 3, 0x1FFF);  // slot 3 starts past the page end
  testing::ScannedTable table = Scan();
  EXPECT_EQ(table.rows.size() + static_cast<size_t>(table.damaged), kOrderRows);
  EXPECT_EQ(table.damaged, 2);  // slot 3, and slot 4, which ends where slot 3 starts
}

TEST_F(DamagedOrders, AnUnreadableUsageMapFallsBackToThePagesOwners) {
  RowPointer map = table_.owned_pages;
  std::fill(pages_.page(map.page), pages_.page(map.page) + 4096, uint8_t{0});
  PageInventory inventory(pages_);
  TablePages found = FindTablePages(pages_, table_, inventory);
  ASSERT_TRUE(found.map_damage.has_value());
  EXPECT_EQ(found.pages, data_pages_);
  EXPECT_EQ(Scan().rows.size(), kOrderRows);
}

// A flipped byte in the inline map: one of the table's pages drops out, a
// page of another table comes in. The map is then not trusted.
TEST_F(DamagedOrders, AMapNamingAnotherTablesPageIsNotTrusted) {
  RowPointer map = table_.owned_pages;
  Result<DataPage> holder = DataPage::Decode(pages_.Read(map.page).value(), JetVersion::kJet4);
  size_t row_start = holder->slot(map.slot).start();
  ASSERT_EQ(pages_.page(map.page)[row_start], usage_map_layout::kInline);
  uint32_t first = pages_.Get16(map.page, row_start + usage_map_layout::kInlineStart);
  uint32_t dropped = data_pages_[0];
  uint32_t foreign = 366;  // the page holding the usage maps of Order Details
  pages_.page(map.page)[row_start + usage_map_layout::kInlineBitmap + (dropped - first) / 8] ^=
      static_cast<uint8_t>(1u << ((dropped - first) % 8));
  pages_.page(map.page)[row_start + usage_map_layout::kInlineBitmap + (foreign - first) / 8] |=
      static_cast<uint8_t>(1u << ((foreign - first) % 8));
  PageInventory inventory(pages_);
  TablePages found = FindTablePages(pages_, table_, inventory);
  EXPECT_TRUE(found.map_damage.has_value());
  EXPECT_EQ(found.pages, data_pages_);
  EXPECT_EQ(Scan().rows.size(), kOrderRows);
}

TEST_F(DamagedOrders, OverflowPointersThatLoopOrLeaveTheTableFail) {
  uint32_t victim = data_pages_[0];
  size_t slot_table = data_page_layout::FirstSlotOffset(JetVersion::kJet4);
  auto make_pointer = [&](uint16_t slot, uint32_t target) {
    uint16_t word = pages_.Get16(victim, slot_table + 2 * slot);
    pages_.Put16(victim, slot_table + 2 * slot, word | data_page_layout::kPointsElsewhere);
    pages_.Put32(victim, word & data_page_layout::kOffsetMask, target);
  };
  make_pointer(0, victim << 8);         // slot 0 points at itself
  make_pointer(1, (kOrders + 1) << 8);  // slot 1 points at a page of no data of this table
  testing::ScannedTable table = Scan();
  EXPECT_EQ(table.damaged, 2);
  EXPECT_EQ(table.rows.size(), kOrderRows - 2);
}

// Seeded random byte damage over every page of a small file, then every
// table definition found by page type is read in full: nothing may crash,
// hang or read out of bounds (the sanitizers watch), and every table ends.
TEST(DamagedFile, RandomByteDamageNeverStopsAScan) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    MemoryPages pages = MemoryPages::FromFile(testing::CorpusFile("jet4/jackcess_overflowTestV2003.mdb"), 4096);
    std::mt19937 random(seed);
    for (uint32_t page = 1; page < pages.PageCount(); ++page)
      for (int k = 0; k < 24; ++k) pages.page(page)[random() % 4096] ^= static_cast<uint8_t>(1 + random() % 255);
    TextEncoding text = TextEncoding::Jet4();
    PageInventory inventory(pages);
    for (uint32_t page = 2; page < pages.PageCount(); ++page) {
      Result<TableDefinition> table = ReadTableDefinition(pages, page, JetVersion::kJet4, text);
      if (!table) continue;
      testing::ScanRows(pages, *table, text, FindTablePages(pages, *table, inventory).pages);
    }
  }
}

}  // namespace
}  // namespace tabfix::jet
