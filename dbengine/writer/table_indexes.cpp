/*
 * Holds new index entries in memory while rows come and go, and moves them into index pages in
 * bulk. AddEntry queues entries in pending_, FindKey and HasKey answer from the queue and the tree
 * together, and RemoveEntry takes an entry from whichever of the two has it. WritePending empties
 * the queue and picks, index by index, between a fresh build, a rebuild merged with the stored
 * entries, and sorted insertion. The vectors pending_, built_ and unique_keys_ go by real index
 * position but may be shorter than the index list, since they grow on use. For a unique index
 * HasKey comes before AddEntry, as its answer is the `held` flag there.
 */
#include "dbengine/writer/table_indexes.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "dbengine/index/index_build.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/writer/map_rows.h"

namespace tabfix::jet {
namespace {

constexpr JetVersion kV = JetVersion::kJet4;

// Different keys may share a hash, so a lookup has to compare the key bytes as well, as
// PendingEntries::Rows does.
size_t KeyHash(std::span<const uint8_t> key) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

void WriteEmptyLeaf(WritablePageFile& file, uint32_t page, uint32_t table_page) {
  IndexPage leaf;
  leaf.owner = table_page;
  file.Modify(page) = EncodeIndexPage(leaf, kV).ValueOrThrow();
}

}  // namespace

// The new root is entered in the index's page map too, which is why loops that free the map's
// pages but keep the index skip first_page.
void TableIndexes::AddIndexPages(size_t index, uint32_t holder) {
  RealIndex& real = definition_.real_indexes[index];
  if (real.usage_map.IsNull()) real.usage_map = MapRows(file_, allocator_, holder).Add();
  // Only slots past the current end get this value; a map loaded earlier keeps its pages.
  if (maps_.size() <= index) maps_.resize(index + 1, UsageMap{real.usage_map, {}});
  real.first_page = allocator_.Allocate();
  WriteEmptyLeaf(file_, real.first_page, definition_.tdef_page);
  maps_[index].pages.insert(real.first_page);
}

IndexEditor TableIndexes::Editor(size_t index, IndexPages& pages) {
  const RealIndex& real = definition_.real_indexes[index];
  return IndexEditor(file_, pages, kV, definition_.tdef_page, real.first_page,
                     IndexRules{real.IsUnique(), real.IgnoresNulls()}, &decoded_index_pages_);
}

void TableIndexes::AddEntry(size_t index, std::span<const uint8_t> key, RowPointer row, bool held) {
  if (pending_.size() <= index) pending_.resize(definition_.real_indexes.size());
  const bool unique = definition_.real_indexes[index].IsUnique();
  // A unique index is counted here because HasKey has already settled whether the key exists. Two
  // all-null rows, the first with `held` false and the second with it true, raise the count by 1.
  if (unique && !held) ++definition_.real_indexes[index].distinct_keys;
  pending_[index].Add(key, row);
}

void TableIndexes::RemoveEntry(size_t index, IndexEntry entry) {
  if (index < pending_.size() && pending_[index].Remove(entry.key, entry.row)) return;
  // The kept copy has to go before the pages change, or a later rebuild from it would bring the
  // removed entry back.
  ForgetBuilt(index);
  IndexPages pages(file_, allocator_, maps_[index]);
  Status removed = Editor(index, pages).Remove(entry);
  if (!removed) {
    // Several logical indexes may share one real index, so the message lists the name of each that
    // points at it.
    std::string names;
    for (const LogicalIndex& logical : definition_.logical_indexes)
      if (logical.real_index == index) names += (names.empty() ? "'" : ", '") + logical.name + "'";
    throw Failure(removed.error().number, "Index " + names + ": " + removed.error().text +
                                              ". Die Tabelle wird nicht geändert.");
  }
}

// A root that cannot be read or decoded counts as not empty, so a damaged index is not mistaken
// for one still to be filled.
bool TableIndexes::TreeIsEmpty(size_t index) {
  Result<Page> root = file_.Read(definition_.real_indexes[index].first_page);
  if (!root) return false;
  Result<IndexPage> page = DecodeIndexPage(root->view(), kV);
  return page && page->leaf && page->entries.empty();
}

// An empty index is built whole from its pending entries (and its distinct
// keys counted), so is one whose pending entries reach an eighth of the rows
// stored before them; the pending entries of any other go into its pages in
// key order.
void TableIndexes::WritePending() {
  for (size_t k = 0; k < pending_.size(); ++k) {
    FlatEntries sorted = pending_[k].Take();
    if (sorted.empty()) continue;
    sorted.Sort();
    if (TreeIsEmpty(k)) {
      BuildIndex(k, std::move(sorted), false);
      continue;
    }
    const uint32_t rows = definition_.stored_row_count;
    // stored_row_count already includes the rows just added, hence the extra sorted.size(). With
    // 800 rows counted, 89 pending entries give 8 * 89 + 89 = 801 and a rebuild, while 88 give 792
    // and go in through the editor.
    if (rows <= kRebuildShare * sorted.size() + sorted.size()) {
      RebuildIndex(k, std::move(sorted));
      continue;
    }
    // This has to precede the insertion: it asks the tree which keys it lacks, and afterwards the
    // tree would have them all.
    if (!definition_.real_indexes[k].IsUnique()) CountNewKeys(k, sorted);
    ForgetBuilt(k);
    std::vector<IndexEntry> entries;
    entries.reserve(sorted.size());
    for (size_t e = 0; e < sorted.size(); ++e) {
      const std::span<const uint8_t> key = sorted.Key(e);
      entries.push_back(IndexEntry{std::vector<uint8_t>(key.begin(), key.end()), sorted.Row(e), 0});
    }
    IndexPages pages(file_, allocator_, maps_[k]);
    Status added = Editor(k, pages).InsertSorted(entries);
    if (!added) added.error().Throw();
  }
  pending_.clear();
}

void TableIndexes::Clear() {
  for (size_t k = 0; k < definition_.real_indexes.size() && k < maps_.size(); ++k) {
    RealIndex& index = definition_.real_indexes[k];
    IndexPages pages(file_, allocator_, maps_[k]);
    // A copy is walked because FreePage works on the same map and may change its page set.
    const std::vector<uint32_t> old(maps_[k].pages.begin(), maps_[k].pages.end());
    for (uint32_t page : old)
      if (page != index.first_page) pages.FreePage(page);
    WriteEmptyLeaf(file_, index.first_page, definition_.tdef_page);
    index.distinct_keys = 0;
  }
  // What is kept in memory describes entries that are gone. Dropping unique_keys_ also lets
  // SurelyNew begin again from an empty index.
  pending_.clear();
  built_.clear();
  unique_keys_.clear();
}

// Needs sorted input, so that equal keys are neighbours and each run is looked up once. For A, A,
// B with A already in the tree, only B raises the count.
void TableIndexes::CountNewKeys(size_t k, const FlatEntries& sorted) {
  for (size_t e = 0; e < sorted.size(); ++e) {
    const std::span<const uint8_t> key = sorted.Key(e);
    if (e > 0) {
      const std::span<const uint8_t> before = sorted.Key(e - 1);
      if (std::equal(key.begin(), key.end(), before.begin(), before.end())) continue;
    }
    if (TreeRows(k, key, 1).empty()) ++definition_.real_indexes[k].distinct_keys;
  }
}

// Written anew from the entries in its pages and the pending ones; every
// page but the root is given up first.
void TableIndexes::RebuildIndex(size_t k, FlatEntries pending) {
  const RealIndex& index = definition_.real_indexes[k];
  FlatEntries stored;
  // Whatever changes the pages of an index also forgets its built_ copy, so a copy that is present
  // equals what the pages hold.
  if (k < built_.size() && built_[k]) {
    stored = std::move(*built_[k]);
    built_[k].reset();
  } else {
    // The whole tree is read into memory here, before the loop below gives up its pages.
    stored = FlatEntries::Of(
        IndexTree(file_, kV, index.first_page, definition_.tdef_page, &decoded_index_pages_).Entries().ValueOrThrow());
  }
  IndexPages pages(file_, allocator_, maps_[k]);
  const std::vector<uint32_t> old(maps_[k].pages.begin(), maps_[k].pages.end());
  for (uint32_t page : old)
    if (page != index.first_page) pages.FreePage(page);
  BuildIndex(k, FlatEntries::Merge(std::move(stored), std::move(pending)), true);
}

void TableIndexes::BuildIndex(size_t k, FlatEntries sorted, bool keep) {
  RealIndex& index = definition_.real_indexes[k];
  ForgetBuilt(k);
  // Replaces any count AddEntry ran up, so `sorted` must be everything the index is to hold, not
  // just the new entries.
  index.distinct_keys = static_cast<uint32_t>(sorted.DistinctKeys());
  IndexPages pages(file_, allocator_, maps_[k]);
  Status built = BuildIndexTree(pages, kV, definition_.tdef_page, index.first_page, sorted);
  if (!built) built.error().Throw();
  if (!keep) return;
  // The limit covers all indexes of the table together. With 50 MiB kept for another index, a 20
  // MiB one is not kept, and its next rebuild reads the pages.
  size_t kept = sorted.Footprint();
  for (const std::optional<FlatEntries>& other : built_)
    if (other) kept += other->Footprint();
  if (kept > kMostBuiltBytes) return;
  if (built_.size() <= k) built_.resize(k + 1);
  built_[k] = std::move(sorted);
}

void TableIndexes::ForgetBuilt(size_t index) {
  if (index < built_.size()) built_[index].reset();
}

FlatEntries TableIndexes::PendingEntries::Take() {
  // by_hash_ stores positions in entries_, so it cannot outlive them.
  by_hash_.clear();
  hashed_ = false;
  return std::move(entries_);
}

void TableIndexes::PendingEntries::Add(std::span<const uint8_t> key, RowPointer row) {
  entries_.Add(key, row);
  // Until the first lookup nothing is hashed, so filling an index nobody searches costs no hash
  // map.
  if (hashed_) by_hash_.emplace(KeyHash(key), entries_.size() - 1);
}

bool TableIndexes::PendingEntries::Remove(std::span<const uint8_t> key, RowPointer row) {
  if (!entries_.Remove(key, row)) return false;
  // A removal may shift the positions of other entries; the next Rows call hashes them anew.
  by_hash_.clear();
  hashed_ = false;
  return true;
}

std::vector<RowPointer> TableIndexes::PendingEntries::Rows(std::span<const uint8_t> key) {
  if (!hashed_) {
    for (size_t e = 0; e < entries_.size(); ++e) by_hash_.emplace(KeyHash(entries_.Key(e)), e);
    hashed_ = true;
  }
  std::vector<RowPointer> rows;
  auto [from, to] = by_hash_.equal_range(KeyHash(key));
  for (; from != to; ++from) {
    const std::span<const uint8_t> own = entries_.Key(from->second);
    if (std::equal(own.begin(), own.end(), key.begin(), key.end())) rows.push_back(entries_.Row(from->second));
  }
  return rows;
}

// Looks in the pages only, so callers that also need waiting entries ask pending_ themselves. An
// `at_most` of 1 serves those who only want to know whether the key exists.
std::vector<RowPointer> TableIndexes::TreeRows(size_t index, std::span<const uint8_t> key, size_t at_most) {
  const RealIndex& real = definition_.real_indexes[index];
  return IndexTree(file_, kV, real.first_page, definition_.tdef_page, &decoded_index_pages_)
      .Find(key, at_most)
      .ValueOrThrow();
}

// Unique indexes only, for a key about to be added: SurelyNew takes it in
// in the same step. All-null keys may have many rows: one is enough here.
bool TableIndexes::HasKey(size_t index, std::span<const uint8_t> key) {
  // The cheapest source is asked first: what SurelyNew remembers, then the queue, then the tree.
  if (SurelyNew(index, key)) return false;
  if (index < pending_.size() && !pending_[index].Rows(key).empty()) return true;
  return !TreeRows(index, key, 1).empty();
}

// Keys are followed only from a moment the index holds no entry at all. A
// key taken in for a row then refused only makes a later answer "maybe".
bool TableIndexes::SurelyNew(size_t index, std::span<const uint8_t> key) {
  if (unique_keys_.size() <= index) unique_keys_.resize(index + 1);
  UniqueKeys& keys = unique_keys_[index];
  if (!keys.known) {
    // Set on the first question whatever comes of it. An index that already held entries then gets
    // neither `greatest` nor `prints`, and each later answer is "maybe" until its record is
    // dropped.
    keys.known = true;
    const bool nothing_pending = index >= pending_.size() || pending_[index].entries().empty();
    if (nothing_pending && TreeIsEmpty(index)) keys.greatest.emplace();
  }
  if (keys.greatest) {
    // Keys 10, 20, 30 each pass the greatest so far and need no lookup. A following 15 does not,
    // so all keys held are fingerprinted and 15 is tested against them.
    if (std::lexicographical_compare(keys.greatest->begin(), keys.greatest->end(), key.begin(), key.end())) {
      keys.greatest->assign(key.begin(), key.end());
      return true;
    }
    keys.greatest.reset();
    keys.prints.emplace();
    FingerprintEveryKey(index, *keys.prints);
  }
  // Add enters the key and tells whether its fingerprint was there before. A match may be mere
  // coincidence, so HasKey then looks for the key itself.
  return keys.prints && !keys.prints->Add(key);
}

void TableIndexes::FingerprintEveryKey(size_t index, KeyFingerprints& prints) {
  if (index < pending_.size()) {
    const FlatEntries& pending = pending_[index].entries();
    for (size_t e = 0; e < pending.size(); ++e) prints.Add(pending.Key(e));
  }
  if (TreeIsEmpty(index)) return;
  const RealIndex& real = definition_.real_indexes[index];
  for (const IndexEntry& entry :
       IndexTree(file_, kV, real.first_page, definition_.tdef_page, &decoded_index_pages_).Entries().ValueOrThrow())
    prints.Add(entry.key);
}

std::vector<RowPointer> TableIndexes::FindKey(size_t index, std::span<const uint8_t> key) {
  // An entry is either in the pages or waiting, so joining both lists repeats no row.
  std::vector<RowPointer> rows = TreeRows(index, key);
  if (index < pending_.size()) {
    std::vector<RowPointer> pending = pending_[index].Rows(key);
    rows.insert(rows.end(), pending.begin(), pending.end());
  }
  return rows;
}

void TableIndexes::ReplaceIndexes(std::vector<RealIndex> real, std::vector<LogicalIndex> logical) {
  size_t existing = definition_.real_indexes.size();
  // Positions past the old count will belong to new indexes, which must not inherit a record left
  // there.
  if (unique_keys_.size() > existing) unique_keys_.resize(existing);
  definition_.real_indexes = std::move(real);
  definition_.logical_indexes = std::move(logical);
}

bool TableIndexes::RemoveUnusedRealIndexes() {
  bool removed = false;
  // Going from the last index down, an erase at k leaves the positions still to be visited
  // unchanged.
  for (size_t k = definition_.real_indexes.size(); k-- > 0;) {
    bool used = std::any_of(definition_.logical_indexes.begin(), definition_.logical_indexes.end(),
                            [&](const LogicalIndex& logical) { return logical.real_index == k; });
    if (used) continue;
    for (uint32_t page : maps_[k].pages) allocator_.Free(page);
    MapRows(file_, allocator_).Remove(maps_[k].where);
    definition_.real_indexes.erase(definition_.real_indexes.begin() + static_cast<ptrdiff_t>(k));
    maps_.erase(maps_.begin() + static_cast<ptrdiff_t>(k));
    // Everything above k moves down by one. If real index 1 of 0, 1, 2 goes, a logical index on 2
    // names 1 afterwards, and the vectors below shift the same way.
    for (LogicalIndex& logical : definition_.logical_indexes)
      if (logical.real_index > k) --logical.real_index;
    if (k < pending_.size()) pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(k));
    if (k < built_.size()) built_.erase(built_.begin() + static_cast<ptrdiff_t>(k));
    if (k < unique_keys_.size()) unique_keys_.erase(unique_keys_.begin() + static_cast<ptrdiff_t>(k));
    removed = true;
  }
  return removed;
}

}  // namespace tabfix::jet
