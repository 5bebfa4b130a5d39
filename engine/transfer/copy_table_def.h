// Builds, in one database, a table with the name, fields and indexes of a
// table of another database: the definition only, no rows, no relations.
// An ACE target gets the source's attachment, multi-value and version
// history fields as such, with the index each comes with (a version history
// that of the same memo). A Jet target gets a complex field as its value id.
#pragma once

#include <optional>
#include <string>

#include "common/failure.h"

#include "dbengine/model/database.h"

namespace tabfix {

// True when the new table was appended. Any failure gives false, and the
// target is then unchanged: it is written only by the final append. The
// failure is handed to `why` when the caller asks for it.
bool CopyTableDef(dao::Database& source, dao::Database& target, const std::string& tableName,
                  std::optional<Failure>* why = nullptr);

// The same without the indexes: for a table whose indexes are damaged, so
// that its rows are not lost with them.
bool CopyTableFields(dao::Database& source, dao::Database& target, const std::string& tableName,
                     std::optional<Failure>* why);

}  // namespace tabfix
