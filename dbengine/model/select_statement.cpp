#include "dbengine/model/select_statement.h"

#include <cctype>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/errors.h"

namespace tabfix::dao {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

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
  // [name] or a bare name up to a blank or ";".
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
           text_[at_] != ',' && text_[at_] != '[' && text_[at_] != ']') {
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

[[noreturn]] void Refuse(int number, const std::string& why, std::string_view source) {
  throw Failure(number, why + " in der Anweisung '" + std::string(source) +
                            "' (unterstützt wird nur SELECT * FROM [Tabelle]).");
}

bool IsStatement(Scanner scanner) {
  scanner.SkipBlanks();
  for (std::string_view word : {"INSERT", "UPDATE", "DELETE", "TRANSFORM", "PARAMETERS", "CREATE", "DROP",
                                "ALTER", "SELECT"}) {
    if (scanner.Keyword(word)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> TableOfSelect(std::string_view source) {
  Scanner s(source);
  if (!IsStatement(s)) return std::nullopt;
  s.SkipBlanks();
  if (!s.Keyword("SELECT")) Refuse(kErrInvalidSql, "Ungültige SQL-Anweisung", source);
  s.SkipBlanks();
  if (!s.Char('*')) Refuse(kErrSyntaxInExpression, "Syntaxfehler in der Feldliste", source);
  s.SkipBlanks();
  if (s.Char(',')) Refuse(kErrSyntaxInExpression, "Syntaxfehler in der Feldliste", source);
  if (!s.Keyword("FROM")) Refuse(kErrSyntaxInFrom, "Syntaxfehler in der FROM-Klausel", source);
  s.SkipBlanks();
  std::optional<std::string> table = s.Name();
  if (!table) Refuse(kErrSyntaxInFrom, "Syntaxfehler in der FROM-Klausel", source);
  s.SkipBlanks();
  s.Char(';');
  s.SkipBlanks();
  if (!s.AtEnd()) Refuse(kErrSyntaxInFrom, "Unerwarteter Text nach dem Tabellennamen", source);
  return table;
}

}  // namespace tabfix::dao
