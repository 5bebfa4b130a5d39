/*
 * Drives IndexEditor through inserts, sorted batches and removes in both Jet versions. A std::set
 * takes the same steps and serves as the expected content, which TreeChecker compares with the
 * pages. Other tests compare the editor with and without the cache of decoded pages, and check the
 * rules for unique keys, nulls and missing entries.
 */
#include "dbengine/index/index_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dbengine/index/index_tree.h"
#include "dbengine/index/tests/tree_checker.h"
#include "dbengine/index/tests/tree_pages.h"

namespace tabfix::jet {
namespace {

using index_testing::TreeChecker;
using index_testing::TreePages;

constexpr uint32_t kTable = 0x21;
constexpr uint32_t kRoot = 3;

class IndexEditorTest : public ::testing::TestWithParam<JetVersion> {
 protected:
  // The editor starts from an existing root. A default IndexPage is a leaf without entries, so
  // only the owner has to be set.
  void SetUp() override {
    pages.Put(kRoot, [] {
      IndexPage p;
      p.owner = kTable;
      return p;
    }());
  }
  IndexEditor Editor(IndexRules rules = {}) {
    // The same pages serve as both page arguments, so the editor, the checker and IndexTree all
    // work on one set of pages.
    return IndexEditor(pages, pages, GetParam(), kTable, kRoot, rules);
  }

  TreePages pages{GetParam()};
};

// Keys up to an eighth of a page: few entries per page, so trees grow deep.
IndexEntry RandomEntry(std::mt19937& random, JetVersion version) {
  // A Jet 3 page has 2048 bytes, so up to 256 bytes follow the first key byte. With the row
  // pointer such an entry takes 261 bytes, and a leaf of 1800 entry bytes holds only six of them.
  std::uniform_int_distribution<int> length(1, static_cast<int>(PageSizeOf(version) / 8));
  std::uniform_int_distribution<int> byte(0x40, 0x48);  // few values: long shared prefixes
  IndexEntry entry{{0x7F},
                   RowPointer{std::uniform_int_distribution<uint32_t>(1, 0xFFFFFF)(random),
                              static_cast<uint8_t>(random() & 0xFF)},
                   0};
  for (int k = length(random); k > 0; --k) entry.key.push_back(static_cast<uint8_t>(byte(random)));
  return entry;
}

// Seeded random inserts and removes with many splits; the whole tree is
// checked after every step.
TEST_P(IndexEditorTest, StaysExactThroughRandomInsertsAndRemoves) {
  // The fixed seed makes a failing step repeatable, though only with the same standard library, as
  // the distributions may differ between libraries.
  std::mt19937 random(20240611);
  std::set<IndexEntry> expected;
  IndexEditor editor = Editor();
  TreeChecker checker(pages, GetParam(), kTable, kRoot);
  size_t deepest = 0;
  for (int step = 0; step < 500; ++step) {
    // One step in five removes at first, then four in five. The tree grows to about 180 entries in
    // 300 steps and shrinks afterwards, so splits and the emptying of pages both get their turn.
    const bool remove = !expected.empty() && (random() % 5 < (step < 300 ? 1u : 4u));
    if (remove) {
      auto victim = std::next(expected.begin(), random() % expected.size());
      ASSERT_TRUE(editor.Remove(*victim)) << "step " << step;
      expected.erase(victim);
    } else {
      IndexEntry entry = RandomEntry(random, GetParam());
      // The editor refuses an entry it already holds, so a repeat is skipped.
      if (expected.count(entry)) continue;
      Status inserted = editor.Insert(entry, false);
      ASSERT_TRUE(inserted) << "step " << step << ": " << inserted.error().text;
      expected.insert(entry);
    }
    checker.Check(expected);
    if (HasFatalFailure()) FAIL() << "after step " << step;
    deepest = std::max(deepest, checker.depth());
  }
  // With three levels a node has other nodes below it, so splits must have passed beyond the
  // leaves.
  EXPECT_GE(deepest, 3u) << "the test should reach three levels";
  // Takes the smallest entry each time, which empties the tree from its left edge.
  while (!expected.empty()) {
    ASSERT_TRUE(editor.Remove(*expected.begin()));
    expected.erase(expected.begin());
  }
  checker.Check(expected);
  // The emptied index must have given back all its other pages, and the root must have kept its
  // number.
  EXPECT_EQ(pages.Numbers(), std::vector<uint32_t>{kRoot});
}

// Sorted batches as a table store hands them over at a commit: some spread
// over the whole key range, some a run past the greatest key, some packed
// between two neighbours; removes in between. The tree is checked after each.
TEST_P(IndexEditorTest, SortedBatchesKeepTheTreeExact) {
  std::mt19937 random(20261216);
  std::set<IndexEntry> expected;
  IndexEditor editor = Editor();
  TreeChecker checker(pages, GetParam(), kTable, kRoot);
  size_t deepest = 0;
  for (int batch = 0; batch < 60; ++batch) {
    std::set<IndexEntry> adding;
    // 0 gives random entries; 1 and 2 repeat one key with different rows, 1 above the random keys
    // and 2 among them.
    const int kind = batch % 3;
    IndexEntry base = RandomEntry(random, GetParam());
    for (int k = static_cast<int>(random() % 40); k >= 0; --k) {
      IndexEntry entry = kind == 0 ? RandomEntry(random, GetParam()) : base;
      // Above the keys that begin with 7F. Among the runs of earlier batches it may land anywhere,
      // as the bytes behind it are random.
      if (kind == 1) entry.key.insert(entry.key.begin(), 0xF0);  // above every random key
      // At most 40 entries per batch keep the page numbers apart: batch 4 uses 401 to 440.
      if (kind != 0) entry.row = RowPointer{static_cast<uint32_t>(batch * 100 + k + 1), 0};
      if (!expected.count(entry)) adding.insert(entry);
    }
    // Copied from a set, so the batch is in index order and free of repeats.
    std::vector<IndexEntry> sorted(adding.begin(), adding.end());
    Status inserted = editor.InsertSorted(sorted);
    ASSERT_TRUE(inserted) << "batch " << batch << ": " << inserted.error().text;
    expected.insert(adding.begin(), adding.end());
    // Up to nine removes, so the next batch meets pages that are no longer as the last insert left
    // them.
    for (int k = static_cast<int>(random() % 10); k > 0 && !expected.empty(); --k) {
      auto victim = std::next(expected.begin(), random() % expected.size());
      ASSERT_TRUE(editor.Remove(*victim));
      expected.erase(victim);
    }
    checker.Check(expected);
    if (HasFatalFailure()) FAIL() << "after batch " << batch;
    deepest = std::max(deepest, checker.depth());
  }
  EXPECT_GE(deepest, 3u) << "the test should reach three levels";
  // A batch of one that is already present must fail as a whole call.
  std::vector<IndexEntry> again{*expected.begin()};
  EXPECT_FALSE(editor.InsertSorted(again)) << "an entry the index holds is refused";
}

// Decoding through the cache of decoded pages must not change one byte the
// editor writes: the same seeded steps with and without it.
TEST_P(IndexEditorTest, DecodedPagesCacheWritesTheSamePages) {
  // A second store with the same empty root, so both editors start from equal pages.
  TreePages cached_pages{GetParam()};
  cached_pages.Put(kRoot, [] {
    IndexPage p;
    p.owner = kTable;
    return p;
  }());
  DecodedIndexPages decoded;
  IndexEditor plain = Editor({.unique = true});
  // Same rules as the plain editor; the cache is the only difference.
  IndexEditor cached(cached_pages, cached_pages, GetParam(), kTable, kRoot, {.unique = true}, &decoded);
  std::mt19937 random(20261216);
  std::set<IndexEntry> present;
  for (int step = 0; step < 300; ++step) {
    if (!present.empty() && random() % 4 == 0) {
      auto victim = std::next(present.begin(), random() % present.size());
      ASSERT_TRUE(plain.Remove(*victim));
      ASSERT_TRUE(cached.Remove(*victim));
      present.erase(victim);
    } else {
      IndexEntry entry = RandomEntry(random, GetParam());
      const bool stored = static_cast<bool>(plain.Insert(entry, false));
      // Both may refuse an entry whose key is taken, but they have to agree on it. Only stored
      // entries become candidates for removal.
      ASSERT_EQ(stored, static_cast<bool>(cached.Insert(entry, false))) << "step " << step;
      if (stored) present.insert(entry);
    }
    // Equal numbers mean both editors took and gave back the same pages. The comparison below
    // covers whole pages, including bytes outside the entries.
    ASSERT_EQ(pages.Numbers(), cached_pages.Numbers()) << "step " << step;
    for (uint32_t number : pages.Numbers()) {
      auto a = pages.Read(number)->view().bytes();
      auto b = cached_pages.Read(number)->view().bytes();
      ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "page " << number << ", step " << step;
    }
  }
}

// The second argument of Insert tells that the key holds a null. Rows 42 and 43 share a null key
// and both stay, while row 41 is refused with 3022 for repeating the key of row 40. That leaves
// three entries.
TEST_P(IndexEditorTest, UniqueIndexRefusesASecondKeyButNotNulls) {
  IndexEditor editor = Editor({.unique = true});
  const IndexEntry first{{0x7F, 0x80, 0, 0, 1}, RowPointer{40, 0}, 0};
  const IndexEntry same_key{first.key, RowPointer{41, 0}, 0};
  const IndexEntry null_key{{0x00}, RowPointer{42, 0}, 0};
  ASSERT_TRUE(editor.Insert(first, false));
  Status duplicate = editor.Insert(same_key, false);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().number, 3022);
  EXPECT_TRUE(editor.Insert(null_key, true));
  EXPECT_TRUE(editor.Insert(IndexEntry{null_key.key, RowPointer{43, 0}, 0}, true));
  EXPECT_EQ(IndexTree(pages, GetParam(), kRoot, kTable).Entries()->size(), 3u);
}

TEST_P(IndexEditorTest, IgnoredNullsGetNoEntry) {
  IndexEditor editor = Editor({.unique = true, .ignore_nulls = true});
  // The insert reports success although nothing is stored, so a caller need not treat ignored
  // nulls as a special case.
  ASSERT_TRUE(editor.Insert(IndexEntry{{0x00}, RowPointer{42, 0}, 0}, true));
  EXPECT_TRUE(IndexTree(pages, GetParam(), kRoot, kTable).Entries()->empty());
}

TEST_P(IndexEditorTest, RemovingAMissingEntryFails) {
  IndexEditor editor = Editor();
  ASSERT_TRUE(editor.Insert(IndexEntry{{0x7F, 1}, RowPointer{40, 0}, 0}, false));
  // The key exists but with row 0, not row 1; a remove has to match both.
  EXPECT_FALSE(editor.Remove(IndexEntry{{0x7F, 1}, RowPointer{40, 1}, 0}));
  // Even an index that is not unique refuses the same key with the same row.
  EXPECT_FALSE(editor.Insert(IndexEntry{{0x7F, 1}, RowPointer{40, 0}, 0}, false)) << "same entry twice";
}

// The versions differ in page size, entry area and header offsets, so each test runs on both
// layouts.
INSTANTIATE_TEST_SUITE_P(Versions, IndexEditorTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4));

}  // namespace
}  // namespace tabfix::jet
