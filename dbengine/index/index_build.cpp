#include "dbengine/index/index_build.h"

#include <algorithm>

namespace tabfix::jet {
namespace {

struct PlannedPage {
  IndexPage page;
  uint32_t number = 0;
};

// Fills pages in order while their prefix-compressed entry area fits. A
// node's last child goes to its tail afterwards, so a node may end up a
// little emptier than the limit allows.
std::vector<PlannedPage> Pack(std::vector<IndexEntry> items, bool leaf, JetVersion version) {
  std::vector<PlannedPage> pages(1);
  pages.back().page.leaf = leaf;
  const size_t trailer = index_page_layout::kRowPointerSize + (leaf ? 0 : index_page_layout::kChildSize);
  size_t prefix = 0, total = 0;
  for (IndexEntry& item : items) {
    std::vector<IndexEntry>& entries = pages.back().page.entries;
    const size_t count = entries.size();
    const size_t size = item.key.size() + trailer;
    const size_t limit = count == 1 ? SIZE_MAX : prefix;
    const size_t shared = count == 0 ? 0 : std::min(limit, SharablePrefix(entries.front(), item, leaf));
    if (count > 0 && total + size - count * shared > index_page_layout::MaxEntryBytes(version)) {
      pages.emplace_back().page.leaf = leaf;
      pages.back().page.entries.push_back(std::move(item));
      prefix = 0;
      total = size;
      continue;
    }
    prefix = shared;
    total += size;
    entries.push_back(std::move(item));
  }
  return pages;
}

// Page numbers, sibling links and the tail rule for one level.
void Number(std::vector<PlannedPage>& level, IndexPageSink& sink, uint32_t root) {
  for (PlannedPage& planned : level) planned.number = level.size() == 1 ? root : sink.AllocatePage();
  for (size_t k = 0; k < level.size(); ++k) {
    IndexPage& page = level[k].page;
    page.prev_page = k > 0 ? level[k - 1].number : 0;
    page.next_page = k + 1 < level.size() ? level[k + 1].number : 0;
    if (!page.leaf && page.entries.size() >= 2) {
      page.tail_page = page.entries.back().child;
      page.entries.pop_back();
    }
  }
}

}  // namespace

Status BuildIndexTree(IndexPageSink& sink, JetVersion version, uint32_t table_page, uint32_t root,
                      std::vector<IndexEntry> entries) {
  std::vector<PlannedPage> level = Pack(std::move(entries), true, version);
  for (;;) {
    std::vector<IndexEntry> separators;
    for (const PlannedPage& planned : level) {
      separators.push_back(planned.page.entries.empty() ? IndexEntry{} : planned.page.entries.back());
    }
    Number(level, sink, root);
    for (size_t k = 0; k < level.size(); ++k) {
      level[k].page.owner = table_page;
      Result<std::vector<uint8_t>> bytes = EncodeIndexPage(level[k].page, version);
      if (!bytes) return bytes.error();
      sink.WritePage(level[k].number, std::move(*bytes));
      separators[k].child = level[k].number;
    }
    if (level.size() == 1) return {};
    level = Pack(std::move(separators), false, version);
  }
}

}  // namespace tabfix::jet
