// A strict check of an index tree the editor or builder wrote.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "dbengine/index/index_tree.h"
#include "dbengine/index/tests/tree_pages.h"

namespace tabfix::jet::index_testing {

// Checks what a strict validator checks: the tail rule, node entries equal
// to the greatest entry below them, leaves at one depth, each level chained
// in order by prev/next, and no page of the store outside the tree.
class TreeChecker {
 public:
  // Keeps a reference to pages, so the store has to outlive the checker.
  TreeChecker(TreePages& pages, JetVersion version, uint32_t table, uint32_t root)
      : pages_(pages), version_(version), table_(table), root_(root) {}

  // The set hands its entries over in ascending order without duplicates, which is the order the
  // final walk is compared in.
  void Check(const std::set<IndexEntry>& expected) {
    Check(std::vector<IndexEntry>(expected.begin(), expected.end()));
  }

  void Check(const std::vector<IndexEntry>& expected) {
    // Results of an earlier call are dropped here, so one checker can be used again after each
    // edit of the tree.
    levels_.clear();
    reached_.clear();
    decoded_.clear();
    IndexEntry greatest;
    Visit(root_, 0, greatest);
    for (const std::vector<uint32_t>& level : levels_) {
      for (size_t k = 0; k < level.size(); ++k) {
        const IndexPage& page = decoded_[level[k]];
        // In a level of pages 5, 9, 7, page 9 must name 5 as previous and 7 as next, and the outer
        // links of 5 and 7 must be 0.
        ASSERT_EQ(page.prev_page, k == 0 ? 0 : level[k - 1]) << "page " << level[k];
        ASSERT_EQ(page.next_page, k + 1 == level.size() ? 0 : level[k + 1]) << "page " << level[k];
      }
    }
    std::vector<uint32_t> stored = pages_.Numbers();
    // Numbers also lists pages that were allocated but not yet written, so a page reserved and
    // then forgotten fails here too.
    EXPECT_EQ(std::set<uint32_t>(stored.begin(), stored.end()), reached_);
    Result<std::vector<IndexEntry>> walked = IndexTree(pages_, version_, root_, table_).Entries();
    ASSERT_TRUE(walked) << walked.error().text;
    // Comparing vectors checks order and repeated entries as well as content.
    ASSERT_EQ(*walked, expected);
  }

  // Counts the levels found by the last Check: 1 when the root is itself a leaf.
  size_t depth() const { return levels_.size(); }

 private:
  IndexPage Load(uint32_t number) {
    Result<Page> page = pages_.Read(number);
    EXPECT_TRUE(page);
    return DecodeIndexPage(page->view(), version_).value();
  }

  // Returns its result through greatest because the ASSERT macros compile only in functions
  // returning void.
  void Visit(uint32_t number, size_t depth, IndexEntry& greatest) {
    ASSERT_TRUE(reached_.insert(number).second) << "page " << number << " reached twice";
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    levels_[depth].push_back(number);
    // The reference stays valid while the recursion below adds pages, because std::map does not
    // move its elements.
    const IndexPage& page = decoded_[number] = Load(number);
    if (page.leaf) {
      ASSERT_EQ(depth + 1, levels_.size()) << "leaves at different depths";
      if (!page.entries.empty()) greatest = page.entries.back();
      ASSERT_TRUE(number == root_ || !page.entries.empty()) << "empty leaf " << number;
      return;
    }
    ASSERT_FALSE(page.entries.empty()) << "node " << number;
    // A node without a tail page may hold exactly one entry; with a tail page it may hold one or
    // more.
    ASSERT_TRUE(page.tail_page != 0 || page.entries.size() == 1) << "tail rule " << number;
    for (const IndexEntry& entry : page.entries) {
      IndexEntry below;
      Visit(entry.child, depth + 1, below);
      ASSERT_EQ(below, entry) << "separator in node " << number;
      greatest = below;
    }
    // No entry in this node describes the tail subtree, so nothing is compared here. Its greatest
    // entry replaces that of the last child and goes up to be checked against the parent's
    // separator.
    if (page.tail_page != 0) Visit(page.tail_page, depth + 1, greatest);
  }

  TreePages& pages_;
  JetVersion version_;
  uint32_t table_;
  uint32_t root_;
  std::vector<std::vector<uint32_t>> levels_;
  std::set<uint32_t> reached_;
  std::map<uint32_t, IndexPage> decoded_;
};

}  // namespace tabfix::jet::index_testing
