// Carries what the source holds besides its tables and relations (queries,
// linked tables, forms, reports, macros, modules) into a target the fresh
// way made, after its definitions and relations: the salvage way's
// compaction carried them already, and a data-only run leaves the target's
// own objects alone.
#pragma once

#include "engine/run/state/run_state.h"

namespace tabfix {

// Does nothing unless this normal run opened the target (SavedRelations
// exists) for a source that does not take the salvage way: then this run or
// an earlier one of the repair made it the fresh way; or an earlier run of
// the repair began carrying and died, in which case any run takes it up (a
// second such death gives the objects up). Once a carry has ended, later
// runs carry nothing. An object the target has already keeps its row, so a
// resumed carry carries nothing twice. Each
// object not carried is named once per repair in ERROR.TXT ("Objekt: <name>
// - ...") and in the run record. A full or failing disk (3026, 3043) ends the
// run; any other failure of the whole step is named like an object.
// A carry ended in a journal write or by the user's stop is no death.
void CarryObjects(RunState& run);

}  // namespace tabfix
