/*
 * Checks that names starting with "MSys" in either letter case count as system tables, with
 * MSysObjects2 as the exception.
 */
#include "common/table_names.h"

#include <gtest/gtest.h>

namespace tabfix {
namespace {

TEST(IsSystemTable, MSysExceptObjects2) {
  EXPECT_TRUE(IsSystemTable("MSysObjects"));
  EXPECT_TRUE(IsSystemTable("msysACEs"));
  EXPECT_FALSE(IsSystemTable("MSysObjects2"));
  EXPECT_FALSE(IsSystemTable("msysobjects2"));
  EXPECT_FALSE(IsSystemTable("MSy"));
  EXPECT_FALSE(IsSystemTable("Kunden"));
}

}  // namespace
}  // namespace tabfix
