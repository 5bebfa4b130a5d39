// Fills one target table with the rows of the same-named source table, row
// by row and field by field: a row the engine cannot read or store costs only
// that row, which is listed in the error journal and in the run record.
//
// Resuming a copy that killed the engine, it keeps the rows already committed
// to the target: they are the first rows of the source that were stored, so
// the copy goes on after the source row that gave the last of them, skipping
// the rows the run record says are lost for good.
#pragma once

#include <string>

#include "engine/run/state/run_state.h"

namespace tabfix {

// Failures that say the target cannot be written (a full disk) end the copy
// and pass to the caller: every later row would fail alike.
void CopyTableData(RunState& run, const std::string& tableName, bool resume = false);

}  // namespace tabfix
