// The recovery report: what a repair took over and what it did not, made
// from the run record at the completion. Its first line is the end message,
// its second says whether anything readable is missing.
#pragma once

#include <string>

#include "engine/run/state/run_state.h"

namespace tabfix {

// A table of the source that the target lacks (its definition was given up,
// or a data-only run's target has no such table) is named in ERROR.TXT and
// the run record, unless the record names it already.
void NoteTablesTheTargetLacks(RunState& run);

// The end message: "Datenbankpflege beendet: 12 Tabellen, 48.213 von 48.220
// Datensätzen übernommen; 7 Datensätze nicht übernommen, siehe ERROR.TXT".
std::string EndMessage(const RunRecord& record);
bool Complete(const RunRecord& record);

// Writes the report beside the target (BERICHT.TXT).
void WriteRecoveryReport(const RunState& run);

}  // namespace tabfix
