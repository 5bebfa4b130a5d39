// Index page (type 0x03 node, 0x04 leaf): one level of an index's B-tree.
//
//  Jet3   Jet4   size     field
//  0x00   0x00   1        0x03 node / 0x04 leaf
//  0x01   0x01   1        0x01
//  0x02   0x02   2        free space = page size - end of the last entry
//  0x04   0x04   4        TDEF page of the table
//  -      0x08   4        unknown, 0
//  0x08   0x0C   4        previous page on the same level, 0 = none
//  0x0C   0x10   4        next page on the same level, 0 = none
//  0x10   0x14   4        tail child (node pages, see below), 0 = none
//  0x14   0x18   1 / 2    prefix length P shared by all entries of the page
//  0x15   0x1A   1        0x01 on node pages, 0x00 on leaves
//  0x16   0x1B   226/453  entry boundary bitmap
//  0xF8   0x1E0  ...      entries, packed; at most 1800 / 3616 bytes
//
// Bit b of the bitmap (byte b/8, least significant bit first) marks that an
// entry ends at entries + b; the first entry starts at the entries offset.
// The first entry is stored whole; every other entry leaves out its first P
// bytes, which equal the first entry's.
//
// Entry: key bytes, then the row pointer big-endian (3 bytes page, 1 byte
// row); node entries add the child page (4 bytes big-endian). A node entry
// repeats the greatest leaf entry below its child (Access leaves it greater
// after deletions). A node with two or more children lists all but the last
// as entries and names the last in the tail field, so keys above the last
// entry go to the tail child.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/format.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::jet {

namespace index_page_layout {
inline constexpr size_t kFreeSpace = 0x02;
inline constexpr size_t kOwner = 0x04;
constexpr size_t PrevPageOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x08 : 0x0C; }
constexpr size_t NextPageOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x0C : 0x10; }
constexpr size_t TailPageOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x10 : 0x14; }
constexpr size_t PrefixOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x14 : 0x18; }
constexpr size_t NodeMarkOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x15 : 0x1A; }
constexpr size_t BitmapOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x16 : 0x1B; }
constexpr size_t EntriesOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0xF8 : 0x1E0; }
constexpr size_t MaxEntryBytes(JetVersion v) { return v == JetVersion::kJet3 ? 1800 : 3616; }
inline constexpr size_t kRowPointerSize = 4;
inline constexpr size_t kChildSize = 4;
}  // namespace index_page_layout

struct IndexEntry {
  std::vector<uint8_t> key;
  RowPointer row;
  uint32_t child = 0;  // node entries only

  // Key bytes first, then the row pointer: the order of entries in an index.
  auto operator<=>(const IndexEntry& other) const {
    if (auto order = key <=> other.key; order != 0) return order;
    return row <=> other.row;
  }
  bool operator==(const IndexEntry& other) const { return key == other.key && row == other.row; }
};

struct IndexPage {
  bool leaf = true;
  uint32_t owner = 0;
  uint32_t prev_page = 0;
  uint32_t next_page = 0;
  uint32_t tail_page = 0;
  std::vector<IndexEntry> entries;
};

// The entry as stored without prefix compression.
std::vector<uint8_t> EntryBytes(const IndexEntry& entry, bool leaf);

// How many leading bytes two stored entries share that may go into a page
// prefix: never the row byte or what follows it.
size_t SharablePrefix(std::span<const uint8_t> a, std::span<const uint8_t> b, bool leaf);
size_t SharablePrefix(const IndexEntry& a, const IndexEntry& b, bool leaf);

// Bytes the entries take in the entry area of one page, prefix compressed.
size_t EntryAreaSize(std::span<const IndexEntry> entries, bool leaf);

// EntryAreaSize of a page kept up to date as entries are inserted, at the
// cost of the inserted entry; a new first entry measures the page again.
class EntryArea {
 public:
  EntryArea(std::span<const IndexEntry> entries, bool leaf);
  // `entries` after an entry was inserted at `at`.
  void Inserted(std::span<const IndexEntry> entries, size_t at);
  size_t size() const { return count_ == 0 ? 0 : whole_ - prefix_ * (count_ - 1); }

 private:
  bool leaf_;
  size_t count_ = 0;
  size_t whole_ = 0;  // the entries' bytes without compression
  size_t prefix_ = 0;
};

// Fails when the page is no index page, its bitmap or prefix leaves the entry
// area, an entry is too short for its pointers, or the free-space field
// disagrees with the entries.
Result<IndexPage> DecodeIndexPage(ByteView page, JetVersion version);

// A whole page with the longest prefix its entries share. Fails when the
// entries do not fit the entry area.
Result<std::vector<uint8_t>> EncodeIndexPage(const IndexPage& page, JetVersion version);

// The same from entries already in their stored form, one after another in
// `stored` (entry k ends at ends[k]), every entry but the first without its
// first `prefix` bytes. The header comes from `header`, its entries unused.
Result<std::vector<uint8_t>> EncodePackedIndexPage(const IndexPage& header, std::span<const uint8_t> stored,
                                                   std::span<const size_t> ends, size_t prefix, JetVersion version);

}  // namespace tabfix::jet
