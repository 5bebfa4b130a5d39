/*
 * Add packs each key and row into a byte record; Index later turns pending records into fixed-size
 * entries that point back at the key bytes. Sort, Merge and Remove rearrange or drop entries and
 * leave the records where they are. Key, Row and DistinctKeys are const yet call Index, so they
 * can write to the set while records are pending. Entries added after a Sort land at the end, so
 * the set must be sorted again before Merge or DistinctKeys.
 */
#include "dbengine/index/flat_entries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <iterator>

#include "dbengine/pages/result.h"

namespace tabfix::jet {

FlatEntries FlatEntries::Of(std::span<const IndexEntry> entries) {
  FlatEntries flat;
  flat.entries_.reserve(entries.size());
  for (const IndexEntry& entry : entries) flat.Add(entry.key, entry.row);
  return flat;
}

// The key {0x12, 0x34} gives 0x1234000000000000, so comparing heads as integers follows byte
// order. Padding makes {0x12} and {0x12, 0x00} share a head; Less then decides by size.
uint64_t FlatEntries::Head(std::span<const uint8_t> key) {
  uint64_t head = 0;
  for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < key.size() ? key[k] : 0);
  return head;
}

constexpr size_t kRecordHeader = 7;

void FlatEntries::Add(std::span<const uint8_t> key, RowPointer row) {
  constexpr size_t kFirstBlock = 1 << 10, kLargestBlock = 64 << 10;
  if (key.size() > UINT16_MAX) throw Failure(kJetCorrupt, "Indexschlüssel zu lang");
  const size_t length = kRecordHeader + key.size();
  // A record goes whole into one block, and only where the capacity suffices: a reallocation would
  // leave the key pointers in entries_ dangling.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < length) {
    const size_t grown = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity(), kLargestBlock);
    // A record longer than the planned block gets one of its own length: the longest key, 65535
    // bytes, needs 65542 with its header.
    blocks_.emplace_back().reserve(std::max(grown, length));
    block_bytes_ += blocks_.back().capacity();
  }
  std::vector<uint8_t>& block = blocks_.back();
  const uint8_t header[kRecordHeader] = {
      static_cast<uint8_t>(key.size()),  static_cast<uint8_t>(key.size() >> 8),  static_cast<uint8_t>(row.page),
      static_cast<uint8_t>(row.page >> 8), static_cast<uint8_t>(row.page >> 16), static_cast<uint8_t>(row.page >> 24),
      row.slot};
  block.insert(block.end(), header, header + kRecordHeader);
  block.insert(block.end(), key.begin(), key.end());
  ++records_;
}

void FlatEntries::Index() const {
  if (indexed_ == records_) return;
  const size_t needed = entries_.size() + (records_ - indexed_);
  // At least doubling keeps alternating Add and Key calls from copying the whole array each time.
  if (entries_.capacity() < needed) entries_.reserve(std::max(needed, 2 * entries_.capacity()));
  while (indexed_ < records_) {
    const std::vector<uint8_t>& block = blocks_[next_block_];
    if (next_offset_ >= block.size()) {
      ++next_block_;
      next_offset_ = 0;
      continue;
    }
    const uint8_t* record = block.data() + next_offset_;
    const uint16_t size = static_cast<uint16_t>(record[0] | record[1] << 8);
    const uint32_t page = uint32_t{record[2]} | uint32_t{record[3]} << 8 | uint32_t{record[4]} << 16 | uint32_t{record[5]} << 24;
    const uint8_t* key = record + kRecordHeader;
    entries_.push_back(Entry{Head({key, size}), key, page, size, record[6]});
    next_offset_ += kRecordHeader + size;
    ++indexed_;
  }
}

void FlatEntries::SkipToEnd() {
  // The next record added goes into the last block or a new one, so indexing resumes at that
  // block's present end.
  indexed_ = records_;
  next_block_ = blocks_.empty() ? 0 : blocks_.size() - 1;
  next_offset_ = blocks_.empty() ? 0 : blocks_.back().size();
}

bool FlatEntries::Less(const Entry& a, const Entry& b) {
  if (a.head != b.head) return a.head < b.head;
  // With both keys within eight bytes, equal heads leave only trailing zeros to differ, which the
  // size settles.
  if (a.size > 8 || b.size > 8) {
    const int order = std::memcmp(a.key, b.key, std::min(a.size, b.size));
    if (order != 0) return order < 0;
  }
  if (a.size != b.size) return a.size < b.size;
  if (a.page != b.page) return a.page < b.page;
  return a.slot < b.slot;
}

// A radix sort over the eight head bytes, least significant first (stable;
// a byte that is the same in every entry costs one counting pass), then
// each run of equal heads in full order; runs are mostly in order already,
// since rows arrive in page order.
void FlatEntries::Sort() {
  Index();
  const auto less = [](const Entry& a, const Entry& b) { return Less(a, b); };
  const size_t n = entries_.size();
  if (n < 2) return;
  std::vector<Entry> scratch(n);
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<size_t, 256> counts{};
    for (const Entry& entry : entries_) ++counts[entry.head >> shift & 0xFF];
    if (counts[entries_[0].head >> shift & 0xFF] == n) continue;
    size_t start = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (size_t& count : counts) start += std::exchange(count, start);
    for (const Entry& entry : entries_) scratch[counts[entry.head >> shift & 0xFF]++] = entry;
    entries_.swap(scratch);
  }
  for (size_t from = 0; from < n;) {
    size_t to = from + 1;
    while (to < n && entries_[to].head == entries_[from].head) ++to;
    const auto first = entries_.begin() + static_cast<ptrdiff_t>(from), last = entries_.begin() + static_cast<ptrdiff_t>(to);
    if (!std::is_sorted(first, last, less)) std::sort(first, last, less);
    from = to;
  }
}

bool FlatEntries::Remove(std::span<const uint8_t> key, RowPointer row) {
  Index();
  // A linear scan that works unsorted too. Only the entry goes; its record stays in the block, so
  // indexed_ and records_ stay equal and size() drops by one.
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (Row(k) != row) continue;
    const std::span<const uint8_t> own = Key(k);
    if (!std::equal(own.begin(), own.end(), key.begin(), key.end())) continue;
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(k));
    return true;
  }
  return false;
}

FlatEntries FlatEntries::Merge(FlatEntries a, FlatEntries b) {
  a.Index();
  b.Index();
  // Moving the inner vectors keeps their buffers, so the entries of b still point at valid keys.
  std::move(b.blocks_.begin(), b.blocks_.end(), std::back_inserter(a.blocks_));
  a.block_bytes_ += b.block_bytes_;
  a.records_ += b.records_;
  a.SkipToEnd();
  std::vector<Entry> merged;
  merged.reserve(a.entries_.size() + b.entries_.size());
  std::merge(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(), std::back_inserter(merged),
             [](const Entry& x, const Entry& y) { return Less(x, y); });
  a.entries_ = std::move(merged);
  return a;
}

size_t FlatEntries::DistinctKeys() const {
  Index();
  size_t distinct = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (k > 0) {
      // Only neighbours are compared, so equal keys must be adjacent; one key with three rows
      // counts once.
      const std::span<const uint8_t> key = Key(k), before = Key(k - 1);
      if (std::equal(key.begin(), key.end(), before.begin(), before.end())) continue;
    }
    ++distinct;
  }
  return distinct;
}

}  // namespace tabfix::jet
