/*
 * Turns a ProgressRecord into one line of tab-separated fields and back. Escaping the two text
 * fields is what makes the format splittable: once encoded, a raw tab can only be a separator and
 * a raw LF only the end. Decoding splits first and unescapes afterwards, and gives no record at
 * all if one field is bad.
 */
#include "common/progress_record.h"

#include <charconv>
#include <vector>

namespace tabfix {
namespace {

constexpr size_t kFields = 5;

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      out += text[k];
      continue;
    }
    // A backslash needs a letter after it; a text that ends in one is refused, as is an unknown
    // letter.
    if (++k == text.size()) return std::nullopt;
    switch (text[k]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// from_chars skips no blanks and stops at the first foreign character, so the end check refuses
// "12x". Empty and out-of-range texts fail through ec.
template <typename N>
std::optional<N> Number(std::string_view text) {
  N n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::string EncodeProgressRecord(const ProgressRecord& record) {
  return Escape(record.step) + "\t" + Escape(record.table) + "\t" + std::to_string(record.tablesDone) + "\t" +
         std::to_string(record.tablesTotal) + "\t" + std::to_string(record.rowsExpected) + "\n";
}

std::optional<ProgressRecord> DecodeProgressRecord(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  bytes.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = bytes.find('\t', start);
    fields.push_back(bytes.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != kFields) return std::nullopt;
  auto step = Unescape(fields[0]);
  auto table = Unescape(fields[1]);
  auto done = Number<int>(fields[2]);
  auto total = Number<int>(fields[3]);
  auto rows = Number<int64_t>(fields[4]);
  // -1 is a valid row count, meaning none is known; the table counts start at 0.
  if (!step || !table || !done || !total || !rows || *done < 0 || *total < 0 || *rows < -1) return std::nullopt;
  return ProgressRecord{*step, *table, *done, *total, *rows};
}

}  // namespace tabfix
