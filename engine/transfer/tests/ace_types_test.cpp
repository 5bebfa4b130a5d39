/*
 * Checks, with tables of cases, how values and fields fit a target whose version lacks their type.
 * CarriedValue is tested for the converted value and for leaving other pairs alone, StandInFor for
 * the substitute column by version, and KeptCalculation for the expression it returns or
 * withholds. The expected precision and size come from the longest values, which ties the
 * substitute columns to what CarriedValue writes into them.
 */
#include "engine/transfer/ace_types.h"

#include <gtest/gtest.h>

#include <limits>

#include "dbengine/model/tabledef.h"

namespace tabfix {
namespace {

using jet::DaoType;
using jet::Value;

constexpr int kText = 10;
constexpr int kMemo = 12;
constexpr int kLong = 4;
constexpr int kDecimal = 20;

// The text a carried value holds, or its Decimal's digits.
std::string Shown(const Value& value) {
  // Any other payload gives "?", which matches no expected text, so a wrong payload fails the
  // comparison.
  if (const auto* decimal = std::get_if<jet::Decimal>(&value.payload())) return decimal->ToString();
  if (const auto* text = std::get_if<std::string>(&value.payload())) return *text;
  return "?";
}

TEST(AceTypes, LargeNumbersAndExtendedDatesKeepEveryValue) {
  struct Case {
    Value value;
    int target;
    DaoType type;
    std::string shown;
  };
  const int64_t low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
  // The lowest number's magnitude is one more than the highest int64_t, so negating it in 64 bits
  // would overflow; -4294967297 is -(2^32 + 1) and needs more than 32 bits. An extended date holds
  // days from 0001-01-01, seconds of the day and units of 100 nanoseconds: 81912 is 22 * 3600 + 45
  // * 60 + 12, shown as 22:45:12.
  const Case cases[] = {
      {Value(DaoType::kBigInt, low), kDecimal, DaoType::kDecimal, std::to_string(low)},
      {Value(DaoType::kBigInt, high), kDecimal, DaoType::kDecimal, std::to_string(high)},
      {Value(DaoType::kBigInt, int64_t{-4294967297}), kDecimal, DaoType::kDecimal, "-4294967297"},
      {Value(DaoType::kBigInt, int64_t{0}), kDecimal, DaoType::kDecimal, "0"},
      {Value(DaoType::kBigInt, high), kText, DaoType::kText, std::to_string(high)},
      {Value(DaoType::kDateTimeExtended, jet::DateTimeExtended{0, 0, 0}), kText, DaoType::kText,
       "0001-01-01T00:00:00.0000000"},
      {Value(DaoType::kDateTimeExtended, jet::DateTimeExtended{3652058, 86399, 9999999}), kMemo, DaoType::kMemo,
       "9999-12-31T23:59:59.9999999"},
      {Value(DaoType::kDateTimeExtended, jet::DateTimeExtended{737589, 81912, 3456789}), kText, DaoType::kText,
       "2020-06-14T22:45:12.3456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Value carried = CarriedValue(c.value, c.target);
    EXPECT_EQ(carried.type(), c.type);
    EXPECT_EQ(Shown(carried), c.shown);
  }
  // Any other pair is left to the field's own conversion.
  const std::pair<Value, int> unchanged[] = {{Value(DaoType::kBigInt, int64_t{7}), kLong},
                                             {Value::Null(DaoType::kBigInt), kDecimal},
                                             {Value(DaoType::kDateTimeExtended, jet::DateTimeExtended{}), kDecimal},
                                             {Value(DaoType::kLong, int32_t{7}), kDecimal},
                                             {Value(DaoType::kDate, jet::DateTime{1.5}), kText}};
  // Source and target type decide together: a large number is left alone for a Long field, an
  // extended date for a decimal one. A null large number must stay null even where the target is
  // decimal.
  for (const auto& [value, target] : unchanged) EXPECT_EQ(CarriedValue(value, target), value) << target;
}

TEST(AceTypes, OnlyTheTypesTheTargetLacksHaveAStandIn) {
  for (const char* version : {"4.0", "12.0", "14.0", "16.0", "17.0"})
    for (DaoType type : {DaoType::kBoolean, DaoType::kLong, DaoType::kCurrency, DaoType::kDate, DaoType::kText,
                         DaoType::kMemo, DaoType::kGuid, DaoType::kDecimal})
      EXPECT_EQ(StandInFor(static_cast<int>(type), version), nullptr) << static_cast<int>(type) << " " << version;
  const JetStandIn* number = StandInFor(static_cast<int>(DaoType::kBigInt), "4.0");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->type, kDecimal);
  // 9223372036854775807 has 19 digits, and the lowest number has as many after its sign.
  EXPECT_EQ(number->precision, std::to_string(std::numeric_limits<int64_t>::max()).size()) << "every digit";
  EXPECT_EQ(number->scale, 0);
  const JetStandIn* date = StandInFor(static_cast<int>(DaoType::kDateTimeExtended), "4.0");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->type, kText);
  // 27 characters: 10 for the date, 1 for the T, 8 for the time, 1 for the point and 7 decimals.
  EXPECT_EQ(static_cast<size_t>(date->size), std::string("9999-12-31T23:59:59.9999999").size());
  // An ACE target has what its version has.
  struct Case {
    const char* version;
    bool largeNumber;
    bool extendedDate;
  };
  for (const Case& c : {Case{"12.0", false, false}, Case{"14.0", false, false}, Case{"16.0", true, false},
                        Case{"17.0", true, true}}) {
    EXPECT_EQ(StandInFor(static_cast<int>(DaoType::kBigInt), c.version) == nullptr, c.largeNumber) << c.version;
    EXPECT_EQ(StandInFor(static_cast<int>(DaoType::kDateTimeExtended), c.version) == nullptr, c.extendedDate)
        << c.version;
  }
}

// A calculated field stays calculated in an ACE target of Access 2010 or
// later, for the result types Access offers; a plain field never is.
TEST(AceTypes, CalculatedFieldsAreKeptWhereTheTargetHoldsThem) {
  struct Case {
    const char* version;
    DaoType type;
    int32_t size;
    const char* expression;  // null: no Expression property
    bool kept;
  };
  // Text is kept up to size 243 and refused at 244. A large number result is refused at 16.0
  // although that version has the type for plain fields.
  const std::vector<Case> cases = {
      {"4.0", DaoType::kLong, 4, "1+1", false},       {"12.0", DaoType::kLong, 4, "1+1", false},
      {"14.0", DaoType::kLong, 4, "1+1", true},       {"17.0", DaoType::kDecimal, 16, "[A]/3", true},
      {"14.0", DaoType::kText, 243, "[A]", true},     {"14.0", DaoType::kText, 244, "[A]", false},
      {"16.0", DaoType::kBigInt, 8, "[A]", false},    {"14.0", DaoType::kLongBinary, 0, "[A]", false},
      {"14.0", DaoType::kLong, 4, nullptr, false},    {"14.0", DaoType::kLong, 4, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + ", Typ " + std::to_string(static_cast<int>(c.type)));
    dao::Field field = dao::TableDef::Unattached("T").CreateField("F", static_cast<int>(c.type), c.size);
    // A null expression appends no property, while the empty one appends a blank property; both
    // must count as not calculated.
    if (c.expression != nullptr) field.Properties().Append(dao::Property("Expression", Value(DaoType::kMemo, std::string(c.expression))));
    const std::optional<std::string> kept = KeptCalculation(field, c.version);
    EXPECT_EQ(kept.has_value(), c.kept);
    if (kept) {
      EXPECT_EQ(*kept, c.expression);
    }
  }
}

}  // namespace
}  // namespace tabfix
