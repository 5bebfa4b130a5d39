/*
 * Writes and recognises the row count line. ParseRowCountLine reverses RowCountLine by cutting off
 * the fixed start and end, then splitting the rest into table and number.
 */
#include "common/row_count_line.h"

namespace tabfix {
namespace {

constexpr char kStart[] = "verarbeite Tabelle ";
constexpr char kEnd[] = " Datensätze gelesen";

}  // namespace

std::string GroupedNumber(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t k = 0; k < digits.size(); ++k) {
    // For "48213" the dot comes at k = 2, with three digits left. The '-' check keeps -213 from
    // becoming "-.213".
    if (k > 0 && digits[k - 1] != '-' && (digits.size() - k) % 3 == 0) out += '.';
    out += digits[k];
  }
  return out;
}

std::optional<int64_t> ParseGroupedNumber(std::string_view text) {
  // With a dot before every three digits, a length divisible by 4 would begin with a dot, as
  // ".213" does.
  if (text.empty() || text.size() % 4 == 0) return std::nullopt;
  int64_t n = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    const bool dotHere = k > 0 && (text.size() - k) % 4 == 0;
    if (dotHere) {
      if (c != '.') return std::nullopt;
      continue;
    }
    // Checked before multiplying, so n * 10 + 9 still fits.
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string RowCountLine(const std::string& table, int64_t done) {
  return kStart + table + ": " + GroupedNumber(done) + kEnd;
}

bool IsRowCountLine(const std::string& line) {
  return line.starts_with(kStart) && line.ends_with(kEnd) && line.find(": ") != std::string::npos;
}

std::optional<RowCount> ParseRowCountLine(const std::string& line) {
  // Each sizeof counts a terminating zero, hence the 2; a shorter line would make the length below
  // wrap around.
  if (!IsRowCountLine(line) || line.size() < sizeof kStart + sizeof kEnd - 2) return std::nullopt;
  const std::string middle = line.substr(sizeof kStart - 1, line.size() - (sizeof kStart - 1) - (sizeof kEnd - 1));
  // The table's name may hold ": " itself; the number follows the last.
  const size_t colon = middle.rfind(": ");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::optional<int64_t> done = ParseGroupedNumber(std::string_view(middle).substr(colon + 2));
  if (!done) return std::nullopt;
  return RowCount{middle.substr(0, colon), *done};
}

}  // namespace tabfix
