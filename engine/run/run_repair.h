// One engine run: open (or make) the target and open the source, give the
// target every table definition it lacks, re-create the relations, copy the
// rows parents first, and leave the done marker. The journals let a run that
// died be followed by one that resumes.
#pragma once

#include <string>

#include "engine/run/state/run_state.h"

namespace tabfix {

// The database password of the source, which the target gets too: from
// TABFIXER_PASSWORD, never logged.
void RunRepair(RunState& run, const std::string& sourcePath, const std::string& targetPath, bool dataImportOnly);

}  // namespace tabfix
