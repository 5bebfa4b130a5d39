/*
 * Checks DataPage on Jet4 pages built in memory and then damaged one word at a time. A wrong page
 * type or slot count fails the decoding, while a wrong row offset fails only the rows that depend
 * on it.
 */
#include "dbengine/pages/data_page.h"

#include <gtest/gtest.h>

#include "dbengine/pages/tests/memory_pages.h"

namespace tabfix::jet {
namespace {

using testing::MemoryPages;
using testing::TestRow;
using testing::WriteDataPage;

Result<DataPage> Decode(MemoryPages& pages, uint32_t number) {
  return DataPage::Decode(pages.Read(number).value(), JetVersion::kJet4);
}

TEST(DataPage, RowsEndWhereThePreviousSlotStarts) {
  MemoryPages pages(4096, 1);
  // The rows start at 4093, 4093 and 4091: the empty second row shares its start with the first,
  // and its flags are stored in the same word.
  WriteDataPage(pages, 0, JetVersion::kJet4, 7, {TestRow{{1, 2, 3}}, TestRow{{}, 0xC000}, TestRow{{4, 5}}});
  Result<DataPage> page = Decode(pages, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->owner(), 7u);
  EXPECT_EQ(page->slot_count(), 3);
  EXPECT_EQ(page->Row(0)->size(), 3u);
  EXPECT_EQ(page->Row(1)->size(), 0u);  // deleted by Access: bytes gone, slot kept
  EXPECT_FALSE(page->slot(1).IsRowHead());
  EXPECT_EQ(page->Row(2)->U8(1), 5);
}

TEST(DataPage, BadOffsetsFailThatRowOnly) {
  MemoryPages pages(4096, 1);
  WriteDataPage(pages, 0, JetVersion::kJet4, 7, {TestRow{{1, 2, 3}}, TestRow{{4}}, TestRow{{5}}});
  // Slot entries take two bytes, so + 2 addresses slot 1. Row 0 still ends at the page end and
  // stays readable.
  pages.Put16(0, data_page_layout::FirstSlotOffset(JetVersion::kJet4) + 2, 0x1FF0);  // past the page end
  Result<DataPage> page = Decode(pages, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->Row(0).ok());
  EXPECT_FALSE(page->Row(1).ok());
  EXPECT_FALSE(page->Row(2).ok());  // ends where slot 1 claims to start
  EXPECT_FALSE(page->Row(3).ok());
  pages.Put16(0, data_page_layout::FirstSlotOffset(JetVersion::kJet4) + 2, 4);  // inside the slot table
  EXPECT_FALSE(Decode(pages, 0)->Row(1).ok());
}

TEST(DataPage, RejectsOtherPagesAndOversizedSlotTables) {
  MemoryPages pages(4096, 1);
  // An all-zero page lacks the type byte 0x01 that WriteDataPage sets.
  EXPECT_FALSE(Decode(pages, 0).ok());
  WriteDataPage(pages, 0, JetVersion::kJet4, 7, {});
  // 3000 entries of two bytes need 6000 bytes, more than the page has.
  pages.Put16(0, data_page_layout::SlotCountOffset(JetVersion::kJet4), 3000);
  EXPECT_FALSE(Decode(pages, 0).ok());
}

}  // namespace
}  // namespace tabfix::jet
