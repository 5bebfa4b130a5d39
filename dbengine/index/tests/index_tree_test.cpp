/*
 * Puts small index trees page by page into a TreePages store and reads them through IndexTree:
 * Entries walks the whole tree in key order, Find collects the rows of one key. SetUp builds a
 * sound tree of one root and three leaves, and the tests then replace leaves or change the root
 * member. A changed root has to be Put again before the tree is read.
 */
#include "dbengine/index/index_tree.h"

#include <gtest/gtest.h>

#include "dbengine/index/tests/tree_pages.h"

namespace tabfix::jet {
namespace {

using index_testing::TreePages;

constexpr uint32_t kTable = 0x21;
constexpr uint32_t kRoot = 5;
const JetVersion kVersion = JetVersion::kJet4;

IndexEntry Entry(uint8_t key, uint32_t page, uint8_t row, uint32_t child = 0) {
  return IndexEntry{{0x7F, key}, RowPointer{page, row}, child};
}

IndexPage Leaf(std::vector<IndexEntry> entries, uint32_t prev, uint32_t next) {
  IndexPage page;
  page.owner = kTable;
  page.prev_page = prev;
  page.next_page = next;
  page.entries = std::move(entries);
  return page;
}

// Root 5 over leaves 10, 11 and the tail leaf 12; key 2 spans leaves 10 and 11.
class IndexTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages.Put(10, Leaf({Entry(1, 30, 0), Entry(2, 30, 1)}, 0, 11));
    pages.Put(11, Leaf({Entry(2, 31, 0), Entry(3, 31, 1)}, 10, 12));
    pages.Put(12, Leaf({Entry(5, 32, 0)}, 11, 0));
    root.leaf = false;
    root.owner = kTable;
    // A node entry repeats the last entry of its child, row pointer included, and adds the child's
    // page. Leaf 12 has no such entry; it is reached as the tail, for keys above the last node
    // entry.
    root.entries = {Entry(2, 30, 1, 10), Entry(3, 31, 1, 11)};
    root.tail_page = 12;
    pages.Put(kRoot, root);
  }

  // A new IndexTree for each call, so a test can replace pages between two reads.
  IndexTree Tree() { return IndexTree(pages, kVersion, kRoot, kTable); }
  std::vector<RowPointer> Find(uint8_t key) {
    const std::vector<uint8_t> bytes{0x7F, key};
    // Takes the value without a check, so it suits only trees that Find can read; the cycle test
    // calls Tree().Find itself to see the error.
    return Tree().Find(bytes).value();
  }

  TreePages pages{kVersion};
  IndexPage root;
};

TEST_F(IndexTreeTest, WalksLeavesInKeyOrder) {
  Result<std::vector<IndexEntry>> entries = Tree().Entries();
  ASSERT_TRUE(entries) << entries.error().text;
  const std::vector<IndexEntry> expected{Entry(1, 30, 0), Entry(2, 30, 1), Entry(2, 31, 0), Entry(3, 31, 1),
                                         Entry(5, 32, 0)};
  EXPECT_EQ(*entries, expected);
}

TEST_F(IndexTreeTest, FindsRowsAcrossLeavesAndInTheTail) {
  // Key 2 ends leaf 10 and also begins leaf 11, so the search must go on into the next leaf after
  // its first hit.
  EXPECT_EQ(Find(2), (std::vector<RowPointer>{{30, 1}, {31, 0}}));
  EXPECT_EQ(Find(5), (std::vector<RowPointer>{{32, 0}}));
  // 4 falls in the gap between 3 and 5, 9 lies above the last entry and 0 below the first; each
  // gives an empty list, not an error.
  EXPECT_TRUE(Find(4).empty());
  EXPECT_TRUE(Find(9).empty());
  EXPECT_TRUE(Find(0).empty());
}

// Access leaves a node entry greater than its child's last entry after deletions.
TEST_F(IndexTreeTest, AcceptsStaleSeparators) {
  // The node entry for leaf 11 rises from key 3 to key 4 while the leaf still ends at 3. Order
  // holds, because the tail leaf starts at 5.
  root.entries[1] = Entry(4, 40, 0, 11);
  pages.Put(kRoot, root);
  EXPECT_TRUE(Tree().Entries());
  EXPECT_EQ(Find(3), (std::vector<RowPointer>{{31, 1}}));
}

TEST_F(IndexTreeTest, CutsCycles) {
  root.tail_page = kRoot;
  pages.Put(kRoot, root);
  EXPECT_FALSE(Tree().Entries());
  // The next links now run 10, 11, 12 and back to 10. Each of these leaves ends with key 2, so no
  // greater key ever stops the search, and only noticing the repeated page can end it.
  pages.Put(12, Leaf({Entry(2, 32, 0)}, 11, 10));
  pages.Put(11, Leaf({Entry(2, 31, 0)}, 10, 12));
  Result<std::vector<RowPointer>> rows = Tree().Find(std::vector<uint8_t>{0x7F, 2});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().number, kJetCorrupt);
  // Limits the work as well: a walk that circled many times before giving up would fail here.
  EXPECT_LT(pages.reads(), 20u);
}

TEST_F(IndexTreeTest, RefusesDamagedTrees) {
  struct Damage {
    const char* name;
    std::function<void(TreePages&, IndexPage&)> apply;  // the root is stored again afterwards
  };
  // In the row-pointer case leaf 10 ends with key 2 at row 9 while its node entry says key 2 at
  // row 1. The keys are equal, so the check has to compare row pointers too.
  const Damage damages[] = {
      {"leaf of another table",
       [](TreePages& p, IndexPage&) {
         IndexPage leaf = Leaf({Entry(5, 32, 0)}, 11, 0);
         leaf.owner = 0x99;
         p.Put(12, leaf);
       }},
      {"entries out of order", [](TreePages& p, IndexPage&) { p.Put(11, Leaf({Entry(0, 31, 0)}, 10, 12)); }},
      {"entry above its node entry",
       [](TreePages& p, IndexPage&) {
         p.Put(10, Leaf({Entry(1, 30, 0), Entry(2, 30, 9)}, 0, 11));
       }},
      {"child outside the file", [](TreePages&, IndexPage& r) { r.tail_page = 77; }},
      {"child is page 0", [](TreePages&, IndexPage& r) { r.entries[0].child = 0; }},
      {"child is no index page",
       [](TreePages& p, IndexPage&) { p.PutBytes(11, std::vector<uint8_t>(4096, 0x01)); }},
  };
  for (const Damage& d : damages) {
    // gtest runs SetUp once per test, not per loop pass. Calling it again restores the root and
    // all three leaves, so each damage acts alone on a sound tree.
    SetUp();
    d.apply(pages, root);
    pages.Put(kRoot, root);
    Result<std::vector<IndexEntry>> entries = Tree().Entries();
    ASSERT_FALSE(entries) << d.name;
    EXPECT_EQ(entries.error().number, kJetCorrupt) << d.name;
  }
}

}  // namespace
}  // namespace tabfix::jet
