// Keeping one index's B-tree right as rows come and go: entries are inserted
// and removed in place, pages split when full and disappear when empty, and
// node entries stay exact copies of the greatest entry below them. Pages are
// read through the page source and written, allocated and freed through the
// writer's sink, as whole page images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dbengine/index/decoded_index_pages.h"
#include "dbengine/index/index_page.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

// Where changed index pages go; reads of the page source must see them.
class IndexPageSink {
 public:
  virtual ~IndexPageSink() = default;
  virtual uint32_t AllocatePage() = 0;
  virtual void WritePage(uint32_t number, std::vector<uint8_t> bytes) = 0;
  virtual void FreePage(uint32_t number) = 0;
};

// The index flags that decide which entries may go in.
struct IndexRules {
  bool unique = false;
  bool ignore_nulls = false;
};

class IndexEditor {
 public:
  // With `decoded`, pages are decoded through that cache.
  IndexEditor(PageSource& pages, IndexPageSink& sink, JetVersion version, uint32_t table_page, uint32_t root,
              IndexRules rules, DecodedIndexPages* decoded = nullptr)
      : pages_(pages),
        sink_(sink),
        version_(version),
        table_page_(table_page),
        root_(root),
        rules_(rules),
        decoded_(decoded) {}

  // `all_null`: every key column of the row is null. Such a row gets no entry
  // when nulls are ignored, and never counts as a duplicate. Fails with 3022
  // when a unique index holds the key already; nothing is changed then.
  Status Insert(const IndexEntry& entry, bool all_null);
  // Inserts entries in key order that the index does not hold, none of them
  // all-null under IgnoreNulls; the caller has checked uniqueness. Entries
  // bound for the same leaf are added to it together: the leaf is written
  // once for all of them, or once per split.
  Status InsertSorted(std::span<const IndexEntry> entries);
  // Fails when the index does not hold the entry.
  Status Remove(const IndexEntry& entry);

 private:
  // One page on the way from the root to a leaf, and which of its children
  // the way takes (the tail counts as the child after the last entry).
  struct Step {
    uint32_t number;
    IndexPage page;
    size_t child;
  };
  using Path = std::vector<Step>;

  Result<IndexPage> Load(uint32_t number);
  Result<Path> Descend(const IndexEntry& entry);
  static std::optional<IndexEntry> LeafBound(const Path& path, const IndexEntry& entry);
  Status Store(uint32_t number, IndexPage page);
  Status Commit(Path& path, size_t level, std::optional<IndexEntry> new_greatest);
  Status SplitRoot(IndexPage& root);
  Result<IndexEntry> SplitOff(Step& step);
  Status RelinkNeighbour(uint32_t number, bool next_link, uint32_t target);
  Status Unlink(const Step& step);
  Status DropChild(Path& path, size_t level);
  Status CollapseRoot(IndexPage& root);
  Result<IndexEntry> GreatestBelow(uint32_t child);

  PageSource& pages_;
  IndexPageSink& sink_;
  JetVersion version_;
  uint32_t table_page_;
  uint32_t root_;
  IndexRules rules_;
  DecodedIndexPages* decoded_;
};

}  // namespace tabfix::jet
