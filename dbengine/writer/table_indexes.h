// The indexes of one table open for writing: the pages of each real index
// and the entries not yet in them, kept in memory while rows are added and
// deleted. An entry is a key, as EncodeKey makes it, and a row.
//
// New index entries wait in memory until WritePending: an index that is
// still empty then (a table being filled) is built whole, so is one that
// gains many entries for its size, from the entries kept in memory since its
// last rewrite (or read back); any other takes them in key order through the
// index editor. Removed entries leave the pages at once. Unique indexes are
// asked for every new key; the distinct keys of the others are counted when
// their entries are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "dbengine/index/decoded_index_pages.h"
#include "dbengine/index/flat_entries.h"
#include "dbengine/index/index_editor.h"
#include "dbengine/index/index_page.h"
#include "dbengine/index/key_fingerprints.h"
#include "dbengine/pages/row_pointer.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/index_pages.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {

class TableIndexes {
 public:
  // `definition` is the table's: the roots, map rows and distinct key counts
  // of its real indexes are kept there, its stored row count read there.
  TableIndexes(WritablePageFile& file, PageAllocator& allocator, TableDefinition& definition)
      : file_(file), allocator_(allocator), definition_(definition) {}

  // The page map of each real index, by real index; the table loads and
  // stores them with its other maps.
  std::vector<UsageMap>& maps() { return maps_; }
  // A new index's map row (on `holder` when it has room) and its empty root.
  void AddIndexPages(size_t index, uint32_t holder);

  // Unique indexes only, for a key about to be added.
  bool HasKey(size_t index, std::span<const uint8_t> key);
  // The entry waits for WritePending. `held`: HasKey found the key; a unique
  // index counts any other key as a new distinct key.
  void AddEntry(size_t index, std::span<const uint8_t> key, RowPointer row, bool held);
  // Throws Failure, naming the index, when its pages cannot give it up.
  void RemoveEntry(size_t index, IndexEntry entry);
  // The rows whose key in real index `index` equals `key`.
  std::vector<RowPointer> FindKey(size_t index, std::span<const uint8_t> key);
  void WritePending();
  // Every index loses all its entries: it keeps only its root, an empty leaf.
  void Clear();
  // Writes index `index` anew from its entries in key order and counts their keys.
  void BuildIndex(size_t index, FlatEntries sorted) { BuildIndex(index, std::move(sorted), false); }

  // Replaces the definition's real and logical indexes; the real indexes
  // beyond those it had are new (AddIndexPages, BuildIndex).
  void ReplaceIndexes(std::vector<RealIndex> real, std::vector<LogicalIndex> logical);
  // Removes real indexes no logical index uses any more, with their pages.
  // True when one went.
  bool RemoveUnusedRealIndexes();

 private:
  IndexEditor Editor(size_t index, IndexPages& pages);
  bool TreeIsEmpty(size_t index);
  // Pending entries of at least one in kRebuildShare of the rows stored
  // before them: the index is written anew rather than page by page.
  static constexpr uint32_t kRebuildShare = 8;
  // Counts the keys of `sorted` that the index pages do not hold yet.
  void CountNewKeys(size_t k, const FlatEntries& sorted);
  void RebuildIndex(size_t k, FlatEntries pending);
  std::vector<RowPointer> TreeRows(size_t index, std::span<const uint8_t> key, size_t at_most = SIZE_MAX);
  // Writes index k anew from its entries in key order and counts their keys;
  // with `keep`, the entries go to built_.
  void BuildIndex(size_t k, FlatEntries sorted, bool keep);

  WritablePageFile& file_;
  PageAllocator& allocator_;
  TableDefinition& definition_;
  std::vector<UsageMap> maps_;
  // Entries not yet in the index pages, as they came; found by key through
  // hashes of their keys, from the first time a key is looked for.
  class PendingEntries {
   public:
    const FlatEntries& entries() const { return entries_; }
    FlatEntries Take();
    void Add(std::span<const uint8_t> key, RowPointer row);
    bool Remove(std::span<const uint8_t> key, RowPointer row);
    std::vector<RowPointer> Rows(std::span<const uint8_t> key);

   private:
    FlatEntries entries_;
    std::unordered_multimap<size_t, size_t> by_hash_;  // hash of the key, entry
    bool hashed_ = false;
  };
  std::vector<PendingEntries> pending_;  // by real index
  // By real index: the entries its pages hold, in order, kept when the index
  // was last written anew from entries already in its pages (a table filled
  // over several commits; one filled in a single commit keeps none) while
  // they take no more than kMostBuiltBytes in all. The next rewrite then
  // needs not read its pages back.
  static constexpr size_t kMostBuiltBytes = size_t{64} << 20;
  std::vector<std::optional<FlatEntries>> built_;
  void ForgetBuilt(size_t index);
  // By real index: unknown, none, or what answers for every key it holds,
  // kept from a moment its pages were empty: while the keys came in
  // ascending order the greatest of them (a greater key is new), after the
  // first key out of order fingerprints of them all.
  struct UniqueKeys {
    bool known = false;
    std::optional<std::vector<uint8_t>> greatest;
    std::optional<KeyFingerprints> prints;
  };
  std::vector<UniqueKeys> unique_keys_;
  // True when the unique index surely lacks `key`, which it takes in.
  bool SurelyNew(size_t index, std::span<const uint8_t> key);
  void FingerprintEveryKey(size_t index, KeyFingerprints& prints);
  DecodedIndexPages decoded_index_pages_;
};

}  // namespace tabfix::jet
