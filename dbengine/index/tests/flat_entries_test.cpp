/*
 * Checks FlatEntries against plain vectors of IndexEntry. Sorting, merging and counting distinct
 * keys must agree with the standard algorithms on the same random entries, and a remove must take
 * out exactly one entry. Unflatten turns the flat form back into entries for the comparison.
 */
#include "dbengine/index/flat_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tabfix::jet {
namespace {

// Keys of 0 to 12 bytes over a small alphabet with zeros, so that many share
// their first eight bytes, are prefixes of others or differ only in length.
std::vector<IndexEntry> RandomEntries(size_t count, uint32_t seed) {
  // The generator's sequence is fixed by the C++ standard and is reduced with plain remainders, so
  // a seed gives the same entries on every platform.
  std::mt19937 random(seed);
  std::vector<IndexEntry> entries;
  for (size_t k = 0; k < count; ++k) {
    std::vector<uint8_t> key(random() % 13);
    for (uint8_t& b : key) b = static_cast<uint8_t>(random() % 3);
    // Pages 1 to 4 with rows 0 to 2 make only twelve row pointers, so equal keys get ordered by
    // row and whole entries can repeat.
    entries.push_back(IndexEntry{key, RowPointer{random() % 4 + 1, static_cast<uint8_t>(random() % 3)}, 0});
  }
  return entries;
}

std::vector<IndexEntry> Unflatten(const FlatEntries& flat) {
  std::vector<IndexEntry> entries;
  for (size_t k = 0; k < flat.size(); ++k) {
    const std::span<const uint8_t> key = flat.Key(k);
    entries.push_back(IndexEntry{std::vector<uint8_t>(key.begin(), key.end()), flat.Row(k), 0});
  }
  return entries;
}

TEST(FlatEntries, SortsAndMergesInIndexOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<IndexEntry> a = RandomEntries(3000, seed), b = RandomEntries(500, seed + 10);
    FlatEntries flat_a = FlatEntries::Of(a), flat_b = FlatEntries::Of(b);
    flat_a.Sort();
    flat_b.Sort();
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Equality of entries covers key and row; the child is not compared.
    ASSERT_EQ(Unflatten(flat_a), a) << seed;

    std::vector<IndexEntry> all;
    // std::merge keeps entries that occur on both sides, so FlatEntries::Merge has to keep them
    // too.
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
    const FlatEntries merged = FlatEntries::Merge(std::move(flat_a), std::move(flat_b));
    ASSERT_EQ(Unflatten(merged), all) << seed;

    size_t distinct = 0;
    // Equal keys are neighbours after sorting, so counting the changes is enough: A, A, B gives 2.
    for (size_t k = 0; k < all.size(); ++k) distinct += k == 0 || all[k].key != all[k - 1].key;
    EXPECT_EQ(merged.DistinctKeys(), distinct) << seed;
  }
}

// The entries differ in only the row or only the key, where one key is a prefix of the other. The
// remaining two must keep the order in which they were added.
TEST(FlatEntries, RemovesOnlyTheEntryWithKeyAndRow) {
  FlatEntries flat;
  const std::vector<uint8_t> key{1, 2, 3}, other{1, 2};
  flat.Add(key, RowPointer{5, 1});
  flat.Add(key, RowPointer{5, 2});
  flat.Add(other, RowPointer{5, 1});
  EXPECT_FALSE(flat.Remove(key, RowPointer{6, 1}));
  EXPECT_TRUE(flat.Remove(key, RowPointer{5, 1}));
  EXPECT_FALSE(flat.Remove(key, RowPointer{5, 1}));
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat.Row(0), (RowPointer{5, 2}));
  EXPECT_EQ(flat.Row(1), (RowPointer{5, 1}));
  EXPECT_EQ(flat.Key(1).size(), 2u);
}

}  // namespace
}  // namespace tabfix::jet
