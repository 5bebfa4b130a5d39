/*
 * Checks the one-line text that ValueText gives for a single value and RowText for a whole row.
 * The value cases pair a typed Value with the exact string expected and often sit at the ends of a
 * type's range, where digits or dates are lost first. Two helpers build the decimals and dates
 * that are awkward to write as literals.
 */
#include "dbengine/model/row_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;

// 28 digits, 4 of them after the point.
jet::Decimal LongDecimal(bool negative) {
  using U128 = unsigned __int128;
  // No integer literal reaches 28 digits, so the number is joined from its first 18, moved up ten
  // places, and its last 10. The product needs more than 64 bits.
  const U128 unscaled = static_cast<U128>(123456789012345678ULL) * 10000000000ULL + 9012345678ULL;
  jet::Decimal decimal{negative, 28, 4, {}};
  // Word 0 takes the highest 32 bits: the shifts are 96, 64, 32 and 0.
  for (size_t word = 0; word < 4; ++word) decimal.magnitude[word] = static_cast<uint32_t>(unscaled >> (32 * (3 - word)));
  return decimal;
}

// A day on or after 1899-12-30 with its time.
double Day(double days, int hours, int minutes, int seconds) {
  // Adding the time is right only from day 0 on. Before it the time counts away from zero, so the
  // cases spell 1899-12-29 06:00 as -1.25 instead of calling this.
  return days + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

TEST(RowTextTest, EveryValueWholeAndExactOnOneLine) {
  jet::Guid guid;
  // Byte 0 is the low byte of the first group, hence 00000042 in the expected text.
  guid.bytes[0] = 0x42;
  struct Case {
    Value value;
    std::string text;
  };
  // Currency counts ten-thousandths, so 123450 reads 12.345 without the trailing zero. Quotes tell
  // the text 'Null...' from a Null value; control characters and backslashes are escaped, inner
  // quotes are not.
  const std::vector<Case> cases = {
      {Value::Null(DaoType::kText), "Null"},
      {Value(DaoType::kBoolean, true), "True"},
      {Value(DaoType::kBoolean, false), "False"},
      {Value(DaoType::kByte, uint8_t{255}), "255"},
      {Value(DaoType::kInteger, int16_t{-32768}), "-32768"},
      {Value(DaoType::kLong, int32_t{2147483647}), "2147483647"},
      {Value(DaoType::kCurrency, jet::Currency{std::numeric_limits<int64_t>::min()}), "-922337203685477.5808"},
      {Value(DaoType::kCurrency, jet::Currency{123450}), "12.345"},
      {Value(DaoType::kCurrency, jet::Currency{-50000}), "-5"},
      {Value(DaoType::kSingle, 1.1f), "1.1"},
      {Value(DaoType::kDouble, 0.1 + 0.2), "0.30000000000000004"},
      {Value(DaoType::kDouble, 1234567890123456789.0), "1234567890123456768"},  // the double's own value
      {Value(DaoType::kDecimal, LongDecimal(true)), "-123456789012345678901234.5678"},
      {Value(DaoType::kDate, jet::DateTime{Day(45351, 13, 45, 10)}), "2024-02-29 13:45:10"},
      {Value(DaoType::kDate, jet::DateTime{0}), "1899-12-30 00:00:00"},
      {Value(DaoType::kDate, jet::DateTime{-1.25}), "1899-12-29 06:00:00"},
      {Value(DaoType::kDate, jet::DateTime{-657434.0 - 86399 / 86400.0}), "0100-01-01 23:59:59"},
      {Value(DaoType::kDate, jet::DateTime{Day(2958465, 23, 59, 59)}), "9999-12-31 23:59:59"},
      {Value(DaoType::kBinary, jet::Bytes{0x0A, 0x1B, 0x00, 0xFF}), "0x0A1B00FF"},
      {Value(DaoType::kLongBinary, jet::Bytes{}), "0x"},
      {Value(DaoType::kGuid, guid), "{00000042-0000-0000-0000-000000000000}"},
      {Value(DaoType::kText, std::string("Zeile 1\r\nZeile 2\tTab \\ Ende")), "'Zeile 1\\r\\nZeile 2\\tTab \\\\ Ende'"},
      {Value(DaoType::kText, std::string("Null\x01 und 'Anführung'")), "'Null\\x01 und 'Anführung''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueText(c.value), c.text);
  }
}

TEST(RowTextTest, NamesWhenThereIsOneForEachValue) {
  const std::vector<Value> values = {Value(DaoType::kLong, int32_t{7}), Value::Null(DaoType::kText)};
  EXPECT_EQ(RowText(values, {"Nr", "Name"}), "Nr=7; Name=Null");
  EXPECT_EQ(RowText(values, {}), "7; Null");
  EXPECT_EQ(RowText({}, {}), "");
}

}  // namespace
}  // namespace tabfix::dao
