// Makes the target database of a run: a new empty one, or, for a source
// whose path contains "ZOVEDID", a salvaged copy of the whole source file.
// A new one is a Jet 4 file for a Jet 3 or Jet 4 source and an ACE file of
// the source's version for an ACE source, unless that has a complex column
// or is encrypted (then Jet 4, with the source's password); a salvaged copy
// is a Jet 4 file.
#pragma once

#include <string>

#include "dbengine/model/database.h"
#include "engine/run/state/run_state.h"

namespace tabfix {

// The salvage way works on a copy of the source in the program folder:
//   1. copy the source to TEMP.MDB and leave the salvage marker;
//   2. let the engine repair the copy (a failure is ignored);
//   3. drop every relation and every table not beginning with "MSys";
//   4. compact the copy into the target, delete the copy, open the target.
// A salvage marker found at the start means an earlier run died in the
// salvage: the user is told to run a data-only import, the done marker is
// left, and the engine ends.
dao::Database SalvageDatabase(RunState& run, const std::string& sourcePath, const std::string& targetPath);

// True for a source whose path contains "ZOVEDID", letter case ignored.
bool TakesSalvageWay(const std::string& sourcePath);

// Removes every relation; SavedRelations then holds them in their order.
void DropRelations(RunState& run, dao::Database& database);

}  // namespace tabfix
