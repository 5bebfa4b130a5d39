#include "dbengine/model/row_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tabfix::dao {
namespace {

// Stays one line: CR, LF, TAB and the backslash are written \r \n \t \\,
// every other control character \xHH; nothing else is changed.
std::string EscapedText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char code[5];
          std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "'";
}

std::string HexBytes(const jet::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

template <typename Number>
std::string Shortest(Number number) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

std::string CurrencyText(int64_t scaled) {
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = (scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000);
  const uint64_t fraction = magnitude % 10000;
  if (fraction == 0) return text;
  char digits[8];
  std::snprintf(digits, sizeof digits, ".%04u", static_cast<unsigned>(fraction));
  std::string tail = digits;
  while (tail.back() == '0') tail.pop_back();
  return text + tail;
}

// Jet's day numbers count from 1899-12-30; before it the time of day still
// counts forward (-1.25 is 1899-12-29 06:00). Rounded to the second. A
// number outside the years 100 to 9999 is shown as the number.
std::string DateText(double days) {
  if (!(days > -657435.0 && days < 2958466.0)) return Shortest(days);
  double day = std::trunc(days);
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(days - day) * 86400.0));
  if (seconds == 86400) {
    seconds = 0;
    day += 1;
  }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const int64_t z = static_cast<int64_t>(day) - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

std::string ValueText(const jet::Value& value) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "Null";
        else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
        else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                           std::is_same_v<T, int64_t>)
          return std::to_string(x);
        else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) return Shortest(x);
        else if constexpr (std::is_same_v<T, jet::Currency>) return CurrencyText(x.scaled);
        else if constexpr (std::is_same_v<T, jet::DateTime>) return DateText(x.days);
        else if constexpr (std::is_same_v<T, jet::Bytes>) return HexBytes(x);
        else if constexpr (std::is_same_v<T, std::string>) return EscapedText(x);
        else return x.ToString();  // Guid, Decimal, DateTimeExtended
      },
      value.payload());
}

std::string RowText(const std::vector<jet::Value>& values, const std::vector<std::string>& names) {
  const bool named = names.size() == values.size();
  std::string text;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text += "; ";
    if (named) text += names[k] + "=";
    text += ValueText(values[k]);
  }
  return text;
}

}  // namespace tabfix::dao
