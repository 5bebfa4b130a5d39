#include "dbengine/writer/long_value_writer.h"

#include <algorithm>

#include "dbengine/longvalue/long_value.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/writer/data_page_writer.h"

namespace tabfix::jet {
namespace {

namespace LV = long_value_layout;
using long_value_limits::kChainPart;
using long_value_limits::kLargestRow;

std::vector<uint8_t> Reference(size_t length, uint8_t kind, uint32_t first_row) {
  ByteSink out;
  out.U32(static_cast<uint32_t>(length) | uint32_t{kind} << 24);
  out.U32(first_row);
  out.U32(0);
  return std::move(out.bytes());
}

uint32_t NewLongValuePage(WritablePageFile& file, PageAllocator& allocator, LongValueColumnMaps& maps) {
  uint32_t page = allocator.Allocate();
  InitDataPage(file.Modify(page), data_page_layout::kLongValueOwner);
  maps.owned.pages.insert(page);
  maps.free.pages.insert(page);
  return page;
}

// A page leaves the free map when it cannot take a small value any more; only
// the newest pages with room are tried, so a store costs the same on a column
// with many pages.
constexpr size_t kUsefulRoom = long_value_limits::kInlineLimit;
constexpr int kPagesTried = 4;

// Adds the row to a page of the column with room, or to a new page; keeps
// the free map right.
uint32_t AddLongValueRow(WritablePageFile& file, PageAllocator& allocator, LongValueColumnMaps& maps,
                         std::span<const uint8_t> row) {
  uint32_t page = 0;
  int tried = 0;
  for (auto it = maps.free.pages.rbegin(); it != maps.free.pages.rend() && page == 0 && tried++ < kPagesTried; ++it) {
    Result<Page> candidate = file.Read(*it);
    if (candidate && DataPageHasRoom(candidate->view().bytes(), row.size())) page = *it;
  }
  if (page == 0) page = NewLongValuePage(file, allocator, maps);
  std::vector<uint8_t>& bytes = file.Modify(page);
  uint8_t slot = *AddRowToPage(bytes, row);
  if (!DataPageHasRoom(bytes, kUsefulRoom)) maps.free.pages.erase(page);
  return StoredRowPointer(page, slot);
}

}  // namespace

std::vector<uint8_t> InlineLongValue(std::span<const uint8_t> value) {
  std::vector<uint8_t> out = Reference(value.size(), LV::kInline, 0);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

std::vector<uint8_t> StoreLongValue(WritablePageFile& file, PageAllocator& allocator, LongValueColumnMaps& maps,
                                    std::span<const uint8_t> value) {
  if (value.size() <= kLargestRow)
    return Reference(value.size(), LV::kSingleRow, AddLongValueRow(file, allocator, maps, value));
  // Parts are written last to first, so that each names the one after it.
  size_t parts = (value.size() + kChainPart - 1) / kChainPart;
  uint32_t next = 0;
  for (size_t k = parts; k-- > 0;) {
    auto data = value.subspan(k * kChainPart, std::min(kChainPart, value.size() - k * kChainPart));
    ByteSink row;
    row.U32(next);
    row.Append(data);
    next = AddLongValueRow(file, allocator, maps, row.bytes());
  }
  return Reference(value.size(), LV::kChain, next);
}

}  // namespace tabfix::jet
