/*
 * Checks the Windows-1252 conversion in both directions, including characters that have no byte.
 */
#include "common/cp1252.h"

#include <gtest/gtest.h>

namespace tabfix {
namespace {

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto back = Utf8ToCp1252(Cp1252ToUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(Cp1252, MapsTheSpecialRange) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE4\xDF"), "€äß");
  // The literal is split after \xDF because the following "e" would otherwise be read as another
  // hex digit.
  EXPECT_EQ(Utf8ToCp1252("Straße €"), std::string("Stra\xDF" "e \x80"));
  EXPECT_FALSE(Utf8ToCp1252("Ćirilica").has_value());
  EXPECT_FALSE(Utf8ToCp1252("中文").has_value());
}

}  // namespace
}  // namespace tabfix
