// Index entries with their keys in shared blocks: sorting, merging and
// building a tree from many entries without a heap block per key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/index/index_page.h"
#include "dbengine/pages/row_pointer.h"

namespace tabfix::jet {

// Added entries are only appended to blocks, each with its key; the array
// that sorts them is made when an entry is first looked at, at its full
// size, so a set being filled never copies it while it grows. Entries point
// into the blocks: a set moves, never copies.
class FlatEntries {
 public:
  FlatEntries() = default;
  FlatEntries(FlatEntries&&) = default;
  FlatEntries& operator=(FlatEntries&&) = default;
  FlatEntries(const FlatEntries&) = delete;
  FlatEntries& operator=(const FlatEntries&) = delete;

  static FlatEntries Of(std::span<const IndexEntry> entries);

  void Add(std::span<const uint8_t> key, RowPointer row);
  size_t size() const { return entries_.size() + (records_ - indexed_); }
  bool empty() const { return size() == 0; }
  std::span<const uint8_t> Key(size_t k) const {
    Index();
    return {entries_[k].key, entries_[k].size};
  }
  RowPointer Row(size_t k) const {
    Index();
    return RowPointer{entries_[k].page, entries_[k].slot};
  }
  // Memory held, in bytes.
  size_t Footprint() const { return block_bytes_ + entries_.capacity() * sizeof(Entry); }

  // Key bytes first, then the row pointer: the order of entries in an index.
  void Sort();
  // Removes one entry with this key and row; false when there is none.
  bool Remove(std::span<const uint8_t> key, RowPointer row);
  // The entries of two sorted sets, sorted; their keys stay where they are.
  static FlatEntries Merge(FlatEntries a, FlatEntries b);
  // Of a sorted set.
  size_t DistinctKeys() const;

 private:
  // `head` holds the first eight key bytes big-endian, zero-padded: most
  // comparisons end there without reaching the buffer.
  struct Entry {
    uint64_t head;
    const uint8_t* key;
    uint32_t page;
    uint16_t size;
    uint8_t slot;
  };
  static uint64_t Head(std::span<const uint8_t> key);
  static bool Less(const Entry& a, const Entry& b);
  // Makes entries of the records added since the last call.
  void Index() const;
  // After a merge every record has its entry.
  void SkipToEnd();

  // Records (key size: 2 bytes, row page: 4, row slot: 1, key bytes) in
  // blocks that never grow past their first capacity, from 1 KB doubling up
  // to 64 KB.
  std::vector<std::vector<uint8_t>> blocks_;
  size_t block_bytes_ = 0;
  size_t records_ = 0;
  mutable std::vector<Entry> entries_;
  mutable size_t indexed_ = 0;      // records with an entry
  mutable size_t next_block_ = 0;   // where the first record without one lies
  mutable size_t next_offset_ = 0;
};

}  // namespace tabfix::jet
