#include "dbengine/index/index_build.h"

#include <algorithm>

namespace tabfix::jet {
namespace {

// Writes one level of the tree page by page as its entries arrive, so each
// entry is packed, encoded and freed while it is still in the cache. A page
// goes out once the next one is begun: only then is its next-page link known.
// Pages are filled while their prefix-compressed entry area fits; a node's
// last child goes to its tail, so a node may end up a little emptier than the
// limit allows.
class LevelWriter {
 public:
  LevelWriter(IndexPageSink& sink, JetVersion version, uint32_t table_page, bool leaf)
      : sink_(sink),
        version_(version),
        trailer_(index_page_layout::kRowPointerSize + (leaf ? 0 : index_page_layout::kChildSize)) {
    page_.leaf = leaf;
    page_.owner = table_page;
  }

  Status Add(IndexEntry item) {
    const size_t count = page_.entries.size();
    const size_t size = item.key.size() + trailer_;
    const size_t limit = count == 1 ? SIZE_MAX : prefix_;
    size_t shared = count == 0 ? 0 : std::min(limit, SharablePrefix(page_.entries.front(), item, page_.leaf));
    if (count > 0 && total_ + size - count * shared > index_page_layout::MaxEntryBytes(version_)) {
      if (Status begun = BeginNextPage(); !begun) return begun;
      shared = 0;
      total_ = 0;
    }
    prefix_ = shared;
    total_ += size;
    page_.entries.push_back(std::move(item));
    return {};
  }

  // Writes the last page, on `root` when it is the level's only one.
  Status Finish(uint32_t root) {
    if (!numbered_) number_ = root;
    page_.next_page = 0;
    return Write();
  }

  bool single_page() const { return separators_.size() == 1; }

  // The greatest entry of each page, pointing at its page: the level above.
  std::vector<IndexEntry> TakeSeparators() { return std::move(separators_); }

 private:
  Status BeginNextPage() {
    if (!numbered_) number_ = sink_.AllocatePage();
    numbered_ = true;
    const uint32_t next = sink_.AllocatePage();
    page_.next_page = next;
    if (Status written = Write(); !written) return written;
    page_.prev_page = number_;
    number_ = next;
    return {};
  }

  Status Write() {
    IndexEntry separator = page_.entries.empty() ? IndexEntry{} : page_.entries.back();
    if (!page_.leaf && page_.entries.size() >= 2) {
      page_.tail_page = page_.entries.back().child;
      page_.entries.pop_back();
    }
    Result<std::vector<uint8_t>> bytes = EncodeIndexPage(page_, version_);
    if (!bytes) return bytes.error();
    sink_.WritePage(number_, std::move(*bytes));
    page_.entries.clear();
    page_.tail_page = 0;
    separator.child = number_;
    separators_.push_back(std::move(separator));
    return {};
  }

  IndexPageSink& sink_;
  JetVersion version_;
  size_t trailer_;
  IndexPage page_;
  uint32_t number_ = 0;
  bool numbered_ = false;
  size_t prefix_ = 0;
  size_t total_ = 0;
  std::vector<IndexEntry> separators_;
};

}  // namespace

Status BuildIndexTree(IndexPageSink& sink, JetVersion version, uint32_t table_page, uint32_t root,
                      std::vector<IndexEntry> entries) {
  for (bool leaf = true;; leaf = false) {
    LevelWriter level(sink, version, table_page, leaf);
    for (IndexEntry& entry : entries) {
      if (Status added = level.Add(std::move(entry)); !added) return added;
    }
    if (Status finished = level.Finish(root); !finished) return finished;
    if (level.single_page()) return {};
    entries = level.TakeSeparators();
  }
}

}  // namespace tabfix::jet
