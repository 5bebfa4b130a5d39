/*
 * Pins down the three outcomes of TableOfSelect: the bare table name for a SELECT * from one
 * table, nullopt for text that is no SQL statement, and a Failure for other SQL. A caller can
 * therefore pass either a table name or a statement and tell the two apart.
 */
#include "dbengine/model/select_statement.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {
namespace {

TEST(SelectStatementTest, AcceptsSelectAllFromOneTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM [Kunden]", "Kunden"},
      {"select * from [Order Details];", "Order Details"},
      {"  SELECT*FROM Artikel  ", "Artikel"},
      {"SELECT * FROM [Umsätze] ; ", "Umsätze"},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(TableOfSelect(sql), table) << sql;
}

// "Selection" begins with the letters of SELECT, so comparing a prefix without looking for the end
// of the word would take it for a statement.
TEST(SelectStatementTest, TableNamesAreNoStatements) {
  EXPECT_EQ(TableOfSelect("Kunden"), std::nullopt);
  EXPECT_EQ(TableOfSelect("Selection"), std::nullopt);
  EXPECT_EQ(TableOfSelect("Order Details"), std::nullopt);
}

// The error number depends on where the statement goes wrong: a column list other than a lone *
// gives the expression error, trouble after the * the FROM error.
TEST(SelectStatementTest, RefusesOtherSqlWithSyntaxErrors) {
  const std::pair<const char*, int> cases[] = {
      {"DELETE FROM [Kunden]", jet::kJetInvalidSql},
      {"UPDATE Kunden SET A = 1", jet::kJetInvalidSql},
      {"SELECT Name FROM [Kunden]", jet::kJetSyntaxInExpression},
      {"SELECT *, Name FROM [Kunden]", jet::kJetSyntaxInExpression},
      {"SELECT * [Kunden]", jet::kJetSyntaxInFrom},
      {"SELECT * FROM", jet::kJetSyntaxInFrom},
      {"SELECT * FROM [Kunden", jet::kJetSyntaxInFrom},
      {"SELECT * FROM []", jet::kJetSyntaxInFrom},
      {"SELECT * FROM [Kunden] WHERE A = 1", jet::kJetSyntaxInFrom},
      {"SELECT * FROM [Kunden], [Artikel]", jet::kJetSyntaxInFrom},
  };
  for (const auto& [sql, number] : cases) {
    try {
      TableOfSelect(sql);
      ADD_FAILURE() << "accepted: " << sql;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), number) << sql;
      // The message has to quote the whole refused statement.
      EXPECT_NE(failure.Text().find(sql), std::string::npos) << failure.Text();
    }
  }
}

}  // namespace
}  // namespace tabfix::dao
