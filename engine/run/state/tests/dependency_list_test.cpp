/*
 * Takes one key through absent, added, repeated and removed: reading an absent key gives nullopt,
 * while removing it or adding it twice throws.
 */
#include "engine/run/state/dependency_list.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace tabfix {
namespace {

TEST(DependencyList, KeysIgnoreLetterCase) {
  DependencyList list;
  EXPECT_FALSE(list.Item("Kunden").has_value());
  EXPECT_THROW(list.Remove("Kunden"), Failure);
  list.Add("Bestellungen;", "Kunden");
  EXPECT_THROW(list.Add("x;", "KUNDEN"), Failure);
  EXPECT_EQ(list.Item("kunden"), "Bestellungen;");
  list.Remove("KUNDEN");
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace tabfix
