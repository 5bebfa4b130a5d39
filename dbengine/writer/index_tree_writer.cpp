/*
 * Lays out a whole index tree in memory before it writes a page. LeafLevel packs the entries into
 * leaves, and NodeLevel is repeated on the level below until one page is left. WriteIndexTree then
 * numbers the pages, Link fills in the references that need those numbers, and the encoded pages
 * go into the file. Finally leftover pages are freed and the usage map is replaced.
 */
#include "dbengine/writer/index_tree_writer.h"

#include <algorithm>
#include <set>

namespace tabfix::jet {
namespace {

constexpr JetVersion kV = JetVersion::kJet4;
namespace IL = index_page_layout;

// One page being laid out: its entries, its children (nodes) and the
// greatest leaf entry below it.
struct PlannedPage {
  IndexPage page;
  std::vector<size_t> children;  // positions in the level below
  IndexEntry greatest;
  // Stays 0 until WriteIndexTree assigns it; Link must not run earlier.
  uint32_t number = 0;
};

// Groups `stored` (entries as the page stores them) into pages whose entry
// area stays within the limit; the prefix is tracked as entries are added.
std::vector<std::pair<size_t, size_t>> Pack(const std::vector<std::vector<uint8_t>>& stored, bool leaf) {
  std::vector<std::pair<size_t, size_t>> groups;
  size_t begin = 0;
  while (begin < stored.size()) {
    // A group starts with one entry whatever its size, so the outer loop always advances.
    size_t end = begin + 1;
    size_t prefix = SIZE_MAX;
    size_t total = stored[begin].size();
    while (end < stored.size()) {
      // Comparing with the group's first entry and keeping the minimum gives the prefix shared by
      // the whole group.
      size_t shared = std::min(prefix, SharablePrefix(stored[begin], stored[end], leaf));
      size_t count = end - begin + 1;
      // The first entry is stored whole and the others drop the shared bytes: three 10-byte
      // entries sharing 4 take 30 - 2 * 4 = 22. total keeps the full sizes because the prefix can
      // still shrink.
      size_t area = total + stored[end].size() - (count - 1) * shared;
      if (area > IL::MaxEntryBytes(kV)) break;
      prefix = shared;
      total += stored[end].size();
      ++end;
    }
    groups.emplace_back(begin, end);
    begin = end;
  }
  return groups;
}

std::vector<PlannedPage> LeafLevel(const std::vector<IndexEntry>& entries) {
  std::vector<std::vector<uint8_t>> stored;
  stored.reserve(entries.size());
  for (const IndexEntry& entry : entries) stored.push_back(EntryBytes(entry, true));
  std::vector<PlannedPage> level;
  for (auto [begin, end] : Pack(stored, true)) {
    PlannedPage planned;
    planned.page.entries.assign(entries.begin() + begin, entries.begin() + end);
    planned.greatest = planned.page.entries.back();
    level.push_back(std::move(planned));
  }
  // An index without entries still needs its root, so it gets one empty leaf.
  if (level.empty()) level.emplace_back();
  return level;
}

std::vector<PlannedPage> NodeLevel(const std::vector<PlannedPage>& below) {
  std::vector<std::vector<uint8_t>> stored;
  // The last child's entry is counted as well, although Link may move that child to the tail
  // field, so the estimate errs towards smaller pages.
  for (const PlannedPage& child : below) stored.push_back(EntryBytes(child.greatest, false));
  std::vector<PlannedPage> level;
  for (auto [begin, end] : Pack(stored, false)) {
    PlannedPage planned;
    planned.page.leaf = false;
    for (size_t k = begin; k < end; ++k) planned.children.push_back(k);
    planned.greatest = below[end - 1].greatest;
    level.push_back(std::move(planned));
  }
  return level;
}

// Child page numbers, tails and sibling links, once every page has its number.
void Link(std::vector<std::vector<PlannedPage>>& levels) {
  for (size_t l = 0; l < levels.size(); ++l) {
    std::vector<PlannedPage>& level = levels[l];
    for (size_t k = 0; k < level.size(); ++k) {
      level[k].page.prev_page = k > 0 ? level[k - 1].number : 0;
      level[k].page.next_page = k + 1 < level.size() ? level[k + 1].number : 0;
      if (l == 0) continue;
      const std::vector<PlannedPage>& below = levels[l - 1];
      std::vector<size_t>& children = level[k].children;
      // Five children give four entries and a tail; a single child is listed as an entry and the
      // tail stays 0.
      size_t listed = children.size() >= 2 ? children.size() - 1 : children.size();
      for (size_t c = 0; c < listed; ++c) {
        IndexEntry entry = below[children[c]].greatest;
        entry.child = below[children[c]].number;
        level[k].page.entries.push_back(std::move(entry));
      }
      level[k].page.tail_page = children.size() >= 2 ? below[children.back()].number : 0;
    }
  }
}

}  // namespace

void WriteIndexTree(WritablePageFile& file, PageAllocator& allocator, UsageMap& pages, uint32_t root,
                    uint32_t table_page, const std::vector<IndexEntry>& entries) {
  std::vector<std::vector<PlannedPage>> levels{LeafLevel(entries)};
  while (levels.back().size() > 1) levels.push_back(NodeLevel(levels.back()));

  std::vector<uint32_t> spare;
  for (uint32_t page : pages.pages)
    if (page != root) spare.push_back(page);
  std::set<uint32_t> used{root};
  // The top level has exactly one page, and it takes the root's number; for a small index that
  // page is the only leaf.
  levels.back().front().number = root;
  size_t reused = 0;
  // Leaves out the top level, which is already numbered. Old pages are used up before new ones are
  // allocated: with three spare and five needed, two are allocated.
  for (size_t l = 0; l + 1 < levels.size(); ++l) {
    for (PlannedPage& planned : levels[l]) {
      planned.number = reused < spare.size() ? spare[reused++] : allocator.Allocate();
      used.insert(planned.number);
    }
  }
  Link(levels);
  for (const std::vector<PlannedPage>& level : levels) {
    for (const PlannedPage& planned : level) {
      IndexPage page = planned.page;
      page.owner = table_page;
      std::vector<uint8_t> bytes = EncodeIndexPage(page, kV).ValueOrThrow();
      file.Modify(planned.number) = std::move(bytes);
    }
  }
  // Reached when the tree shrank: spare pages from position reused onwards were given to no
  // planned page.
  for (size_t k = reused; k < spare.size(); ++k) allocator.Free(spare[k]);
  pages.pages = std::move(used);
}

}  // namespace tabfix::jet
