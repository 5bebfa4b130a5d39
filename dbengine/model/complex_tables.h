// The hidden tables that hold the values of an ACE file's complex columns
// (attachments, multi-value fields, version histories), found through
// MSysComplexColumns.
#pragma once

#include <string>

#include "dbengine/model/database.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

// A hidden table of the values of a complex column: a system object named
// f_... An ACE target makes its own with the column; a Jet 4 one gets the
// source's as a table of its own.
bool IsComplexValueTable(const TableDef& table);

// The flat table that holds the values of the complex column `column` of
// `table` (MSysComplexColumns); empty when the source cannot say.
std::string FlatTableOf(Database& source, const std::string& table, const std::string& column);

}  // namespace tabfix::dao
