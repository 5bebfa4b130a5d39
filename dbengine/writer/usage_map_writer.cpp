#include "dbengine/writer/usage_map_writer.h"

#include <algorithm>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/writer/byte_writer.h"
#include "dbengine/writer/data_page_writer.h"

namespace tabfix::jet {
namespace {

namespace L = usage_map_layout;
using usage_map_rows::kPagesPerBitmapPage;

std::span<uint8_t> MapRow(WritablePageFile& file, RowPointer where) {
  return RowBytesOnPage(file.Modify(where.page), where.slot);
}

void FillBitmapPage(std::span<uint8_t> page, uint32_t first, uint32_t end, const MapMembership& member) {
  std::fill(page.begin(), page.end(), uint8_t{0});
  page[0] = static_cast<uint8_t>(PageType::kUsageBitmap);
  page[1] = 0x01;
  for (uint32_t i = 0; i < kPagesPerBitmapPage && first + i < end; ++i)
    if (member(first + i)) page[L::kBitmapPageBitmap + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

}  // namespace

UsageMap LoadUsageMap(WritablePageFile& file, RowPointer where) {
  Result<std::vector<uint32_t>> pages = ReadUsageMap(file, JetVersion::kJet4, where);
  if (!pages) pages.error().Throw();
  return UsageMap{where, std::set<uint32_t>(pages->begin(), pages->end())};
}

std::vector<uint8_t> InlineMapRow(size_t row_length, uint32_t first, const MapMembership& member) {
  std::vector<uint8_t> row(row_length, 0);
  row[0] = L::kInline;
  PutU32(row, L::kInlineStart, first);
  for (size_t i = 0; i < 8 * (row_length - L::kInlineBitmap); ++i)
    if (member(first + static_cast<uint32_t>(i))) row[L::kInlineBitmap + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return row;
}

void StoreReferenceMap(WritablePageFile& file, std::span<uint8_t> row, uint32_t range_end,
                       const MapMembership& member, const std::function<uint32_t()>& allocate) {
  std::vector<uint32_t> bitmap_pages((row.size() - 1) / 4);
  if (row[0] == L::kReference)
    for (size_t k = 0; k < bitmap_pages.size(); ++k) bitmap_pages[k] = ByteView(row).U32(1 + 4 * k);
  for (size_t k = 0; k < bitmap_pages.size(); ++k) {
    uint32_t first = static_cast<uint32_t>(k * kPagesPerBitmapPage);
    uint32_t end = std::min<uint64_t>(range_end, uint64_t{first} + kPagesPerBitmapPage);
    bool used = false;
    for (uint32_t p = first; p < end && !used; ++p) used = member(p);
    if (!used && bitmap_pages[k] == 0) continue;
    if (bitmap_pages[k] == 0) bitmap_pages[k] = allocate();
    FillBitmapPage(file.Modify(bitmap_pages[k]), first, end, member);
  }
  std::fill(row.begin(), row.end(), uint8_t{0});
  row[0] = L::kReference;
  for (size_t k = 0; k < bitmap_pages.size(); ++k) PutU32(row, 1 + 4 * k, bitmap_pages[k]);
}

void StoreUsageMap(WritablePageFile& file, const UsageMap& map, const std::function<uint32_t()>& allocate) {
  MapMembership member = [&map](uint32_t page) { return map.pages.count(page) != 0; };
  size_t row_length = MapRow(file, map.where).size();
  uint32_t window = static_cast<uint32_t>(8 * (row_length - L::kInlineBitmap));
  uint32_t lowest = map.pages.empty() ? 0 : *map.pages.begin();
  uint32_t highest = map.pages.empty() ? 0 : *map.pages.rbegin();
  uint32_t first = highest < window ? 0 : lowest / 8 * 8;
  if (highest - first < window) {
    std::vector<uint8_t> row = InlineMapRow(row_length, first, member);
    std::span<uint8_t> stored = MapRow(file, map.where);
    std::copy(row.begin(), row.end(), stored.begin());
    return;
  }
  // Allocating a bitmap page may change the holder page: fetch the row after it.
  std::vector<uint8_t> row(MapRow(file, map.where).begin(), MapRow(file, map.where).end());
  StoreReferenceMap(file, row, highest + 1, member, allocate);
  std::span<uint8_t> stored = MapRow(file, map.where);
  std::copy(row.begin(), row.end(), stored.begin());
}

}  // namespace tabfix::jet
