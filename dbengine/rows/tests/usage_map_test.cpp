/*
 * Checks the usage map decoder on hand-built rows and in-memory files of 40 pages of 2048 bytes.
 * The cases cover inline maps, maps that go through a bitmap page, and rows or pages that must be
 * refused.
 */
#include "dbengine/rows/usage_map.h"

#include <gtest/gtest.h>

#include "dbengine/pages/tests/memory_pages.h"

namespace tabfix::jet {
namespace {

using testing::MemoryPages;

Result<std::vector<uint32_t>> Decode(MemoryPages& pages, std::vector<uint8_t> row) {
  return DecodeUsageMap(ByteView(row), pages);
}

TEST(UsageMap, InlineMapFromItsStartPage) {
  MemoryPages pages(2048, 40);
  // Bits 1 and 2 of bitmap byte 0 give pages 1 and 2; bit 7 of byte 2 gives 8 * 2 + 7 = 23.
  EXPECT_EQ(*Decode(pages, {0x00, 0, 0, 0, 0, 0b00000110, 0, 0b10000000}), (std::vector<uint32_t>{1, 2, 23}));
  EXPECT_EQ(*Decode(pages, {0x00, 16, 0, 0, 0, 0b00000001}), (std::vector<uint32_t>{16}));
  EXPECT_TRUE(Decode(pages, {0x00, 0, 0, 0, 0})->empty());
}

TEST(UsageMap, ReferenceMapThroughBitmapPages) {
  MemoryPages pages(2048, 40);
  pages.page(30)[0] = 0x05;
  pages.page(30)[1] = 0x01;
  pages.page(30)[4] = 0b00001000;
  // Bitmap byte 4, bit 0, gives page 32. The map's second entry is 0 and adds nothing.
  pages.page(30)[4 + 4] = 0b00000001;
  EXPECT_EQ(*Decode(pages, {0x01, 30, 0, 0, 0, 0, 0, 0, 0}), (std::vector<uint32_t>{3, 32}));
}

TEST(UsageMap, DamagedMapsFail) {
  MemoryPages pages(2048, 40);
  EXPECT_FALSE(Decode(pages, {}).ok());
  EXPECT_FALSE(Decode(pages, {0x02, 0, 0, 0, 0}).ok());
  EXPECT_FALSE(Decode(pages, {0x00, 0, 0}).ok());
  EXPECT_FALSE(Decode(pages, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0b00000001}).ok());  // page 40: past the file
  // The start page is 4294967295, which must be refused as too large and not wrap round to a low
  // page number.
  EXPECT_FALSE(Decode(pages, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0b00000001}).ok());
  EXPECT_FALSE(Decode(pages, {0x01, 31, 0, 0, 0}).ok());  // no bitmap page
  EXPECT_FALSE(Decode(pages, {0x01, 99, 0, 0, 0}).ok());  // outside the file
}

}  // namespace
}  // namespace tabfix::jet
