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
    if (k > 0 && digits[k - 1] != '-' && (digits.size() - k) % 3 == 0) out += '.';
    out += digits[k];
  }
  return out;
}

std::string RowCountLine(const std::string& table, int64_t done) {
  return kStart + table + ": " + GroupedNumber(done) + kEnd;
}

bool IsRowCountLine(const std::string& line) {
  return line.starts_with(kStart) && line.ends_with(kEnd) && line.find(": ") != std::string::npos;
}

}  // namespace tabfix
