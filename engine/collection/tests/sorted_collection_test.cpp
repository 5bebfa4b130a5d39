/*
 * Exercises SortedCollection through its public calls: the order entries leave in, first-match
 * lookups and removals, the bounds of ItemNr, and growth up to the 16-bit limit. Drain empties a
 * collection through Min and notes each value with its key, so one comparison covers both order
 * and content.
 */
#include "engine/collection/sorted_collection.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace tabfix {
namespace {

std::vector<std::string> Drain(SortedCollection& c) {
  std::vector<std::string> out;
  SortedCollection::Key key = -99;
  while (auto v = c.Min(key)) out.push_back(*v + ":" + std::to_string(key));
  return out;
}

TEST(SortedCollection, EqualKeysTakeTheNewestFirst) {
  SortedCollection c;
  c.Add("A", 2);
  c.Add("B", 0);
  c.Add("C", 1);
  c.Add("D", 0);
  EXPECT_EQ(c.Count(), 4);
  // D and B share key 0; D came later and so stands in front, giving D, B, C, A.
  EXPECT_EQ(*c.ItemNr(1), "D");
  EXPECT_EQ(Drain(c), (std::vector<std::string>{"D:0", "B:0", "C:1", "A:2"}));
}

TEST(SortedCollection, MinOnEmptyLeavesTheKeyAlone) {
  SortedCollection c;
  SortedCollection::Key key = 7;
  EXPECT_FALSE(c.Min(key).has_value());
  EXPECT_EQ(key, 7);
  c.Add("x", 1);
  c.Min(key);
  EXPECT_FALSE(c.Min(key).has_value());
  EXPECT_EQ(key, 1);
  EXPECT_EQ(c.Count(), 0);
}

TEST(SortedCollection, LookupsAndRemovalsTakeTheFirstMatch) {
  SortedCollection c;
  c.Add("Kunden", 0);
  c.Add("Posten", 2);
  c.Add("Kunden", 1);  // the same value twice, at positions 1 and 2
  EXPECT_EQ(c.KeyViaValue("Kunden"), 0);
  EXPECT_EQ(c.KeyViaValue("kunden"), std::nullopt);
  EXPECT_EQ(c.Item(2), "Posten");
  EXPECT_EQ(c.Item(5), std::nullopt);

  c.RemoveViaValue("KUNDEN");  // exact comparison: nothing happens
  c.RemoveViaValue("Fehlt");
  c.Remove(5);
  EXPECT_EQ(c.Count(), 3);

  // Takes only the entry with key 0; the second "Kunden", with key 1, becomes the first match.
  c.RemoveViaValue("Kunden");
  EXPECT_EQ(c.KeyViaValue("Kunden"), 1);
  c.Remove(2);
  EXPECT_EQ(Drain(c), (std::vector<std::string>{"Kunden:1"}));
}

TEST(SortedCollection, ItemNrChecksTheAllocatedSlots) {
  SortedCollection c;
  EXPECT_THROW(c.ItemNr(0), Failure);
  c.Add("a", 1);
  EXPECT_EQ(c.ItemNr(1), "a");
  // Slot 30 is allocated but holds no entry: the bound is the slot count, not the entry count.
  EXPECT_NO_THROW(c.ItemNr(30));
  try {
    c.ItemNr(31);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), kErrSubscriptOutOfRange);
  }
}

TEST(SortedCollection, GrowsInStepsOfThirty) {
  SortedCollection c;
  // Keys fall from 30 to 1, so each entry goes in at the front and "t29" ends up first.
  for (int i = 0; i < 30; ++i) c.Add("t" + std::to_string(i), static_cast<int16_t>(30 - i));
  EXPECT_EQ(c.Count(), 30);
  EXPECT_NO_THROW(c.ItemNr(60));
  EXPECT_THROW(c.ItemNr(61), Failure);
  EXPECT_EQ(*c.ItemNr(1), "t29");
}

TEST(SortedCollection, The32760thEntryOverflows) {
  SortedCollection c;
  // As the thirtieth entry already brings 60 slots, the 32760th (1092 times 30) would need 32790,
  // beyond 32767.
  for (int i = 0; i < 32759; ++i) c.Add("t", static_cast<int16_t>(i));
  try {
    c.Add("last", 0);
    FAIL() << "no overflow";
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), kErrOverflow);
  }
  EXPECT_EQ(c.Count(), 32759);
  SortedCollection::Key key = -1;
  // "last" with key 0 would stand before "t", so getting "t" shows the failed Add inserted
  // nothing.
  EXPECT_EQ(c.Min(key), "t");
  EXPECT_EQ(key, 0);
}

}  // namespace
}  // namespace tabfix
