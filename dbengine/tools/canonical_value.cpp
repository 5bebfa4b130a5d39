/*
 * Turns stored values into one fixed text per value, so that dumps can be compared as bytes.
 * Numbers of all kinds pass through PlainDecimal: floats by way of printf with a set number of
 * digits, currency and decimals as an integer with a negative exponent. Dates are reduced to whole
 * days and seconds in integer arithmetic, and CivilFromDays turns the days into a calendar date.
 * The functions keep no state and report odd input in the text itself, such as "NaN" or
 * "invalid-date".
 */
#include "dbengine/tools/canonical_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "dbengine/tools/sha256.h"

namespace tabfix::jetdump {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string StripFraction(std::string digits) {
  // Without a point the zeros at the end belong to the number: 100 must not become 1.
  if (digits.find('.') == std::string::npos) return digits;
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

// Places the decimal point `pointAt` digits from the left of `digits`
// (negative or beyond the end pads with zeros).
std::string PlaceDecimalPoint(const std::string& digits, long pointAt) {
  const long n = static_cast<long>(digits.size());
  // Digits "15" with pointAt -4 give "0." + "0000" + "15", that is 0.000015.
  if (pointAt <= 0) return "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  if (pointAt >= n) return digits + std::string(static_cast<size_t>(pointAt - n), '0');
  return digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
}

std::string Printf(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

// Peels off digits from the right, since printf has no format for 128-bit integers. The loop runs
// at least once, so zero gives "0". 12345 with scale 4 becomes "12345e-4", which PlainDecimal
// turns into 1.2345.
std::string UnsignedDecimal(unsigned __int128 value, int scale, bool negative) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return PlainDecimal((negative ? "-" : "") + digits + "e-" + std::to_string(scale));
}

// Python's repr() of a float, which the canonical rules print for dates
// outside the calendar.
std::string PythonRepr(double value) {
  char buffer[64];
  // Without a precision argument to_chars writes the fewest digits that read back as the same
  // double, which is also the rule of repr().
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string text(buffer, end);
  const size_t e = text.find('e');
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  std::string mantissa = text.substr(0, e);
  const bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  // Drops the point after the first digit: "2.958466e+06" leaves the digits 2958466 and the
  // exponent 6. A mantissa of a single digit has no point to drop.
  std::string digits = mantissa.substr(0, 1) + (mantissa.size() > 2 ? mantissa.substr(2) : "");
  std::string sign = negative ? "-" : "";
  // repr() switches to an exponent below 1e-4 and from 1e16 on. The exponent has a sign and at
  // least two digits, as in 1e+16.
  if (exponent < -4 || exponent >= 16) {
    std::string tail = digits.size() > 1 ? "." + digits.substr(1) : "";
    char exp[24];
    std::snprintf(exp, sizeof exp, "e%c%02ld", exponent < 0 ? '-' : '+', std::labs(exponent));
    return sign + digits.substr(0, 1) + tail + exp;
  }
  // Digits 2958466 with exponent 6 put the point after the seventh digit, at the end, so ".0" is
  // added: 2958466.0.
  std::string fixed = PlaceDecimalPoint(digits, exponent + 1);
  if (fixed.find('.') == std::string::npos) fixed += ".0";
  return sign + fixed;
}

// JavaScript's Math.round: halves go up.
double RoundHalfUp(double x) {
  const double r = std::floor(x);
  return x - r >= 0.5 ? r + 1 : r;
}

// C++ division cuts toward zero, so -1 / 86400 is 0. Here it is -1, which puts the second before
// midnight on the day before.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
  // Shifts day 0 to 0000-03-01. With years that begin in March the leap day is the last day of its
  // year, and the month formula below needs no leap year case.
  z += 719468;
  // The calendar repeats every 400 years, or 146097 days. Floor division keeps `doe` within 0 to
  // 146096 for dates before the shifted origin too.
  const int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year. Day
  // 0 comes out as yoe 369, era 4 and month 1, hence 1970.
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

}  // namespace

std::string PlainDecimal(std::string_view text) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  // -1 means no point seen yet; a point before the first digit gives 0.
  long pointAt = -1;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      pointAt = static_cast<long>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (pointAt < 0) pointAt = static_cast<long>(digits.size());
  // "1.5e-05" has the digits 15 and the point after 1 digit; the exponent moves it to -4, giving
  // 0.000015.
  if (i < text.size()) pointAt += std::strtol(std::string(text.substr(i + 1)).c_str(), nullptr, 10);
  const size_t first = digits.find_first_not_of('0');
  // Only zeros, or no digits at all: the sign is dropped too, so "-0" gives "0".
  if (first == std::string::npos) return "0";
  pointAt -= static_cast<long>(first);
  digits.erase(0, first);
  return (negative ? "-" : "") + StripFraction(PlaceDecimalPoint(digits, pointAt));
}

std::string CanonSingle(float value) {
  if (!std::isfinite(value)) return NonFinite(value);
  return PlainDecimal(Printf("%.8g", static_cast<double>(value)));
}

std::string CanonDouble(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  return PlainDecimal(Printf("%.16g", value));
}

std::string CanonCurrency(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // positive int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  return UnsignedDecimal(magnitude, 4, negative);
}

std::string CanonDecimal(bool negative, const uint32_t (&magnitude)[4], int scale) {
  unsigned __int128 value = 0;
  for (uint32_t word : magnitude) value = (value << 32) | word;
  return UnsignedDecimal(value, scale, negative);
}

std::string CanonDate(double storedDays) {
  constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a Jet day number
  // The day number goes through whole milliseconds first, and the rest of the function works from
  // `ms` and not from the stored value.
  const double ms = RoundHalfUp((storedDays - kUnixEpochDay) * 86400 * 1000);
  // NaN and infinity end here as well, and the bound keeps the later casts to int64_t in range.
  if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return "invalid-date";
  const double days = ms / 86400000.0 + kUnixEpochDay;
  int64_t seconds;
  if (days >= 0) {
    seconds = FloorDiv(static_cast<int64_t>(ms) + 500, 1000);
  } else {
    // Before day 0 the whole part counts back but the fraction counts forward. -1.25 is day -1
    // plus a quarter of a day, 1899-12-29T06:00:00, not 18:00 on the 28th.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    seconds = static_cast<int64_t>(whole) * 86400 + static_cast<int64_t>(fraction * 86400 + 0.5) -
              static_cast<int64_t>(kUnixEpochDay) * 86400;
  }
  int64_t year;
  unsigned month, day;
  // Floor division leaves `timeOfDay` between 0 and 86399 for seconds before 1970 as well.
  const int64_t dayNumber = FloorDiv(seconds, 86400);
  CivilFromDays(dayNumber, year, month, day);
  if (year < 1 || year > 9999) return "out-of-range-date:" + PythonRepr(days);
  const int64_t timeOfDay = seconds - dayNumber * 86400;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(year), month, day,
                static_cast<int>(timeOfDay / 3600), static_cast<int>(timeOfDay / 60 % 60),
                static_cast<int>(timeOfDay % 60));
  return buffer;
}

std::string CanonDateTimeExtended(int32_t days, uint32_t seconds, uint32_t ticks) {
  constexpr int64_t kUnixEpochDay = 719162;  // 1970-01-01 counted from 0001-01-01
  int64_t year;
  unsigned month, day;
  CivilFromDays(int64_t{days} - kUnixEpochDay, year, month, day);
  char buffer[48];
  // A tick is 100 ns, so 1234567 ticks print as .123456700.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02u.%09llu", static_cast<int>(year), month, day,
                seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<unsigned long long>(ticks) * 100);
  return buffer;
}

std::string CanonGuid(std::span<const uint8_t, 16> b) {
  char buffer[40];
  // The first three groups are stored with the low byte first and are turned round here; the last
  // eight bytes are printed as they stand.
  std::snprintf(buffer, sizeof buffer, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buffer;
}

std::string CanonBinary(std::span<const uint8_t> bytes, std::optional<size_t> hashOver) {
  // A value of exactly `hashOver` bytes is still printed as hex. The hash covers all the bytes,
  // and without a limit nothing is hashed.
  if (hashOver && bytes.size() > *hashOver) return "sha256:" + Sha256Hex(bytes);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace tabfix::jetdump
