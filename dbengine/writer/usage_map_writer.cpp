/*
 * Keeps the page sets of usage maps in memory and writes them back into their map rows without
 * changing a row's length. A PageSet holds its members twice, as sorted numbers and as bits;
 * insert and erase keep both in step and note the change. LoadUsageMap fills such a set from the
 * file, and StoreUsageMap writes it back only if it changed. The row becomes an inline bitmap when
 * the members fit its window, otherwise a list of bitmap pages obtained through `allocate`.
 */
#include "dbengine/writer/usage_map_writer.h"

#include <algorithm>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/writer/data_page_writer.h"

namespace tabfix::jet {
namespace {

namespace L = usage_map_layout;
using usage_map_rows::kPagesPerBitmapPage;

std::span<uint8_t> MapRow(WritablePageFile& file, RowPointer where) {
  return RowBytesOnPage(file.Modify(where.page), where.slot);
}

void FillBitmapPage(std::span<uint8_t> page, uint32_t first, const PageBits& members) {
  std::fill(page.begin(), page.end(), uint8_t{0});
  page[0] = static_cast<uint8_t>(PageType::kUsageBitmap);
  page[1] = 0x01;
  members.CopyTo(first, page.subspan(L::kBitmapPageBitmap, kPagesPerBitmapPage / 8));
}

}  // namespace

PageBits::PageBits(const std::set<uint32_t>& pages) {
  // Sized once by the highest page: 17 needs 17 / 8 + 1 = 3 bytes.
  if (!pages.empty()) bytes_.assign(*pages.rbegin() / 8 + 1, 0);
  for (uint32_t page : pages) Set(page);
}

void PageBits::Set(uint32_t page) {
  if (page / 8 >= bytes_.size()) bytes_.resize(page / 8 + 1, 0);
  // The lowest bit stands for the lowest page: page 10 is bit 2 of byte 1.
  bytes_[page / 8] |= static_cast<uint8_t>(1u << (page % 8));
}

void PageBits::Clear(uint32_t page) {
  if (page / 8 < bytes_.size()) bytes_[page / 8] &= static_cast<uint8_t>(~(1u << (page % 8)));
}

void PageBits::SetRange(uint32_t first, uint32_t end) {
  for (uint32_t page = first; page < end; ++page) Set(page);
}

bool PageBits::Any(uint32_t first, uint32_t end) const {
  // Whole bytes are tested, so both bounds must be multiples of 8. Pages beyond the stored bytes
  // are not members.
  const size_t stop = std::min<size_t>(bytes_.size(), end / 8);
  for (size_t k = first / 8; k < stop; ++k)
    if (bytes_[k] != 0) return true;
  return false;
}

void PageBits::CopyTo(uint32_t first, std::span<uint8_t> out) const {
  for (size_t k = 0; k < out.size(); ++k) {
    // `first` must be a multiple of 8. Bytes past the stored ones come out as 0, so `out` is
    // overwritten completely.
    const size_t at = first / 8 + k;
    out[k] = at < bytes_.size() ? bytes_[at] : 0;
  }
}

bool PageSet::insert(uint32_t page) {
  if (!pages_.insert(page).second) return false;
  bits_.Set(page);
  changed_ = true;
  return true;
}

size_t PageSet::erase(uint32_t page) {
  if (pages_.erase(page) == 0) return 0;
  bits_.Clear(page);
  changed_ = true;
  return 1;
}

UsageMap LoadUsageMap(WritablePageFile& file, RowPointer where) {
  Result<std::vector<uint32_t>> pages = ReadUsageMap(file, JetVersion::kJet4, where);
  if (!pages) pages.error().Throw();
  UsageMap map{where, PageSet(std::set<uint32_t>(pages->begin(), pages->end()))};
  // The set now matches the file, so storing it without a further change writes nothing.
  map.pages.MarkWritten();
  return map;
}

std::vector<uint8_t> InlineMapRow(size_t row_length, uint32_t first, const PageBits& members) {
  std::vector<uint8_t> row(row_length, 0);
  row[0] = L::kInline;
  PutU32(row, L::kInlineStart, first);
  members.CopyTo(first, std::span<uint8_t>(row).subspan(L::kInlineBitmap));
  return row;
}

void StoreReferenceMap(WritablePageFile& file, std::span<uint8_t> row, const PageBits& members,
                       const std::function<uint32_t()>& allocate) {
  // One type byte is followed by four-byte page numbers, so a row of 69 bytes has 17 slots. They
  // start at 0 unless the row already holds references, since the bytes of an inline row are no
  // page numbers.
  std::vector<uint32_t> bitmap_pages((row.size() - 1) / 4);
  if (row[0] == L::kReference)
    for (size_t k = 0; k < bitmap_pages.size(); ++k) bitmap_pages[k] = ByteView(row).U32(1 + 4 * k);
  for (size_t k = 0; k < bitmap_pages.size(); ++k) {
    const uint32_t first = static_cast<uint32_t>(k * kPagesPerBitmapPage);
    // A bitmap page that already exists is refilled even if its range has become empty; otherwise
    // its old bits would remain.
    if (bitmap_pages[k] == 0 && !members.Any(first, first + kPagesPerBitmapPage)) continue;
    if (bitmap_pages[k] == 0) bitmap_pages[k] = allocate();
    FillBitmapPage(file.Modify(bitmap_pages[k]), first, members);
  }
  std::fill(row.begin(), row.end(), uint8_t{0});
  row[0] = L::kReference;
  for (size_t k = 0; k < bitmap_pages.size(); ++k) PutU32(row, 1 + 4 * k, bitmap_pages[k]);
}

void StoreUsageMap(WritablePageFile& file, UsageMap& map, const std::function<uint32_t()>& allocate) {
  if (!map.pages.changed()) return;
  // Marked before `allocate` can run, so a change it makes to this same map is still noted for a
  // later store.
  map.pages.MarkWritten();
  const PageBits& members = map.pages.bits();
  size_t row_length = MapRow(file, map.where).size();
  uint32_t window = static_cast<uint32_t>(8 * (row_length - L::kInlineBitmap));
  uint32_t lowest = map.pages.empty() ? 0 : *map.pages.begin();
  uint32_t highest = map.pages.empty() ? 0 : *map.pages.rbegin();
  // The window starts at 0 if that reaches the highest page, else at the lowest page rounded down
  // to a whole byte. With a window of 512, pages 1003 to 1300 start at 1000 and fit, as 300 < 512;
  // a highest page of 1512 would need the reference form.
  uint32_t first = highest < window ? 0 : lowest / 8 * 8;
  if (highest - first < window) {
    std::vector<uint8_t> row = InlineMapRow(row_length, first, members);
    std::span<uint8_t> stored = MapRow(file, map.where);
    std::copy(row.begin(), row.end(), stored.begin());
    return;
  }
  // Allocating a bitmap page may change the holder page: fetch the row after it.
  std::vector<uint8_t> row(MapRow(file, map.where).begin(), MapRow(file, map.where).end());
  StoreReferenceMap(file, row, members, allocate);
  std::span<uint8_t> stored = MapRow(file, map.where);
  std::copy(row.begin(), row.end(), stored.begin());
}

}  // namespace tabfix::jet
