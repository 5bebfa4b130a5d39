/*
 * Parses the few supported statements from left to right with one SqlScanner, which the helpers
 * share by reference, so each continues where the last one stopped. A required part that is
 * missing ends the parse through Refuse, which throws with the whole statement quoted. ExpectEnd
 * comes last in both branches, so no statement is returned while text remains.
 */
#include "dbengine/model/change_statement.h"

#include <cstdlib>

#include "common/failure.h"
#include "dbengine/model/sql_scanner.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {
namespace {

[[noreturn]] void Refuse(int number, const std::string& why, std::string_view sql) {
  throw Failure(number, why + " in der Anweisung '" + std::string(sql) +
                            "' (unterstützt werden DELETE * FROM [Tabelle], DELETE FROM Tabelle WHERE Feld=Zahl "
                            "und DROP TABLE [Tabelle]).");
}

void ExpectEnd(SqlScanner& s, std::string_view sql) {
  s.SkipBlanks();
  // The result is ignored because the semicolon is optional.
  s.Char(';');
  s.SkipBlanks();
  if (!s.AtEnd()) Refuse(jet::kJetSyntaxInFrom, "Unerwarteter Text", sql);
}

// The caller picks the error number, as a missing name counts differently in DELETE and DROP.
std::string TableName(SqlScanner& s, std::string_view sql, int error) {
  s.SkipBlanks();
  std::optional<std::string> name = s.Name();
  if (!name) Refuse(error, "Tabellenname fehlt oder ist ungültig", sql);
  return *name;
}

void ParseCondition(SqlScanner& s, ChangeStatement& statement, std::string_view sql) {
  s.SkipBlanks();
  statement.field = s.Name();
  s.SkipBlanks();
  // The field is tested first, so '=' is looked for only after a valid name.
  if (!statement.field || !s.Char('=')) Refuse(jet::kJetSyntaxInExpression, "Syntaxfehler in der Bedingung", sql);
  s.SkipBlanks();
  std::optional<std::string> number = s.Number();
  if (!number) Refuse(jet::kJetSyntaxInExpression, "Die Bedingung vergleicht nicht mit einer Zahl", sql);
  statement.number = std::strtod(number->c_str(), nullptr);
}

ChangeStatement ParseDelete(SqlScanner& s, std::string_view sql) {
  ChangeStatement statement;
  s.SkipBlanks();
  s.Char('*');
  s.SkipBlanks();
  if (!s.Keyword("FROM")) Refuse(jet::kJetSyntaxInFrom, "FROM fehlt", sql);
  statement.table = TableName(s, sql, jet::kJetSyntaxInFrom);
  s.SkipBlanks();
  // Without WHERE, `field` stays empty. Callers must test that and not `number`, which is 0 both
  // by default and for "WHERE f=0". A second condition such as "AND g=2" is left over and refused
  // by ExpectEnd.
  if (s.Keyword("WHERE")) ParseCondition(s, statement, sql);
  ExpectEnd(s, sql);
  return statement;
}

}  // namespace

ChangeStatement ParseChangeStatement(std::string_view sql) {
  SqlScanner s(sql);
  s.SkipBlanks();
  if (s.Keyword("DELETE")) return ParseDelete(s, sql);
  // Relies on the failed DELETE test leaving the scanner in place.
  if (!s.Keyword("DROP")) Refuse(jet::kJetInvalidSql, "Ungültige SQL-Anweisung", sql);
  s.SkipBlanks();
  if (!s.Keyword("TABLE")) Refuse(jet::kJetInvalidSql, "Ungültige SQL-Anweisung", sql);
  ChangeStatement statement;
  statement.kind = ChangeStatement::Kind::kDropTable;
  statement.table = TableName(s, sql, jet::kJetInvalidSql);
  ExpectEnd(s, sql);
  return statement;
}

}  // namespace tabfix::dao
