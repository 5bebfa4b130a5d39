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

// The pages a map holds, one bit per page from page 0 on, least significant
// bit first, as the map rows and bitmap pages keep them.
class PageBits {
 public:
  PageBits() = default;
  explicit PageBits(const std::set<uint32_t>& pages);
  void Set(uint32_t page);
  void Clear(uint32_t page);
  void SetRange(uint32_t first, uint32_t end);  // pages [first, end)
  // Whether a page of [first, end) is set; both multiples of 8.
  bool Any(uint32_t first, uint32_t end) const;
  // The bits of pages [first, first + 8 * out.size()); `first` a multiple of 8.
  void CopyTo(uint32_t first, std::span<uint8_t> out) const;

 private:
  std::vector<uint8_t> bytes_;
};

// The pages of a map in memory, with their bits kept alongside so that the
// map is written without walking its pages; it knows whether it changed
// since it was last written.
class PageSet {
 public:
  PageSet() = default;
  explicit PageSet(const std::set<uint32_t>& pages) : pages_(pages), bits_(pages) {}

  bool insert(uint32_t page);
  size_t erase(uint32_t page);
  size_t count(uint32_t page) const { return pages_.count(page); }
  bool empty() const { return pages_.empty(); }
  auto begin() const { return pages_.begin(); }
  auto end() const { return pages_.end(); }
  auto rbegin() const { return pages_.rbegin(); }
  auto rend() const { return pages_.rend(); }

  const PageBits& bits() const { return bits_; }
  bool changed() const { return changed_; }
  void MarkWritten() { changed_ = false; }

 private:
  std::set<uint32_t> pages_;
  PageBits bits_;
  bool changed_ = true;
};

// A usage map being kept in memory and the row it is stored in.
struct UsageMap {
  RowPointer where;
  PageSet pages;
};

// Reads a stored map; throws Failure 3049 when it cannot be read.
UsageMap LoadUsageMap(WritablePageFile& file, RowPointer where);

// The bytes of an inline map row of `row_length` bytes starting at `first`
// (a multiple of 8).
std::vector<uint8_t> InlineMapRow(size_t row_length, uint32_t first, const PageBits& members);

// Writes `map` into its row unless it is unchanged since it was last
// written. A reference map reuses the bitmap pages its row names and takes
// new ones from `allocate`.
void StoreUsageMap(WritablePageFile& file, UsageMap& map, const std::function<uint32_t()>& allocate);

// Fills a reference map row: for every range of bitmap pages that holds a
// member (or whose page the row names already), a bitmap page.
void StoreReferenceMap(WritablePageFile& file, std::span<uint8_t> row, const PageBits& members,
                       const std::function<uint32_t()>& allocate);

}  // namespace tabfix::jet
