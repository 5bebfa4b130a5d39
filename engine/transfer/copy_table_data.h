// Fills one target table with the rows of the same-named source table, row
// by row and field by field: a row the engine cannot read or store costs only
// that row, which is listed in the error journal and in the run record.
//
// A row that an enforced relation of the table to itself refuses because its
// parent row is not stored yet waits: once every other row is in, the
// waiting rows are read again and stored, each after its parent; those whose
// parent never comes are refused then.
//
// A complex field of the target (an attachment or multi-value field of an ACE
// table) gets the row's complex value with its child rows: the files with
// their names, or the values. A row and its child rows are stored and
// committed together. A child row that cannot be read costs only itself:
// the row is named as taken over in part, with what is missing.
//
// Resuming a copy that killed the engine, it keeps the rows already committed
// to the target: they are the first rows of the source that were stored, so
// the copy goes on after the source row that gave the last of them, skipping
// the rows the run record says are lost for good or waiting. A copy that died
// at its waiting rows keeps those the record says it stored and the target
// holds, and stores the others.
#pragma once

#include <string>

#include "engine/run/state/run_state.h"

namespace tabfix {

// Failures that say the target cannot be written (a full disk) end the copy
// and pass to the caller: every later row would fail alike.
void CopyTableData(RunState& run, const std::string& tableName, bool resume = false);

}  // namespace tabfix
