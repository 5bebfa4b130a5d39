// Writing usage maps (layout: rows/usage_map.h) into the rows that hold them.
// A map row keeps the length it was created with: the members are written
// inline while they fit the row's window, and as a reference map (bitmap
// pages of type 0x05) once they do not.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "dbengine/pages/row_pointer.h"
#include "dbengine/writer/page_file.h"

namespace tabfix::jet {

namespace usage_map_rows {
// Access writes table maps as 69-byte rows: 64 bitmap bytes, 512 pages.
inline constexpr size_t kTableMapRow = 69;
// Pages one bitmap page covers.
inline constexpr uint32_t kPagesPerBitmapPage = 8 * (kJet4PageSize - 4);
}  // namespace usage_map_rows

// A usage map being kept in memory and the row it is stored in.
struct UsageMap {
  RowPointer where;
  std::set<uint32_t> pages;
};

// Reads a stored map; throws Failure 3049 when it cannot be read.
UsageMap LoadUsageMap(WritablePageFile& file, RowPointer where);

// The pages a map holds, one bit per page from page 0 on, least significant
// bit first, as the map rows and bitmap pages keep them.
class PageBits {
 public:
  PageBits() = default;
  explicit PageBits(const std::set<uint32_t>& pages);
  void Set(uint32_t page);
  void SetRange(uint32_t first, uint32_t end);  // pages [first, end)
  // Whether a page of [first, end) is set; both multiples of 8.
  bool Any(uint32_t first, uint32_t end) const;
  // The bits of pages [first, first + 8 * out.size()); `first` a multiple of 8.
  void CopyTo(uint32_t first, std::span<uint8_t> out) const;

 private:
  std::vector<uint8_t> bytes_;
};

// The bytes of an inline map row of `row_length` bytes starting at `first`
// (a multiple of 8).
std::vector<uint8_t> InlineMapRow(size_t row_length, uint32_t first, const PageBits& members);

// Writes `map` into its row. A reference map reuses the bitmap pages its row
// names and takes new ones from `allocate`.
void StoreUsageMap(WritablePageFile& file, const UsageMap& map, const std::function<uint32_t()>& allocate);

// Fills a reference map row: for every range of bitmap pages that holds a
// member (or whose page the row names already), a bitmap page.
void StoreReferenceMap(WritablePageFile& file, std::span<uint8_t> row, const PageBits& members,
                       const std::function<uint32_t()>& allocate);

}  // namespace tabfix::jet
