/*
 * Turns a value assigned to a field into the payload the field stores, or throws a Failure that
 * names the field. ConvertForField picks a converter by the field's type; numeric targets mostly
 * go through NumberOf, which brings numbers, dates, booleans and numeric text to a double, and
 * then check their own range. A source that already has the exact type skips the double where that
 * would cost digits. DefaultValueOf sends a literal default through the same path as text, so
 * defaults obey the same rules as assigned values.
 */
#include "dbengine/model/value_conversion.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {
namespace {

using jet::DaoType;
using jet::Value;

// Dates Jet stores: 100-01-01 to 9999-12-31 23:59:59.
constexpr double kFirstDay = -657434.0;
// The day after 9999-12-31, used as an exclusive bound, so that a time on the last day such as
// 2958465.75 still fits.
constexpr double kLastDay = 2958466.0;
constexpr double kCurrencyLimit = 922337203685477.5807;

// Because it never returns, callers can dereference an optional or a pointer right after the check
// that calls it.
[[noreturn]] void Refuse(int number, const FieldData& field, const std::string& why) {
  throw Failure(number, "Feld '" + field.name + "': " + why);
}

// Strips spaces and tabs only. A line break stays and makes the text fail as a number or date.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads independently of the locale and must use up the whole text: "1e3" is 1000, while "12,5"
// stops at the comma and counts as no number. The same goes for a number beyond the range of
// double.
std::optional<double> ParseNumber(const std::string& text) {
  const std::string plain = Trimmed(text);
  double number = 0;
  const char* end = plain.data() + plain.size();
  auto [stop, error] = std::from_chars(plain.data(), end, number);
  if (plain.empty() || error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// "YYYY-MM-DD" with an optional " HH:MM" or " HH:MM:SS".
std::optional<double> ParseDate(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  const std::string plain = Trimmed(text);
  // Each %n notes how far reading got, so used holds the end of the last complete form.
  // "2024-02-29 13:45" leaves 16, its full length, and passes; "2024-02-29 13" leaves 10 of 13 and
  // is refused, as is trailing text.
  const int read = std::sscanf(plain.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &year, &month, &day, &used, &hour,
                               &minute, &used, &second, &used);
  if (read < 3 || static_cast<size_t>(used) != plain.size()) return std::nullopt;
  // The month has to be checked before it serves as an index into kDays.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  // Days from 1899-12-30 by the civil calendar.
  const int y = month <= 2 ? year - 1 : year;
  // The count runs in blocks of 400 years, which have 146097 days each. Years start in March, so a
  // leap day falls at the end. Subtracting 399 first makes the division round down for negative
  // years, as January of year 0 gives -1.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Days since 1 March: April, month 1 in this count, gives (153 + 2) / 5 = 31.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Subtracting 719468 makes 1970-01-01 day 0, and adding 25569 moves the origin to 1899-12-30.
  // That date gives 4 * 146097 + 109511 - 719468 + 25569 = 0.
  const double days = era * 146097.0 + doe - 719468.0 + 25569.0;
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Knows English and German words in upper or lower case. Digits are not handled here; ToBoolean
// tries them as a number afterwards.
std::optional<bool> ParseBoolean(const std::string& text) {
  const std::string word = FoldCase(Trimmed(text));
  if (word == "true" || word == "wahr" || word == "yes" || word == "ja" || word == "on") return true;
  if (word == "false" || word == "falsch" || word == "no" || word == "nein" || word == "off") return false;
  return std::nullopt;
}

}  // namespace

// Types without a branch of their own, such as the extended date and an empty payload, also give
// nullopt.
std::optional<double> NumberOf(const Value& value) {
  return std::visit(
      [](const auto& x) -> std::optional<double> {
        using T = std::decay_t<decltype(x)>;
        // Has to come before the arithmetic branch, since bool is arithmetic too and True would
        // become 1 there.
        if constexpr (std::is_same_v<T, bool>) return x ? -1.0 : 0.0;
        else if constexpr (std::is_arithmetic_v<T>) return static_cast<double>(x);
        else if constexpr (std::is_same_v<T, jet::Currency>) return static_cast<double>(x.scaled) / 10000.0;
        else if constexpr (std::is_same_v<T, jet::DateTime>) return x.days;
        else if constexpr (std::is_same_v<T, jet::Decimal>) return ParseNumber(x.ToString());
        else if constexpr (std::is_same_v<T, std::string>) return ParseNumber(x);
        else return std::nullopt;
      },
      value.payload());
}

namespace {

double NumberOrRefuse(const FieldData& field, const Value& value) {
  std::optional<double> number = NumberOf(value);
  if (!number) Refuse(jet::kJetDataTypeConversion, field, "der Wert ist keine Zahl (Datentypkonvertierungsfehler).");
  return *number;
}

// Rounds first and checks the range afterwards, so 255.4 fits a Byte as 255 while 255.5 becomes
// 256 and is refused. In the default rounding mode halves go to the even neighbour: 2.5 gives 2
// and 3.5 gives 4.
template <typename Int>
Int WholeNumber(const FieldData& field, const Value& value, double low, double high) {
  const double rounded = std::nearbyint(NumberOrRefuse(field, value));
  // Written as a negated range so that NaN, which from_chars accepts as text, fails too. The check
  // must precede the cast, which is undefined for a double outside the integer's range.
  if (!(rounded >= low && rounded <= high)) {
    Refuse(jet::kJetNumericOverflow, field,
           "der Wert liegt außerhalb des Wertebereichs des Feldes (numerischer Überlauf).");
  }
  return static_cast<Int>(rounded);
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3". Whole numbers come out
// without a decimal point.
std::string FormatNumber(double number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", number);
  return buffer;
}

std::string TextOf(const FieldData& field, const Value& value) {
  // GUIDs, decimals and extended dates use their own ToString, because NumberOf has no number for
  // the first and last and a double would shorten a decimal. The types left for the final branch
  // all have a number, so its optional can be dereferenced.
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) return x;
        else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
        else if constexpr (std::is_same_v<T, jet::Guid> || std::is_same_v<T, jet::Decimal> ||
                           std::is_same_v<T, jet::DateTimeExtended>)
          return x.ToString();
        else if constexpr (std::is_same_v<T, jet::Bytes> || std::is_same_v<T, std::monostate>)
          Refuse(jet::kJetDataTypeConversion, field,
                 "Binärdaten können nicht als Text gespeichert werden (Datentypkonvertierungsfehler).");
        else return FormatNumber(*NumberOf(value));
      },
      value.payload());
}

// Counts as Jet does, in UTF-16 units: "ä" is one although it takes two bytes in UTF-8, and a
// character above U+FFFF is two.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (char32_t c : DecodeUtf8(text)) units += c > 0xFFFF ? 2 : 1;
  return units;
}

// The ban on empty text applies to memos as well, the length limit to text fields alone. A field
// without a size gets 255.
Value ToText(const FieldData& field, const Value& value, DaoType type) {
  std::string text = TextOf(field, value);
  if (text.empty() && !field.allow_zero_length) {
    Refuse(jet::kJetZeroLengthNotAllowed, field, "eine leere Zeichenfolge ist hier nicht erlaubt.");
  }
  const size_t limit = field.size > 0 ? static_cast<size_t>(field.size) : 255;
  if (type == DaoType::kText && Utf16Length(text) > limit) {
    Refuse(jet::kJetFieldTooSmall, field,
           "der Text hat " + std::to_string(Utf16Length(text)) + " Zeichen, das Feld fasst " +
               std::to_string(limit) + ".");
  }
  return Value(type, std::move(text));
}

// Only bytes are taken; text is not converted. The size limit binds Binary fields, not Long
// Binary.
Value ToBytes(const FieldData& field, const Value& value, DaoType type) {
  const auto* bytes = std::get_if<jet::Bytes>(&value.payload());
  if (bytes == nullptr)
    Refuse(jet::kJetDataTypeConversion, field, "der Wert ist keine Binärdaten (Datentypkonvertierungsfehler).");
  const size_t limit = field.size > 0 ? static_cast<size_t>(field.size) : 255;
  if (type == DaoType::kBinary && bytes->size() > limit) {
    Refuse(jet::kJetFieldTooSmall, field,
           std::to_string(bytes->size()) + " Bytes, das Feld fasst " + std::to_string(limit) + ".");
  }
  return Value(type, *bytes);
}

Value ToDate(const FieldData& field, const Value& value) {
  std::optional<double> days;
  // Text may be a written date or a plain day number: "45351" fails in ParseDate at the missing
  // hyphen and is then read as 2024-02-29.
  if (const auto* text = std::get_if<std::string>(&value.payload())) {
    days = ParseDate(*text);
    if (!days) days = ParseNumber(*text);
  } else {
    days = NumberOf(value);
  }
  if (!days) Refuse(jet::kJetDataTypeConversion, field, "der Wert ist kein Datum (Datentypkonvertierungsfehler).");
  // ParseDate accepts years below 100, so "0099-12-31" is a valid date up to this point and is
  // refused here as out of range.
  if (!(*days >= kFirstDay && *days < kLastDay)) {
    Refuse(jet::kJetNumericOverflow, field, "das Datum liegt außerhalb der Jahre 100 bis 9999.");
  }
  return Value(DaoType::kDate, jet::DateTime{*days});
}

// Text is tried as a word first, then as a number like other values. Anything but 0 is True, so
// "2" is True and "abc" is refused.
Value ToBoolean(const FieldData& field, const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.payload())) {
    if (std::optional<bool> word = ParseBoolean(*text)) return Value(DaoType::kBoolean, *word);
  }
  return Value(DaoType::kBoolean, NumberOrRefuse(field, value) != 0.0);
}

Value ToCurrency(const FieldData& field, const Value& value) {
  // A Currency is passed on unchanged, because a double cannot hold all of its up to 19 digits.
  if (const auto* currency = std::get_if<jet::Currency>(&value.payload())) return Value(DaoType::kCurrency, *currency);
  const double amount = NumberOrRefuse(field, value);
  if (!(std::fabs(amount) <= kCurrencyLimit)) {
    Refuse(jet::kJetNumericOverflow, field, "der Betrag liegt außerhalb des Wertebereichs für Währung.");
  }
  // Rounds to ten-thousandths: 12.34567 becomes 123457, that is 12.3457.
  return Value(DaoType::kCurrency, jet::Currency{static_cast<int64_t>(std::nearbyint(amount * 10000.0))});
}

Value ToSingle(const FieldData& field, const Value& value) {
  const double number = NumberOrRefuse(field, value);
  // Compared before the cast, as a double such as 1e39 has no float to go to.
  if (std::fabs(number) > FLT_MAX) Refuse(jet::kJetNumericOverflow, field, "der Wert ist für Single zu groß.");
  return Value(DaoType::kSingle, static_cast<float>(number));
}

// A Large Number takes a Large Number as it is and any other whole number
// of its range.
Value ToBigInt(const FieldData& field, const Value& value) {
  // Beyond 2^53 a double no longer holds each whole number, so an int64_t must not pass through
  // NumberOf.
  if (const auto* n = std::get_if<int64_t>(&value.payload())) return Value(DaoType::kBigInt, *n);
  const double number = NumberOrRefuse(field, value);
  // 2^63 is the first double past the range.
  if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
    Refuse(jet::kJetNumericOverflow, field, "der Wert liegt außerhalb des Wertebereichs für Große Zahl.");
  // A fraction is rounded, not refused: 2.5 becomes 2. Rounding cannot leave the range, since
  // doubles that close to 2^63 are whole already.
  return Value(DaoType::kBigInt, static_cast<int64_t>(std::nearbyint(number)));
}

// There is no conversion for these types; even text that spells a GUID is refused for a GUID
// field.
Value ToSameType(const FieldData& field, const Value& value, DaoType type) {
  if (value.type() != type) Refuse(jet::kJetDataTypeConversion, field, "der Wert hat nicht den Datentyp des Feldes.");
  return value;
}

}  // namespace

Value ConvertForField(const FieldData& field, const Value& value) {
  const auto type = static_cast<DaoType>(field.type);
  // Null passes for any type before a converter runs, so whether the field requires a value is not
  // checked here.
  if (value.IsNull()) return Value::Null(type);
  switch (type) {
    case DaoType::kText:
    case DaoType::kMemo: return ToText(field, value, type);
    case DaoType::kBinary:
    case DaoType::kLongBinary: return ToBytes(field, value, type);
    case DaoType::kBoolean: return ToBoolean(field, value);
    case DaoType::kByte: return Value(type, WholeNumber<uint8_t>(field, value, 0, 255));
    case DaoType::kInteger: return Value(type, WholeNumber<int16_t>(field, value, -32768, 32767));
    case DaoType::kLong: return Value(type, WholeNumber<int32_t>(field, value, -2147483648.0, 2147483647.0));
    case DaoType::kCurrency: return ToCurrency(field, value);
    case DaoType::kSingle: return ToSingle(field, value);
    case DaoType::kDouble: return Value(type, NumberOrRefuse(field, value));
    case DaoType::kDate: return ToDate(field, value);
    case DaoType::kBigInt: return ToBigInt(field, value);
    case DaoType::kGuid:
    case DaoType::kDecimal:
    case DaoType::kDateTimeExtended: return ToSameType(field, value, type);
  }
  // Reached when the field's type number matches none of the cases.
  Refuse(jet::kJetDataTypeConversion, field, "unbekannter Datentyp " + std::to_string(field.type) + ".");
}

Value DefaultValueOf(const FieldData& field) {
  const auto type = static_cast<DaoType>(field.type);
  std::string expression = Trimmed(field.default_value);
  // The length check keeps a lone quote from being taken for both the opening and the closing one.
  // Quoted text skips the literal test below, so "Date()" in quotes is plain text.
  if (expression.size() >= 2 && (expression.front() == '"' || expression.front() == '\'') &&
      expression.back() == expression.front()) {
    expression = expression.substr(1, expression.size() - 2);
  } else if (!ParseNumber(expression) && !ParseBoolean(expression)) {
    return Value::Null(type);
  }
  Value converted = Value::Null(type);
  // A literal that does not fit gives Null instead of an error: Yes passes the literal test but is
  // no number for a Long field, and an empty quoted text fails where zero length is not allowed.
  if (Suppressed([&] { converted = ConvertForField(field, Value(DaoType::kText, expression)); })) return Value::Null(type);
  return converted;
}

}  // namespace tabfix::dao
