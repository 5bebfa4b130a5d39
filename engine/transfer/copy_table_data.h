// Fills one target table with the rows of the same-named source table, row
// by row and field by field: a row the engine cannot read or store costs only
// that row, which is listed in the error journal.
#pragma once

#include <string>

#include "engine/run/state/run_state.h"

namespace tabfix {

void CopyTableData(RunState& run, const std::string& tableName);

}  // namespace tabfix
