// Index entries with their keys in one shared buffer: sorting, merging and
// building a tree from many entries without a heap block per key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/index/index_page.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::jet {

class FlatEntries {
 public:
  static FlatEntries Of(std::span<const IndexEntry> entries);

  void Add(std::span<const uint8_t> key, RowPointer row);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::span<const uint8_t> Key(size_t k) const { return {bytes_.data() + entries_[k].offset, entries_[k].size}; }
  RowPointer Row(size_t k) const { return RowPointer{entries_[k].page, entries_[k].slot}; }
  // Memory held, in bytes.
  size_t Footprint() const { return bytes_.capacity() + entries_.capacity() * sizeof(Entry); }

  // Key bytes first, then the row pointer: the order of entries in an index.
  void Sort();
  // Removes one entry with this key and row; false when there is none.
  bool Remove(std::span<const uint8_t> key, RowPointer row);
  // The entries of two sorted sets, sorted; `a`'s buffer is reused.
  static FlatEntries Merge(FlatEntries a, const FlatEntries& b);
  // Of a sorted set.
  size_t DistinctKeys() const;

 private:
  // `head` holds the first eight key bytes big-endian, zero-padded: most
  // comparisons end there without reaching the buffer.
  struct Entry {
    uint64_t head;
    size_t offset;
    uint32_t page;
    uint16_t size;
    uint8_t slot;
  };
  static uint64_t Head(std::span<const uint8_t> key);
  bool Less(const Entry& a, const Entry& b) const;

  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

}  // namespace tabfix::jet
