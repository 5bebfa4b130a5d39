// Data pages, usage maps and the global map, written and read back through
// the format layer's decoders.
#include <gtest/gtest.h>

#include <numeric>

#include "dbengine/pages/data_page.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/writer/data_page_writer.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/tests/written_file_check.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {
namespace {

// Rows are filled with one repeated byte, so reading byte 0 of a decoded row is enough to tell
// which row it is.
std::vector<uint8_t> RowOf(size_t length, uint8_t fill) { return std::vector<uint8_t>(length, fill); }

DataPage Decoded(const std::vector<uint8_t>& bytes) {
  auto shared = std::make_shared<std::vector<uint8_t>>(bytes);
  return DataPage::Decode(Page(7, shared), JetVersion::kJet4).ValueOrThrow();
}

TEST(DataPageWriter, FillsThePageAndKeepsFreeSpaceExact) {
  std::vector<uint8_t> page(kJet4PageSize);
  InitDataPage(page, 42);
  // The header takes the other 14 bytes of the 4096-byte page.
  EXPECT_EQ(DataPageFreeSpace(page), 4082);
  size_t rows = 0;
  while (AddRowToPage(page, RowOf(100, static_cast<uint8_t>(rows)))) ++rows;
  // Each 100-byte row costs 102 bytes, two of them for its slot entry, so 40 rows take 4080 bytes
  // and the last 2 stay free.
  EXPECT_EQ(rows, 4082 / 102);
  EXPECT_EQ(DataPageFreeSpace(page), 4082 - 102 * rows);
  DataPage decoded = Decoded(page);
  EXPECT_EQ(decoded.owner(), 42u);
  for (uint16_t slot = 0; slot < rows; ++slot) EXPECT_EQ(decoded.Row(slot)->U8(0), slot);
}

TEST(DataPageWriter, DeletingARowKeepsTheOthersAndItsSlot) {
  std::vector<uint8_t> page(kJet4PageSize);
  InitDataPage(page, 9);
  for (uint8_t k = 0; k < 4; ++k) ASSERT_TRUE(AddRowToPage(page, RowOf(10 + k, k)));
  uint16_t before = DataPageFreeSpace(page);
  DeleteRowFromPage(page, 1);
  // Row 1 is 10 + 1 bytes long. Only these 11 bytes come back, not the two of its slot entry,
  // because the later rows must keep their slot numbers.
  EXPECT_EQ(DataPageFreeSpace(page), before + 11);
  DataPage decoded = Decoded(page);
  EXPECT_EQ(decoded.slot_count(), 4);
  EXPECT_FALSE(decoded.slot(1).IsRowHead());
  EXPECT_EQ(decoded.Row(1)->size(), 0u);
  for (uint16_t slot : {0, 2, 3}) {
    EXPECT_EQ(decoded.Row(slot)->size(), 10u + slot);
    EXPECT_EQ(decoded.Row(slot)->U8(0), slot);
  }
}

TEST(DataPageWriter, RefusesTheSlotAfterThe255th) {
  std::vector<uint8_t> page(kJet4PageSize);
  InitDataPage(page, 9);
  // With their slot entries, 255 one-byte rows take 765 bytes, so the refusal that follows comes
  // from the slot limit and not from a full page.
  for (int k = 0; k < 255; ++k) ASSERT_TRUE(AddRowToPage(page, RowOf(1, 0)));
  EXPECT_FALSE(AddRowToPage(page, RowOf(1, 0)));
}

class MapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = WritablePageFile::Create(folder_.File("maps.mdb"));
    allocator_ = std::make_unique<PageAllocator>(*file_);
    // The tests rely on these being pages 0 to 2, with the global map on page 1.
    for (int k = 0; k < 3; ++k) allocator_->Allocate();
  }
  // A map holder page with one empty map row.
  RowPointer MapRow() {
    uint32_t holder = allocator_->Allocate();
    InitDataPage(file_->Modify(holder), 0);
    auto row = InlineMapRow(usage_map_rows::kTableMapRow, 0, PageBits());
    return RowPointer{holder, *AddRowToPage(file_->Modify(holder), row)};
  }
  void GrowTo(uint32_t pages) {
    while (file_->PageCount() < pages) file_->Append();
  }

  testing::TempFolder folder_;
  std::unique_ptr<WritablePageFile> file_;
  std::unique_ptr<PageAllocator> allocator_;
};

TEST_F(MapFile, MembersRoundTripInlineAndAsReference) {
  struct Case {
    std::set<uint32_t> pages;
    uint8_t kind;
  };
  GrowTo(70000);
  // A 69-byte row has a window of 512 pages. The first set ends at 511 and fits a window from page
  // 0; the second spans 600 to 1100 and fits one that starts at 600. The third is too wide and
  // becomes a reference map, with its members in the ranges of three different bitmap pages.
  for (const Case& c : {Case{{5, 6, 511}, 0x00}, Case{{600, 1000, 1100}, 0x00}, Case{{5, 40000, 69999}, 0x01}}) {
    UsageMap map{MapRow(), PageSet(c.pages)};
    StoreUsageMap(*file_, map, [this] { return allocator_->Allocate(); });
    DataPage holder = DataPage::Decode(file_->Read(map.where.page).ValueOrThrow(), JetVersion::kJet4).ValueOrThrow();
    EXPECT_EQ(holder.Row(map.where.slot)->U8(0), c.kind);
    std::vector<uint32_t> read = ReadUsageMap(*file_, JetVersion::kJet4, map.where).ValueOrThrow();
    EXPECT_EQ(std::set<uint32_t>(read.begin(), read.end()), c.pages);
  }
}

TEST_F(MapFile, GlobalMapMarksFreePagesAndPagesPastTheEnd) {
  allocator_->Free(2);
  allocator_->Store();
  std::vector<uint8_t> row(file_->Read(1).ValueOrThrow().view().bytes().begin(),
                           file_->Read(1).ValueOrThrow().view().bytes().end());
  DataPage page = Decoded(row);
  ByteView map = *page.Row(0);
  ASSERT_EQ(map.size(), 69u);
  // The bitmap follows the kind byte and the four-byte start page. Page 2, for instance, is bit 2
  // of byte 5; a set bit means the page is free.
  auto bit = [&](uint32_t p) { return (map.U8(5 + p / 8) >> (p % 8)) & 1; };
  EXPECT_EQ(bit(0), 0);
  EXPECT_EQ(bit(1), 0);
  EXPECT_EQ(bit(2), 1);
  EXPECT_EQ(file_->PageCount(), 3u);
  EXPECT_EQ(bit(3), 1);
  EXPECT_EQ(page.Row(1)->size(), 69u);
  PageAllocator reopened(*file_);
  // A new allocator has only the stored map to go by, so getting page 2 shows that the freed page
  // was written and is reused before the file grows.
  EXPECT_EQ(reopened.Allocate(), 2u);
}

TEST_F(MapFile, GlobalMapGrowsWithTheFile) {
  GrowTo(5000);
  allocator_->Store();
  DataPage page = Decoded(std::vector<uint8_t>(file_->Read(1).ValueOrThrow().view().bytes().begin(),
                                               file_->Read(1).ValueOrThrow().view().bytes().end()));
  // The bitmap is rounded up to whole groups of 32 pages: 5000 pages need 157 groups, or 628
  // bytes, which makes a row of 633 bytes.
  EXPECT_EQ(page.Row(0)->size(), 5u + (5000 + 31) / 32 * 4);
}

}  // namespace
}  // namespace tabfix::jet
