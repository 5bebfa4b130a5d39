// The statements Database.Execute runs: "DELETE * FROM [t]" (also without
// the "*"), "DELETE FROM t WHERE f=number" (names bare or in brackets) and
// "DROP TABLE [t]", optionally ended by ";". Anything else is refused with a
// syntax error; a name in brackets ends at the first "]", so a name holding
// "]" never reaches the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabfix::dao {

struct ChangeStatement {
  enum class Kind { kDelete, kDropTable };
  Kind kind = Kind::kDelete;
  std::string table;
  // DELETE ... WHERE field = number
  std::optional<std::string> field;
  double number = 0;
};

// Throws Failure 3129 for a statement of another kind, 3131 for a bad FROM
// clause, 3075 for a condition other than field = number.
ChangeStatement ParseChangeStatement(std::string_view sql);

}  // namespace tabfix::dao
