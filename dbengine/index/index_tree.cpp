/*
 * Reads a B-tree index from its root page, either entry by entry over the whole tree or down one
 * path to the rows of a single key. Both ways fetch their pages through ReadPage, which turns down
 * page 0 and pages of another table, and both keep a set of visited pages for the length of one
 * call. Walk reaches the leaves through the child links of the nodes alone, while Find descends
 * once and then follows the next-page links from leaf to leaf.
 */
#include "dbengine/index/index_tree.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace tabfix::jet {
namespace {

std::string PageText(uint32_t number) { return "Indexseite " + std::to_string(number); }

// A page the walk still has to visit, with the node entry above it: no entry
// below may be greater.
struct PendingPage {
  uint32_t number;
  // Empty for the root and for pages reached from it by tail links alone, since no node entry
  // limits those.
  std::optional<IndexEntry> bound;
};

// Remembers the pages a call has read and refuses the second visit.
class VisitedPages {
 public:
  Status Enter(uint32_t number) {
    if (!seen_.insert(number).second) return Corrupt(PageText(number) + " wird zweimal erreicht (Zyklus)");
    return {};
  }

 private:
  std::unordered_set<uint32_t> seen_;
};

bool KeyBelow(const std::vector<uint8_t>& entry_key, std::span<const uint8_t> key) {
  return std::lexicographical_compare(entry_key.begin(), entry_key.end(), key.begin(), key.end());
}

// Entries of a page are in key order; a damaged page out of order only makes
// the search miss, never read outside the page.
std::vector<IndexEntry>::const_iterator FirstNotBelow(const IndexPage& page, std::span<const uint8_t> key) {
  // Binary search. An entry with an equal key is not below, so the result is the first of a run of
  // equal keys.
  return std::partition_point(page.entries.begin(), page.entries.end(),
                              [&](const IndexEntry& entry) { return KeyBelow(entry.key, key); });
}

Result<std::shared_ptr<const IndexPage>> DecodeShared(DecodedIndexPages* cache, const Page& page,
                                                      JetVersion version) {
  if (cache != nullptr) return cache->Decode(page, version);
  Result<IndexPage> fresh = DecodeIndexPage(page.view(), version);
  if (!fresh) return fresh.error();
  return std::make_shared<const IndexPage>(std::move(*fresh));
}

}  // namespace

Result<std::shared_ptr<const IndexPage>> IndexTree::ReadPage(uint32_t number) const {
  // Zero means "none" in the page links. Walk pushes the child numbers of node entries unchecked,
  // so a zero among them ends here as an error.
  if (number == 0) return Corrupt("Index verweist auf Seite 0");
  Result<Page> page = pages_.Read(number);
  if (!page) return Corrupt(PageText(number) + ": " + page.error().text);
  Result<std::shared_ptr<const IndexPage>> decoded = DecodeShared(decoded_, *page, version_);
  if (!decoded) return Corrupt(PageText(number) + ": " + decoded.error().text);
  // A link that strays into another table's index leads to a page that decodes without complaint;
  // only its owner field gives it away.
  if ((*decoded)->owner != table_page_) {
    return Corrupt(PageText(number) + " gehört zur Tabelle auf Seite " + std::to_string((*decoded)->owner));
  }
  return decoded;
}

Status IndexTree::Walk(const std::function<void(const IndexEntry&)>& visit) const {
  VisitedPages visited;
  std::vector<PendingPage> pending{{root_page_, std::nullopt}};
  // Kept across pages, so the order is also checked from the last entry of one leaf to the first
  // of the next.
  std::optional<IndexEntry> previous;
  while (!pending.empty()) {
    PendingPage next = std::move(pending.back());
    pending.pop_back();
    if (Status entered = visited.Enter(next.number); !entered) return entered;
    Result<std::shared_ptr<const IndexPage>> page = ReadPage(next.number);
    if (!page) return page.error();
    const IndexPage& node = **page;
    if (!node.leaf) {
      if (node.entries.empty() && node.tail_page == 0)
        return Corrupt(PageText(next.number) + " ist ein Knoten ohne Kinder");
      // The stack gives back the last push first, so the tail goes in first and the entries follow
      // in reverse. With entries A, B and tail T the pushes are T, B, A and the visits A, B, T. No
      // entry of this node names the tail, so it inherits the node's own bound.
      if (node.tail_page != 0) pending.push_back({node.tail_page, next.bound});
      for (auto entry = node.entries.rbegin(); entry != node.entries.rend(); ++entry) {
        pending.push_back({entry->child, *entry});
      }
      continue;
    }
    for (const IndexEntry& entry : node.entries) {
      // Strictly ascending: a repeated entry fails too. Equality with the bound is allowed,
      // because a node entry repeats the greatest leaf entry below it.
      if ((previous && !(*previous < entry)) || (next.bound && *next.bound < entry)) {
        return Corrupt(PageText(next.number) + ": Einträge nicht in Schlüsselreihenfolge");
      }
      visit(entry);
      previous = entry;
    }
  }
  return {};
}

Result<std::vector<IndexEntry>> IndexTree::Entries() const {
  std::vector<IndexEntry> entries;
  if (Status walked = Walk([&](const IndexEntry& entry) { entries.push_back(entry); }); !walked) {
    return walked.error();
  }
  return entries;
}

Result<std::vector<RowPointer>> IndexTree::Find(std::span<const uint8_t> key, size_t at_most) const {
  VisitedPages visited;
  uint32_t number = root_page_;
  std::vector<RowPointer> rows;
  bool in_leaves = false;
  while (number != 0) {
    if (Status entered = visited.Enter(number); !entered) return entered.error();
    Result<std::shared_ptr<const IndexPage>> page = ReadPage(number);
    if (!page) return page.error();
    const IndexPage& node = **page;
    if (!node.leaf && in_leaves) return Corrupt(PageText(number) + " folgt auf ein Blatt, ist aber keines");
    if (!node.leaf) {
      // Takes the leftmost child that can hold the key, as equal keys may spread over several
      // children. With node keys 10, 20, 20 a search for 20 enters the child of the first 20, and
      // the leaf links lead to the rest.
      auto child = FirstNotBelow(node, key);
      number = child != node.entries.end() ? child->child : node.tail_page;
      continue;
    }
    for (auto entry = FirstNotBelow(node, key); entry != node.entries.end(); ++entry) {
      // Equal keys lie together, so the first other key ends the search. The comparison covers
      // both lengths, so a longer key that merely begins with `key` does not match.
      if (!std::equal(entry->key.begin(), entry->key.end(), key.begin(), key.end())) return rows;
      rows.push_back(entry->row);
      if (rows.size() >= at_most) return rows;
    }
    // The leaf ran out before a greater key appeared, so the run may start or go on in the next
    // one. From here on a node page is an error, not a second descent.
    in_leaves = true;
    number = node.next_page;
  }
  return rows;
}

}  // namespace tabfix::jet
