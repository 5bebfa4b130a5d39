#include "dbengine/index/index_build.h"

#include <algorithm>

namespace tabfix::jet {
namespace {

namespace layout = index_page_layout;

// The separators of a level: the greatest entry of each page, pointing at
// its page.
struct Separators {
  FlatEntries entries;
  std::vector<uint32_t> children;
};

// Writes one level of the tree page by page as its entries arrive, each
// entry kept in its stored form only until its page is written. A page goes
// out once the next one is begun: only then is its next-page link known.
// Pages are filled while their prefix-compressed entry area fits; a node's
// last child goes to its tail, so a node may end up a little emptier than the
// limit allows.
class LevelWriter {
 public:
  LevelWriter(IndexPageSink& sink, JetVersion version, uint32_t table_page, bool leaf)
      : sink_(sink), version_(version), trailer_(layout::kRowPointerSize + (leaf ? 0 : layout::kChildSize)) {
    header_.leaf = leaf;
    header_.owner = table_page;
  }

  Status Add(std::span<const uint8_t> key, RowPointer row, uint32_t child) {
    const size_t count = ends_.size();
    const size_t start = stored_.size();
    stored_.insert(stored_.end(), key.begin(), key.end());
    PutBigEndian(row.page << 8 | row.slot);
    if (!header_.leaf) PutBigEndian(child);
    const size_t size = stored_.size() - start;
    const size_t limit = count == 1 ? SIZE_MAX : prefix_;
    size_t shared = count == 0 ? 0 : std::min(limit, SharedWithFirst(start));
    if (count > 0 && start + size - count * shared > layout::MaxEntryBytes(version_)) {
      carried_.assign(stored_.begin() + static_cast<ptrdiff_t>(start), stored_.end());
      stored_.resize(start);
      if (Status begun = BeginNextPage(); !begun) return begun;
      stored_ = carried_;
      shared = 0;
    }
    prefix_ = shared;
    ends_.push_back(stored_.size());
    return {};
  }

  // Writes the last page, on `root` when it is the level's only one.
  Status Finish(uint32_t root) {
    if (!numbered_) number_ = root;
    header_.next_page = 0;
    return Write();
  }

  bool single_page() const { return separators_.children.size() == 1; }
  Separators TakeSeparators() { return std::move(separators_); }

 private:
  void PutBigEndian(uint32_t value) {
    for (int k = 3; k >= 0; --k) stored_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }

  std::span<const uint8_t> Stored(size_t k) const {
    const size_t start = k == 0 ? 0 : ends_[k - 1];
    return {stored_.data() + start, ends_[k] - start};
  }

  size_t SharedWithFirst(size_t start) const {
    return SharablePrefix(Stored(0), std::span<const uint8_t>(stored_).subspan(start), header_.leaf);
  }

  Status BeginNextPage() {
    if (!numbered_) number_ = sink_.AllocatePage();
    numbered_ = true;
    const uint32_t next = sink_.AllocatePage();
    header_.next_page = next;
    if (Status written = Write(); !written) return written;
    header_.prev_page = number_;
    number_ = next;
    return {};
  }

  Status Write() {
    if (!ends_.empty()) {
      const std::span<const uint8_t> last = Stored(ends_.size() - 1);
      const uint8_t* pointer = last.data() + last.size() - trailer_;
      separators_.entries.Add(last.first(last.size() - trailer_),
                              RowPointer{uint32_t{pointer[0]} << 16 | uint32_t{pointer[1]} << 8 | pointer[2], pointer[3]});
    } else {
      separators_.entries.Add({}, RowPointer{});
    }
    separators_.children.push_back(number_);
    if (!header_.leaf && ends_.size() >= 2) {
      const std::span<const uint8_t> last = Stored(ends_.size() - 1);
      const uint8_t* child = last.data() + last.size() - layout::kChildSize;
      header_.tail_page = uint32_t{child[0]} << 24 | uint32_t{child[1]} << 16 | uint32_t{child[2]} << 8 | child[3];
      ends_.pop_back();
      stored_.resize(ends_.back());
      prefix_ = ends_.size() < 2 ? 0 : SIZE_MAX;
      for (size_t k = 1; k < ends_.size(); ++k)
        prefix_ = std::min(prefix_, SharablePrefix(Stored(0), Stored(k), false));
    }
    Result<std::vector<uint8_t>> bytes = EncodePackedIndexPage(header_, stored_, ends_, prefix_, version_);
    if (!bytes) return bytes.error();
    sink_.WritePage(number_, std::move(*bytes));
    stored_.clear();
    ends_.clear();
    prefix_ = 0;
    header_.tail_page = 0;
    return {};
  }

  IndexPageSink& sink_;
  JetVersion version_;
  size_t trailer_;
  IndexPage header_;
  uint32_t number_ = 0;
  bool numbered_ = false;
  std::vector<uint8_t> stored_;  // the page's entries, whole
  std::vector<size_t> ends_;
  std::vector<uint8_t> carried_;
  size_t prefix_ = 0;
  Separators separators_;
};

}  // namespace

Status BuildIndexTree(IndexPageSink& sink, JetVersion version, uint32_t table_page, uint32_t root,
                      const FlatEntries& entries) {
  LevelWriter leaves(sink, version, table_page, true);
  for (size_t k = 0; k < entries.size(); ++k)
    if (Status added = leaves.Add(entries.Key(k), entries.Row(k), 0); !added) return added;
  if (Status finished = leaves.Finish(root); !finished) return finished;
  if (leaves.single_page()) return {};
  Separators below = leaves.TakeSeparators();
  while (true) {
    LevelWriter level(sink, version, table_page, false);
    for (size_t k = 0; k < below.children.size(); ++k) {
      if (Status added = level.Add(below.entries.Key(k), below.entries.Row(k), below.children[k]); !added)
        return added;
    }
    if (Status finished = level.Finish(root); !finished) return finished;
    if (level.single_page()) return {};
    below = level.TakeSeparators();
  }
}

}  // namespace tabfix::jet
