/*
 * Holds the canonical value functions to fixed texts, chosen at the edges: signed zeros,
 * exponents, the limits of integer and floating types, days around the epoch and the hashing
 * threshold. Tables of cases print their input on a mismatch, which identifies the failing entry.
 */
#include "dbengine/tools/canonical_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tabfix::jetdump {
namespace {

TEST(CanonicalValueTest, PlainDecimal) {
  // The exponent is resolved by moving the point: 1.5e-05 goes five places left to 0.000015. Zero
  // loses its sign and its decimals, and leading zeros go too, so 007.10 gives 7.1.
  const std::pair<const char*, const char*> cases[] = {
      {"3.5000", "3.5"}, {"-0", "0"},         {"0.00", "0"},         {"1e+16", "10000000000000000"},
      {"1.5e-05", "0.000015"}, {"-2.50", "-2.5"}, {"100", "100"},   {"1.2345679e+10", "12345679000"},
      {"007.10", "7.1"}, {"-1E+2", "-100"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PlainDecimal(in), out) << in;
}

TEST(CanonicalValueTest, FloatsRoundToReaderDigits) {
  EXPECT_EQ(CanonSingle(0.1f), "0.1");
  // A float has 24 significant bits, so 2^24 + 1 is already 16777216 before CanonSingle sees it.
  EXPECT_EQ(CanonSingle(16777217.0f), "16777216");
  // The sum is 0.30000000000000004, which differs from 0.3 only in its 17th digit; rounding to 16
  // removes it.
  EXPECT_EQ(CanonDouble(0.1 + 0.2), "0.3");
  EXPECT_EQ(CanonDouble(1e22), "10000000000000000000000");
  EXPECT_EQ(CanonDouble(-1.25e-7), "-0.000000125");
  EXPECT_EQ(CanonDouble(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(CanonDouble(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(CanonicalValueTest, CurrencyAndDecimal) {
  EXPECT_EQ(CanonCurrency(35000), "3.5");
  EXPECT_EQ(CanonCurrency(-1), "-0.0001");
  // The smallest int64_t has no positive counterpart in that type, so plain negation would
  // overflow while splitting off the sign.
  EXPECT_EQ(CanonCurrency(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
  const uint32_t one[4] = {0, 0, 0, 1};
  EXPECT_EQ(CanonDecimal(true, one, 0), "-1");
  const uint32_t big[4] = {0x00000001, 0, 0, 0};  // 2^96
  EXPECT_EQ(CanonDecimal(false, big, 2), "792281625142643375935439503.36");
  const uint32_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(CanonDecimal(true, zero, 3), "0");
}

TEST(CanonicalValueTest, Dates) {
  // For negative days the whole part picks the date and the fraction is added forward: -1.25 is
  // day -1 (12-29) plus a quarter day, 06:00, and -0.5 is day 0 at noon, the same text as 0.5
  // would give. The fraction .99999 is 86399.136 seconds and so stays at 23:59:59. A day beyond
  // year 9999 or a NaN yields a marker text instead of a date.
  const std::pair<double, const char*> cases[] = {
      {0.0, "1899-12-30T00:00:00"},
      {39531.5, "2008-03-24T12:00:00"},
      {-1.25, "1899-12-29T06:00:00"},             // time of day counts forward before the epoch
      {1.0 - 0.5 / 86400, "1899-12-31T00:00:00"},  // 23:59:59.5 rounds to the next day
      {-0.5, "1899-12-30T12:00:00"},
      {2958465.99999, "9999-12-31T23:59:59"},
      {3e6, "out-of-range-date:3000000.0"},
      {std::nan(""), "invalid-date"},
  };
  for (const auto& [days, text] : cases) EXPECT_EQ(CanonDate(days), text) << days;
}

TEST(CanonicalValueTest, GuidAndBinary) {
  // The first three groups are stored little-endian, so 9e aa 31 e8 reads E831AA9E; the last eight
  // bytes keep their order.
  const uint8_t guid[16] = {0x9e, 0xaa, 0x31, 0xe8, 0x5c, 0x64, 0xe6, 0x49,
                            0xa4, 0x1f, 0x98, 0x69, 0x5b, 0xa5, 0xc1, 0x19};
  EXPECT_EQ(CanonGuid(guid), "{E831AA9E-645C-49E6-A41F-98695BA5C119}");
  const std::vector<uint8_t> bytes = {0x00, 0xab, 0x10};
  EXPECT_EQ(CanonBinary(bytes, std::nullopt), "00ab10");
  // The limit itself still prints as hex: three bytes are not longer than 3, but they are longer
  // than 2 in the next check.
  EXPECT_EQ(CanonBinary(bytes, 3), "00ab10");
  EXPECT_EQ(CanonBinary(std::vector<uint8_t>{'a', 'b', 'c'}, 2),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tabfix::jetdump
