// Builds, in one database, a table with the name, fields and indexes of a
// table of another database: the definition only, no rows, no relations.
#pragma once

#include <string>

#include "dbengine/model/database.h"

namespace tabfix {

// True when the new table was appended. Any failure gives false, and the
// target is then unchanged: it is written only by the final append.
bool CopyTableDef(dao::Database& source, dao::Database& target, const std::string& tableName);

}  // namespace tabfix
