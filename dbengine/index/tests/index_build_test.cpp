/*
 * Builds index trees from sorted entries in both Jet versions and has TreeChecker compare them
 * with what went in. The entries come from a std::set, which supplies the index order and drops
 * repeats. The tests cover sizes from empty to several thousand entries, further editing of a
 * built tree, and an entry too long for a page.
 */
#include "dbengine/index/index_build.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dbengine/index/tests/tree_checker.h"
#include "dbengine/index/tests/tree_pages.h"

namespace tabfix::jet {
namespace {

using index_testing::TreeChecker;
using index_testing::TreePages;

constexpr uint32_t kTable = 0x21;
constexpr uint32_t kRoot = 3;

std::set<IndexEntry> SortedEntries(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::set<IndexEntry> entries;
  // Runs until enough different entries exist; a repeat leaves the set's size unchanged.
  while (entries.size() < count) {
    IndexEntry entry{
        {0x7F}, RowPointer{static_cast<uint32_t>(random() % 5000 + 1), static_cast<uint8_t>(random())}, 0};
    // Appends 1 to 40 bytes of four possible values, so neighbouring keys often share a prefix.
    for (int k = random() % 40; k >= 0; --k) entry.key.push_back(static_cast<uint8_t>(0x41 + random() % 4));
    entries.insert(entry);
  }
  return entries;
}

class IndexBuildTest : public ::testing::TestWithParam<JetVersion> {};

TEST_P(IndexBuildTest, BuildsTreesOfEverySize) {
  for (size_t count : {0, 1, 2, 60, 300, 6000}) {
    TreePages pages(GetParam());
    const std::set<IndexEntry> entries = SortedEntries(count, 7);
    const std::vector<IndexEntry> sorted(entries.begin(), entries.end());
    ASSERT_TRUE(BuildIndexTree(pages, GetParam(), kTable, kRoot, FlatEntries::Of(sorted)));
    TreeChecker checker(pages, GetParam(), kTable, kRoot);
    checker.Check(sorted);
    // The tree must have one level exactly when the compressed entries fit one page, at most 1800
    // bytes in Jet 3 and 3616 in Jet 4. A needless split fails here just like a missing one. No
    // entries count as size 0, so an empty index is a single page.
    const bool one_page = EntryAreaSize(sorted, true) <= index_page_layout::MaxEntryBytes(GetParam());
    EXPECT_EQ(checker.depth() == 1, one_page) << count;
  }
}

// The editor keeps working on a tree the builder made.
TEST_P(IndexBuildTest, EditorContinuesABuiltTree) {
  TreePages pages(GetParam());
  std::set<IndexEntry> entries = SortedEntries(2000, 11);
  const std::vector<IndexEntry> sorted(entries.begin(), entries.end());
  ASSERT_TRUE(BuildIndexTree(pages, GetParam(), kTable, kRoot, FlatEntries::Of(sorted)));
  IndexEditor editor(pages, pages, GetParam(), kTable, kRoot, {});
  for (const IndexEntry& entry : SortedEntries(60, 12)) {
    // The other seed may still produce an entry the tree holds, which the editor would refuse.
    if (entries.insert(entry).second) {
      ASSERT_TRUE(editor.Insert(entry, false));
    }
  }
  for (int k = 0; k < 60; ++k) {
    // Steps of 37 spread the removes over the tree: k = 2 takes the entry at position 74. The
    // remainder keeps the position inside the shrinking set.
    auto victim = std::next(entries.begin(), (k * 37) % entries.size());
    ASSERT_TRUE(editor.Remove(*victim));
    entries.erase(victim);
  }
  TreeChecker(pages, GetParam(), kTable, kRoot).Check(entries);
}

TEST_P(IndexBuildTest, RefusesAnEntryNoPageCanHold) {
  TreePages pages(GetParam());
  // The first entry of a page is stored whole, so prefix compression cannot help: 4000 key bytes
  // exceed the entry area of either version.
  const IndexEntry huge{std::vector<uint8_t>(4000, 0x41), RowPointer{1, 0}, 0};
  EXPECT_FALSE(BuildIndexTree(pages, GetParam(), kTable, kRoot, FlatEntries::Of(std::vector<IndexEntry>{huge})));
}

INSTANTIATE_TEST_SUITE_P(Versions, IndexBuildTest, ::testing::Values(JetVersion::kJet3, JetVersion::kJet4));

}  // namespace
}  // namespace tabfix::jet
