// The data pass: every table's rows, parents first, between the data
// journals; then the per-macro tables and the completion.
#pragma once

#include "engine/run/state/run_state.h"

namespace tabfix {

// A table whose row copy killed the engine is resumed after the rows it
// committed; a row at which it died twice is skipped, a table at whose start
// it died twice is given up, each with its line in ERROR.TXT.
void RunDataPass(RunState& run, bool dataImportOnly);

}  // namespace tabfix
