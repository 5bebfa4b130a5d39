// Page allocation and the global usage map on page 1.
//
// Page 1 is a data page (owner 1) with two rows: row 0 the global map, in
// which, unlike every other map, a set bit means the page is free (pages
// past the end of the file read as free); row 1 is 69 zero bytes. The inline
// map covers at least 512 pages and grows in steps of 32 pages with the
// file; a file too large for an inline row on page 1 gets a reference map.
// The map is only an allocation hint for Jet: it is rewritten whole.
#pragma once

#include <cstdint>
#include <set>

#include "dbengine/writer/page_file.h"

namespace tabfix::jet {

namespace global_map_layout {
inline constexpr uint32_t kPage = 1;
inline constexpr uint32_t kOwner = 1;
inline constexpr size_t kSpareRow = 69;  // row 1, zeros
inline constexpr size_t kMinimumBitmap = 64;
}  // namespace global_map_layout

class PageAllocator {
 public:
  // Reads the free pages of an existing file's global map; a new file (no
  // page 1 yet) has none.
  explicit PageAllocator(WritablePageFile& file);

  // The lowest free page, else a new page at the end of the file. The
  // caller writes the page's bytes.
  uint32_t Allocate();
  // Marks the page free and makes it recognisably invalid (first 4 bytes 0).
  void Free(uint32_t page);
  bool IsFree(uint32_t page) const { return free_.count(page) != 0; }

  // Writes page 1 for the file as it is now.
  void Store();

 private:
  void LoadInline(std::span<const uint8_t> row);

  WritablePageFile& file_;
  std::set<uint32_t> free_;
};

}  // namespace tabfix::jet
