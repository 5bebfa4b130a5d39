#include "dbengine/model/select_statement.h"

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/sql_scanner.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {
namespace {

[[noreturn]] void Refuse(int number, const std::string& why, std::string_view source) {
  throw Failure(number, why + " in der Anweisung '" + std::string(source) +
                            "' (unterstützt wird nur SELECT * FROM [Tabelle]).");
}

// Takes the scanner by value, so the caller's own position does not move and SELECT can be read
// again there.
bool IsStatement(SqlScanner scanner) {
  scanner.SkipBlanks();
  for (std::string_view word : {"INSERT", "UPDATE", "DELETE", "TRANSFORM", "PARAMETERS", "CREATE", "DROP",
                                "ALTER", "SELECT"}) {
    if (scanner.Keyword(word)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> TableOfSelect(std::string_view source) {
  SqlScanner s(source);
  if (!IsStatement(s)) return std::nullopt;
  s.SkipBlanks();
  if (!s.Keyword("SELECT")) Refuse(jet::kJetInvalidSql, "Ungültige SQL-Anweisung", source);
  s.SkipBlanks();
  if (!s.Char('*')) Refuse(jet::kJetSyntaxInExpression, "Syntaxfehler in der Feldliste", source);
  s.SkipBlanks();
  if (s.Char(',')) Refuse(jet::kJetSyntaxInExpression, "Syntaxfehler in der Feldliste", source);
  if (!s.Keyword("FROM")) Refuse(jet::kJetSyntaxInFrom, "Syntaxfehler in der FROM-Klausel", source);
  s.SkipBlanks();
  std::optional<std::string> table = s.Name();
  if (!table) Refuse(jet::kJetSyntaxInFrom, "Syntaxfehler in der FROM-Klausel", source);
  s.SkipBlanks();
  s.Char(';');
  s.SkipBlanks();
  if (!s.AtEnd()) Refuse(jet::kJetSyntaxInFrom, "Unerwarteter Text nach dem Tabellennamen", source);
  return table;
}

}  // namespace tabfix::dao
