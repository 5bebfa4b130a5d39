// The words of the few SQL statements the engine reads: keywords, single
// characters and table or field names.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace tabfix::dao {

class SqlScanner {
 public:
  explicit SqlScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // A keyword not followed by a letter, digit or "_"; consumed when it matches.
  bool Keyword(std::string_view word) {
    if (!StartsWithIgnoreCase(text_.substr(at_), word)) return false;
    const size_t after = at_ + word.size();
    if (after < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[after])) || text_[after] == '_')) {
      return false;
    }
    at_ = after;
    return true;
  }
  bool Char(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // [name] or a bare name up to a blank, ";", ",", "=" or a bracket.
  std::optional<std::string> Name() {
    if (Char('[')) {
      const size_t close = text_.find(']', at_);
      if (close == std::string_view::npos || close == at_) return std::nullopt;
      std::string name(text_.substr(at_, close - at_));
      at_ = close + 1;
      return name;
    }
    const size_t start = at_;
    while (!AtEnd() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != ';' &&
           text_[at_] != ',' && text_[at_] != '[' && text_[at_] != ']' && text_[at_] != '=') {
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  // A decimal number with optional sign and fraction, as the text it is.
  std::optional<std::string> Number() {
    const size_t start = at_;
    if (!AtEnd() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
    const size_t digits = at_;
    while (!AtEnd() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    const std::string_view number = text_.substr(digits, at_ - digits);
    if (number.empty() || number == "." || number.find('.') != number.rfind('.')) {
      at_ = start;
      return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace tabfix::dao
