#include "dbengine/index/flat_entries.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dbengine/pages/result.h"

namespace tabfix::jet {

FlatEntries FlatEntries::Of(std::span<const IndexEntry> entries) {
  FlatEntries flat;
  flat.entries_.reserve(entries.size());
  for (const IndexEntry& entry : entries) flat.Add(entry.key, entry.row);
  return flat;
}

uint64_t FlatEntries::Head(std::span<const uint8_t> key) {
  uint64_t head = 0;
  for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < key.size() ? key[k] : 0);
  return head;
}

void FlatEntries::Add(std::span<const uint8_t> key, RowPointer row) {
  if (key.size() > UINT16_MAX) throw Failure(kJetCorrupt, "Indexschlüssel zu lang");
  entries_.push_back(Entry{Head(key), bytes_.size(), row.page, static_cast<uint16_t>(key.size()), row.slot});
  bytes_.insert(bytes_.end(), key.begin(), key.end());
}

bool FlatEntries::Less(const Entry& a, const Entry& b) const {
  if (a.head != b.head) return a.head < b.head;
  if (a.size > 8 || b.size > 8) {
    const int order = std::memcmp(bytes_.data() + a.offset, bytes_.data() + b.offset, std::min(a.size, b.size));
    if (order != 0) return order < 0;
  }
  if (a.size != b.size) return a.size < b.size;
  if (a.page != b.page) return a.page < b.page;
  return a.slot < b.slot;
}

void FlatEntries::Sort() {
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) { return Less(a, b); });
}

bool FlatEntries::Remove(std::span<const uint8_t> key, RowPointer row) {
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (Row(k) != row) continue;
    const std::span<const uint8_t> own = Key(k);
    if (!std::equal(own.begin(), own.end(), key.begin(), key.end())) continue;
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(k));
    return true;
  }
  return false;
}

FlatEntries FlatEntries::Merge(FlatEntries a, const FlatEntries& b) {
  const size_t shift = a.bytes_.size();
  a.bytes_.insert(a.bytes_.end(), b.bytes_.begin(), b.bytes_.end());
  std::vector<Entry> moved(b.entries_);
  for (Entry& entry : moved) entry.offset += shift;
  std::vector<Entry> merged;
  merged.reserve(a.entries_.size() + moved.size());
  std::merge(a.entries_.begin(), a.entries_.end(), moved.begin(), moved.end(), std::back_inserter(merged),
             [&a](const Entry& x, const Entry& y) { return a.Less(x, y); });
  a.entries_ = std::move(merged);
  return a;
}

size_t FlatEntries::DistinctKeys() const {
  size_t distinct = 0;
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (k > 0) {
      const std::span<const uint8_t> key = Key(k), before = Key(k - 1);
      if (std::equal(key.begin(), key.end(), before.begin(), before.end())) continue;
    }
    ++distinct;
  }
  return distinct;
}

}  // namespace tabfix::jet
