/*
 * Settles how columns carry over when the target database version lacks their type or cannot
 * calculate them. StandInFor picks a substitute column type from the version, StandInAttributes
 * fits the field attributes to it, and CarriedValue then converts each value to the type the
 * target field really has. CalculationOf finds a field's expression, and KeptCalculation builds on
 * it to decide whether the target keeps it. No state is held between calls.
 */
#include "engine/transfer/ace_types.h"

#include <cstdlib>

#include "dbengine/model/field.h"

namespace tabfix {
namespace {

constexpr int kText = 10;
constexpr int kMemo = 12;

constexpr JetStandIn kLargeNumber{static_cast<int>(jet::DaoType::kDecimal), 17, 19, 0,
                                  "Große Zahl als Dezimalzahl mit 19 Stellen"};
// The size is the exact length of the text: 10 for the date, 1 for the T, 8 for the time, 1 for
// the point and 7 decimals make 27.
constexpr JetStandIn kExtendedDate{kText, 27, 0, 0,
                                   "Datum/Uhrzeit erweitert als Text (JJJJ-MM-TTThh:mm:ss.fffffff)"};

jet::Decimal DecimalOf(int64_t n) {
  jet::Decimal decimal;
  decimal.negative = n < 0;
  decimal.precision = kLargeNumber.precision;
  decimal.scale = kLargeNumber.scale;
  // The magnitude of the smallest number too: its negation does not fit.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The higher half goes first: 4294967301 (2^32 + 5) gives 1 here and 5 in the next word.
  decimal.magnitude[2] = static_cast<uint32_t>(magnitude >> 32);
  decimal.magnitude[3] = static_cast<uint32_t>(magnitude);
  return decimal;
}

std::string IsoText(const jet::DateTimeExtended& date) {
  std::string text = date.ToString();  // "YYYY-MM-DD HH:MM:SS.fffffff"
  text[10] = 'T';
  return text;
}

}  // namespace

const JetStandIn* StandInFor(int daoType, const std::string& targetVersion) {
  const double version = std::strtod(targetVersion.c_str(), nullptr);
  switch (static_cast<jet::DaoType>(daoType)) {
    case jet::DaoType::kBigInt: return version < 16 ? &kLargeNumber : nullptr;
    case jet::DaoType::kDateTimeExtended: return version < 17 ? &kExtendedDate : nullptr;
    default: return nullptr;
  }
}

int32_t StandInAttributes(const JetStandIn& standIn, int32_t attributes) {
  if (standIn.type != kText) return attributes;
  return (attributes & ~dao::kFixedField) | dao::kVariableField;
}

jet::Value CarriedValue(const jet::Value& value, int targetType) {
  const bool text = targetType == kText || targetType == kMemo;
  const auto type = static_cast<jet::DaoType>(targetType);
  // A Large Number bound for any other target type falls through and is returned unchanged.
  if (const auto* number = std::get_if<int64_t>(&value.payload()); number && value.type() == jet::DaoType::kBigInt) {
    if (type == jet::DaoType::kDecimal) return jet::Value(type, DecimalOf(*number));
    if (text) return jet::Value(type, std::to_string(*number));
  }
  if (const auto* date = std::get_if<jet::DateTimeExtended>(&value.payload()); date && text)
    return jet::Value(type, IsoText(*date));
  return value;
}

std::optional<std::string> CalculationOf(const dao::Field& field) {
  const dao::Property* expression = field.Properties().Find("Expression");
  if (expression == nullptr) return std::nullopt;
  const auto* text = std::get_if<std::string>(&expression->Value().payload());
  // An expression that is not text gives an empty string, not none: the field still counts as
  // calculated, but KeptCalculation turns it down.
  return text != nullptr ? *text : std::string();
}

bool TakesComplexColumns(const std::string& targetVersion) { return std::strtod(targetVersion.c_str(), nullptr) >= 12; }

std::optional<std::string> KeptCalculation(const dao::Field& field, const std::string& targetVersion) {
  constexpr double kFirstCalculatedVersion = 14;
  constexpr int32_t kLongestTextResult = 243;
  std::optional<std::string> expression = CalculationOf(field);
  if (!expression || expression->empty() || std::strtod(targetVersion.c_str(), nullptr) < kFirstCalculatedVersion)
    return std::nullopt;
  switch (static_cast<jet::DaoType>(field.Type())) {
    case jet::DaoType::kText:
      if (field.Size() > kLongestTextResult) return std::nullopt;
      return expression;
    case jet::DaoType::kBoolean:
    case jet::DaoType::kByte:
    case jet::DaoType::kInteger:
    case jet::DaoType::kLong:
    case jet::DaoType::kCurrency:
    case jet::DaoType::kSingle:
    case jet::DaoType::kDouble:
    case jet::DaoType::kDate:
    case jet::DaoType::kMemo:
    case jet::DaoType::kGuid:
    case jet::DaoType::kDecimal: return expression;
    // Large Number and Date/Time Extended results end here, even for a target that has those
    // types.
    default: return std::nullopt;
  }
}

}  // namespace tabfix
