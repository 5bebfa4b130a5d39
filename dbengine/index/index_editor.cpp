#include "dbengine/index/index_editor.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "dbengine/index/index_tree.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

std::string PageText(uint32_t number) { return "Indexseite " + std::to_string(number); }

uint32_t ChildAt(const IndexPage& page, size_t k) {
  return k < page.entries.size() ? page.entries[k].child : page.tail_page;
}

// Whether the child at k holds the node's greatest entry.
bool IsGreatestChild(const IndexPage& page, size_t k) {
  return k == page.entries.size() || (page.tail_page == 0 && k + 1 == page.entries.size());
}

// A node with two or more children names the last one in its tail field.
void ApplyTailRule(IndexPage& page) {
  if (page.leaf || page.tail_page != 0 || page.entries.size() < 2) return;
  page.tail_page = page.entries.back().child;
  page.entries.pop_back();
}

IndexEntry Separator(const IndexEntry& greatest, uint32_t child) {
  return IndexEntry{greatest.key, greatest.row, child};
}

struct Halves {
  IndexPage left;
  IndexPage right;
  IndexEntry left_greatest;
};

// The last entry the left half keeps: about half the bytes, and never all
// entries, so the right half keeps its own greatest entry (or the tail).
size_t SplitPoint(const IndexPage& page) {
  size_t total = 0;
  for (const IndexEntry& entry : page.entries) total += entry.key.size();
  const size_t last_allowed = page.entries.size() - 2;
  size_t sum = 0;
  for (size_t k = 0; k < last_allowed; ++k) {
    sum += page.entries[k].key.size();
    if (2 * sum >= total) return k;
  }
  return last_allowed;
}

Result<Halves> Split(const IndexPage& page, JetVersion version) {
  if (page.entries.size() < 2) return Corrupt("Indexeintrag passt auf keine Seite");
  const size_t j = SplitPoint(page);
  Halves halves{page, page, page.entries[j]};
  halves.left.entries.assign(page.entries.begin(), page.entries.begin() + j + 1);
  halves.left.tail_page = 0;
  ApplyTailRule(halves.left);
  halves.right.entries.assign(page.entries.begin() + j + 1, page.entries.end());
  ApplyTailRule(halves.right);
  for (const IndexPage* half : {&halves.left, &halves.right}) {
    if (EntryAreaSize(half->entries, half->leaf) > index_page_layout::MaxEntryBytes(version)) {
      return Corrupt("Indexeintrag passt auf keine Seite");
    }
  }
  return halves;
}

// The editor changes its pages: it takes a copy of a cached one.
Result<IndexPage> Copy(const Result<std::shared_ptr<const IndexPage>>& cached) {
  if (!cached) return cached.error();
  return **cached;
}

bool Fits(const IndexPage& page, JetVersion version) {
  return EntryAreaSize(page.entries, page.leaf) <= index_page_layout::MaxEntryBytes(version);
}

}  // namespace

Result<IndexPage> IndexEditor::Load(uint32_t number) {
  if (number == 0) return Corrupt("Index verweist auf Seite 0");
  Result<Page> page = pages_.Read(number);
  if (!page) return Corrupt(PageText(number) + ": " + page.error().text);
  Result<IndexPage> decoded = decoded_ != nullptr ? Copy(decoded_->Decode(*page, version_))
                                                 : DecodeIndexPage(page->view(), version_);
  if (!decoded) return Corrupt(PageText(number) + ": " + decoded.error().text);
  if (decoded->owner != table_page_) return Corrupt(PageText(number) + " gehört zu einer anderen Tabelle");
  return decoded;
}

Status IndexEditor::Store(uint32_t number, IndexPage page) {
  page.owner = table_page_;
  Result<std::vector<uint8_t>> bytes = EncodeIndexPage(page, version_);
  if (!bytes) return bytes.error();
  if (decoded_ != nullptr) decoded_->Remember(number, *bytes, version_, std::move(page));
  sink_.WritePage(number, std::move(*bytes));
  return {};
}

// The way an entry takes: in a node the first child whose entry is not below
// it, else the tail, else (a node without tail) the last child.
Result<IndexEditor::Path> IndexEditor::Descend(const IndexEntry& entry) {
  Path path;
  std::unordered_set<uint32_t> seen;
  for (uint32_t number = root_;;) {
    if (!seen.insert(number).second) return Corrupt(PageText(number) + " wird zweimal erreicht (Zyklus)");
    Result<IndexPage> page = Load(number);
    if (!page) return page.error();
    const std::vector<IndexEntry>& entries = page->entries;
    size_t k =
        std::find_if(entries.begin(), entries.end(), [&](const IndexEntry& e) { return !(e < entry); }) -
        entries.begin();
    if (!page->leaf && k == entries.size() && page->tail_page == 0) {
      if (entries.empty()) return Corrupt(PageText(number) + " ist ein Knoten ohne Kinder");
      k = entries.size() - 1;
    }
    path.push_back(Step{number, std::move(*page), k});
    if (path.back().page.leaf) return path;
    number = ChildAt(path.back().page, k);
  }
}

Status IndexEditor::Insert(const IndexEntry& entry, bool all_null) {
  if (all_null && rules_.ignore_nulls) return {};
  if (rules_.unique && !all_null) {
    const IndexTree tree(pages_, version_, root_, table_page_, decoded_);
    Result<std::vector<RowPointer>> holders = tree.Find(entry.key, 1);
    if (!holders) return holders.error();
    if (!holders->empty()) {
      return Error{kJetDuplicateKey, "Doppelter Wert: der eindeutige Index enthält diesen Schlüssel schon."};
    }
  }
  Result<Path> path = Descend(entry);
  if (!path) return path.error();
  std::vector<IndexEntry>& entries = path->back().page.entries;
  auto at = std::lower_bound(entries.begin(), entries.end(), entry);
  if (at != entries.end() && *at == entry) return Corrupt("Der Eintrag steht schon im Index");
  const bool greatest = at == entries.end();
  entries.insert(at, IndexEntry{entry.key, entry.row, 0});
  return Commit(*path, path->size() - 1, greatest ? std::optional<IndexEntry>(entry) : std::nullopt);
}

// The greatest entry that still takes the way `entry` took to its leaf: the
// least node entry the way chose as not below `entry`; none on the right edge.
std::optional<IndexEntry> IndexEditor::LeafBound(const Path& path, const IndexEntry& entry) {
  std::optional<IndexEntry> bound;
  for (const Step& step : path) {
    if (step.page.leaf || step.child >= step.page.entries.size()) continue;
    const IndexEntry& chosen = step.page.entries[step.child];
    if (chosen < entry) continue;  // the last child of a node without tail takes everything above
    if (!bound || chosen < *bound) bound = chosen;
  }
  return bound;
}

Status IndexEditor::InsertSorted(std::span<const IndexEntry> sorted) {
  for (size_t next = 0; next < sorted.size();) {
    Result<Path> path = Descend(sorted[next]);
    if (!path) return path.error();
    const std::optional<IndexEntry> bound = LeafBound(*path, sorted[next]);
    IndexPage& leaf = path->back().page;
    const std::optional<IndexEntry> old_greatest =
        leaf.entries.empty() ? std::nullopt : std::optional<IndexEntry>(leaf.entries.back());
    // Entries join the leaf while they belong to it and it needs no split;
    // the entry that makes it split is the round's last.
    EntryArea area(leaf.entries, true);
    for (bool first = true; next < sorted.size() && (!bound || !(*bound < sorted[next])); first = false) {
      const IndexEntry& entry = sorted[next];
      auto at = std::lower_bound(leaf.entries.begin(), leaf.entries.end(), entry);
      if (at != leaf.entries.end() && *at == entry) return Corrupt("Der Eintrag steht schon im Index");
      at = leaf.entries.insert(at, IndexEntry{entry.key, entry.row, 0});
      area.Inserted(leaf.entries, static_cast<size_t>(at - leaf.entries.begin()));
      if (area.size() > index_page_layout::MaxEntryBytes(version_)) {
        if (!first) {
          leaf.entries.erase(at);
          break;
        }
        ++next;
        break;
      }
      ++next;
    }
    const bool greatest_changed = !old_greatest || !(leaf.entries.back() == *old_greatest);
    if (Status s = Commit(*path, path->size() - 1,
                          greatest_changed ? std::optional<IndexEntry>(leaf.entries.back()) : std::nullopt);
        !s)
      return s;
  }
  return {};
}

// Writes the changed page at `level` (split in two when full) and carries
// what changed into its parent: a new left sibling, a new greatest entry.
Status IndexEditor::Commit(Path& path, size_t level, std::optional<IndexEntry> new_greatest) {
  Step& step = path[level];
  ApplyTailRule(step.page);
  std::optional<IndexEntry> left_separator;
  if (!Fits(step.page, version_)) {
    if (level == 0) return SplitRoot(step.page);
    Result<IndexEntry> separator = SplitOff(step);
    if (!separator) return separator.error();
    left_separator = std::move(*separator);
  }
  if (Status stored = Store(step.number, step.page); !stored) return stored;
  if (level == 0 || (!left_separator && !new_greatest)) return {};
  Step& parent = path[level - 1];
  if (left_separator) {
    parent.page.entries.insert(parent.page.entries.begin() + parent.child, *left_separator);
    ++parent.child;
  }
  std::optional<IndexEntry> parent_greatest;
  if (new_greatest) {
    if (parent.child < parent.page.entries.size()) {
      parent.page.entries[parent.child] = Separator(*new_greatest, parent.page.entries[parent.child].child);
    }
    if (IsGreatestChild(parent.page, parent.child)) parent_greatest = new_greatest;
  }
  return Commit(path, level - 1, parent_greatest);
}

// The root keeps its page: its two halves move to new pages below it.
Status IndexEditor::SplitRoot(IndexPage& root) {
  Result<Halves> halves = Split(root, version_);
  if (!halves) return halves.error();
  const uint32_t left = sink_.AllocatePage();
  const uint32_t right = sink_.AllocatePage();
  halves->left.prev_page = 0;
  halves->left.next_page = right;
  halves->right.prev_page = left;
  halves->right.next_page = 0;
  if (Status s = Store(left, halves->left); !s) return s;
  if (Status s = Store(right, halves->right); !s) return s;
  IndexPage node;
  node.leaf = false;
  node.entries = {Separator(halves->left_greatest, left)};
  node.tail_page = right;
  return Store(root_, node);
}

// Moves the first half of a full page to a new page before it on its level;
// the page keeps its number, so its parent's entry for it stays valid.
Result<IndexEntry> IndexEditor::SplitOff(Step& step) {
  Result<Halves> halves = Split(step.page, version_);
  if (!halves) return halves.error();
  const uint32_t left = sink_.AllocatePage();
  halves->left.prev_page = step.page.prev_page;
  halves->left.next_page = step.number;
  halves->right.prev_page = left;
  if (halves->left.prev_page != 0) {
    if (Status s = RelinkNeighbour(halves->left.prev_page, true, left); !s) return s.error();
  }
  if (Status s = Store(left, halves->left); !s) return s.error();
  step.page = std::move(halves->right);
  return Separator(halves->left_greatest, left);
}

Status IndexEditor::RelinkNeighbour(uint32_t number, bool next_link, uint32_t target) {
  Result<IndexPage> page = Load(number);
  if (!page) return page.error();
  (next_link ? page->next_page : page->prev_page) = target;
  return Store(number, std::move(*page));
}

Status IndexEditor::Unlink(const Step& step) {
  const uint32_t prev = step.page.prev_page;
  const uint32_t next = step.page.next_page;
  if (prev != 0) {
    if (Status s = RelinkNeighbour(prev, true, next); !s) return s;
  }
  if (next != 0) return RelinkNeighbour(next, false, prev);
  return {};
}

Status IndexEditor::Remove(const IndexEntry& entry) {
  Result<Path> path = Descend(entry);
  if (!path) return path.error();
  Step& leaf = path->back();
  std::vector<IndexEntry>& entries = leaf.page.entries;
  auto at = std::lower_bound(entries.begin(), entries.end(), entry);
  if (at == entries.end() || !(*at == entry)) return Corrupt(
        "Der Eintrag fehlt im Index: der Schlüssel, den diese Engine für den Datensatz bildet, steht nicht darin "
        "(eine Sortierfolge, die sie nicht genau so bildet wie das Programm, das die Datei schrieb, oder ein "
        "beschädigter Index)");
  const bool greatest = at + 1 == entries.end();
  entries.erase(at);
  if (entries.empty() && path->size() > 1) {
    if (Status s = Unlink(leaf); !s) return s;
    sink_.FreePage(leaf.number);
    return DropChild(*path, path->size() - 2);
  }
  const bool new_greatest = greatest && !entries.empty();
  return Commit(*path, path->size() - 1,
                new_greatest ? std::optional<IndexEntry>(entries.back()) : std::nullopt);
}

// The child the path took from the node at `level` is gone.
Status IndexEditor::DropChild(Path& path, size_t level) {
  Step& step = path[level];
  IndexPage& node = step.page;
  std::optional<IndexEntry> new_greatest;
  const bool greatest = IsGreatestChild(node, step.child);
  if (step.child < node.entries.size()) {
    node.entries.erase(node.entries.begin() + step.child);
    if (greatest && !node.entries.empty()) new_greatest = node.entries.back();
  } else {
    node.tail_page = 0;
    if (!node.entries.empty()) {
      new_greatest = node.entries.back();
      node.tail_page = node.entries.back().child;
      node.entries.pop_back();
    }
  }
  if (node.entries.empty() && node.tail_page == 0) {
    if (level == 0) return Store(root_, IndexPage{});
    if (Status s = Unlink(step); !s) return s;
    sink_.FreePage(step.number);
    return DropChild(path, level - 1);
  }
  if (node.entries.empty()) {  // one child left: listed as an entry, no tail
    Result<IndexEntry> below = GreatestBelow(node.tail_page);
    if (!below) return below.error();
    node.entries = {Separator(*below, node.tail_page)};
    node.tail_page = 0;
  }
  if (level == 0 && node.entries.size() == 1 && node.tail_page == 0) return CollapseRoot(node);
  return Commit(path, level, new_greatest);
}

// A root with a single child takes over the child's content.
Status IndexEditor::CollapseRoot(IndexPage& root) {
  const uint32_t child = root.entries.front().child;
  Result<IndexPage> page = Load(child);
  if (!page) return page.error();
  page->prev_page = 0;
  page->next_page = 0;
  if (Status s = Store(root_, std::move(*page)); !s) return s;
  sink_.FreePage(child);
  return {};
}

Result<IndexEntry> IndexEditor::GreatestBelow(uint32_t child) {
  std::unordered_set<uint32_t> seen;
  for (uint32_t number = child;;) {
    if (!seen.insert(number).second) return Corrupt(PageText(number) + " wird zweimal erreicht (Zyklus)");
    Result<IndexPage> page = Load(number);
    if (!page) return page.error();
    if (page->entries.empty() && page->tail_page == 0) return Corrupt(PageText(number) + " ist leer");
    if (page->leaf) return IndexEntry{page->entries.back().key, page->entries.back().row, 0};
    number = page->tail_page != 0 ? page->tail_page : page->entries.back().child;
  }
}

}  // namespace tabfix::jet
