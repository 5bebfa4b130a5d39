// The one SQL statement the engine reads: SELECT * FROM [name] (or a bare
// name), optionally ended by ";". Anything else is refused with a syntax
// error: 3129 for a statement that is no SELECT, 3075 for a field list other
// than *, 3131 for a bad FROM clause or anything after the table name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabfix::dao {

// Nullopt when `source` is not SQL at all (then it names a table); the table
// name when it is the supported SELECT; throws Failure otherwise.
std::optional<std::string> TableOfSelect(std::string_view source);

}  // namespace tabfix::dao
