/*
 * Maps stored type codes to DAO types, writes extended dates, GUIDs and decimals as text, and
 * brings decimals to another precision and scale. The functions do not call one another and leave
 * the value they are called on unchanged; the decimal ones compute on copies of the magnitude.
 */
#include "dbengine/rows/value.h"

#include <algorithm>
#include <cstdio>

#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

DaoType DaoTypeOfJetType(uint8_t jet_type) {
  switch (jet_type) {
    case kJetBoolean: return DaoType::kBoolean;
    case kJetByte: return DaoType::kByte;
    case kJetInteger: return DaoType::kInteger;
    case kJetLong: return DaoType::kLong;
    case kJetCurrency: return DaoType::kCurrency;
    case kJetSingle: return DaoType::kSingle;
    case kJetDouble: return DaoType::kDouble;
    case kJetDateTime: return DaoType::kDate;
    case kJetText: return DaoType::kText;
    case kJetOle: return DaoType::kLongBinary;
    case kJetMemo: return DaoType::kMemo;
    case kJetGuid: return DaoType::kGuid;
    case kJetDecimal: return DaoType::kDecimal;
    case kJetComplex: return DaoType::kLong;
    case kJetBigInt: return DaoType::kBigInt;
    case kJetDateTimeExtended: return DaoType::kDateTimeExtended;
    default: return DaoType::kBinary;
  }
}

std::string DateTimeExtended::ToString() const {
  // Civil date of a day count from 0001-01-01 (proleptic Gregorian).
  const int64_t z = int64_t{days} + 306;  // from 0000-03-01
  // An era is 400 years, 146097 days. The shift for negative z makes the division round down: z =
  // -1 gives era -1 and day 146096 within it.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, which puts the leap day at the end of the year. Day 0 gives doy 306,
  // mp 10 and day 1; mp 10 and 11 are January and February of the next civil year, hence the added
  // 1 in the year: 0001-01-01.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%07u", static_cast<long long>(year), month, day,
                seconds / 3600, seconds / 60 % 60, seconds % 60, ticks);
  return text;
}

std::string Guid::ToString() const {
  char text[40];
  const std::array<uint8_t, 16>& b = bytes;
  // The first three groups are little-endian numbers in memory, so their bytes print in reverse;
  // the last eight print in stored order.
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string Decimal::ToString() const {
  // Long division of the 128-bit magnitude by 10, digit by digit.
  std::array<uint32_t, 4> rest = magnitude;
  std::string digits;
  while (std::any_of(rest.begin(), rest.end(), [](uint32_t w) { return w != 0; })) {
    uint64_t remainder = 0;
    for (uint32_t& word : rest) {
      // The remainder is below 10, so current fits in 64 bits and its quotient in the 32-bit word.
      // What remains after the last word is the lowest decimal digit.
      uint64_t current = (remainder << 32) | word;
      word = static_cast<uint32_t>(current / 10);
      remainder = current % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  }
  while (digits.size() <= scale) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  // The padding guarantees a digit before the point: magnitude 5 with scale 2 becomes "005", then
  // "0.05".
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  bool zero = std::all_of(magnitude.begin(), magnitude.end(), [](uint32_t w) { return w == 0; });
  return (negative && !zero ? "-" : "") + digits;
}

std::optional<Decimal> Decimal::Rescaled(uint8_t to_precision, uint8_t to_scale) const {
  using U128 = unsigned __int128;
  U128 value = 0;
  for (uint32_t word : magnitude) value = value << 32 | word;
  auto power = [](int digits) {
    U128 p = 1;
    for (int k = 0; k < digits; ++k) p *= 10;
    return p;
  };
  constexpr int kMostDigits = 38;  // 10^38 < 2^128
  if (to_precision > 28 || to_scale > to_precision) return std::nullopt;
  for (int k = scale; k < to_scale; ++k) {
    // Stops before the product could exceed 128 bits; such a number has far more than the 28
    // digits allowed anyway.
    if (value > (~U128{0}) / 10) return std::nullopt;
    value *= 10;
  }
  if (to_scale < scale) {
    const int cut = std::min<int>(scale - to_scale, kMostDigits);
    const U128 divisor = power(cut);
    const U128 rest = value % divisor;
    value /= divisor;
    // The sign is kept apart, so raising the magnitude moves away from zero. 1250 at scale 2 taken
    // to scale 0 leaves 12 and rest 50; 50 >= 100 - 50, giving 13.
    if (rest >= divisor - rest) ++value;  // half away from zero
  }
  // Must follow the rounding, which can add a digit: 9.99 at scale 1 becomes 100, too long for
  // precision 2.
  if (value >= power(to_precision)) return std::nullopt;
  // A value rounded to zero loses its sign, because the defaulted comparison would tell -0 from 0.
  Decimal out{negative && value != 0, to_precision, to_scale, {}};
  for (size_t k = out.magnitude.size(); k-- > 0; value >>= 32) out.magnitude[k] = static_cast<uint32_t>(value);
  return out;
}

}  // namespace tabfix::jet
