// A repair the user stopped: the front end notes its inputs beside the
// target, and a start with the same inputs goes on from the journals the
// stopped engine left instead of beginning anew. The note is a journal: the
// completion and the clean-up before another repair remove it.
//
// The note (REPAANGEHALTEN.TXT), UTF-8: the source path, the target path and
// "TRUE" or "FALSE" for a data-only repair, each on a line of its own.
#pragma once

#include "frontend/start_operation.h"

namespace tabfix {

inline constexpr char kStoppedMessage[] =
    "Die Reparatur wurde abgebrochen. Die Zieldatenbank und die Protokolle der Reparatur bleiben im Zielordner: ein "
    "neuer Start mit derselben Quelle und demselben Ziel setzt sie fort.";

// A failure to write the note leaves the next start a new repair.
void NoteStoppedRepair(const StartInputs& inputs);
// True when the target exists and the note beside it names the same source,
// target and flag.
bool ResumesStoppedRepair(const StartInputs& inputs);

}  // namespace tabfix
