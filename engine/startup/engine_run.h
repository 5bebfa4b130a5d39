// The engine's one run, window or not: split the command line and repair.
#pragma once

#include <string>

#include "common/failure.h"
#include "engine/run/state/engine_ui.h"
#include "engine/run/state/program_end.h"

namespace tabfix {

// Reads the argument string and makes the run; returns the exit status.
// A failure nothing caught is reported through the user interface and as
// the last line on stderr: "Laufzeitfehler N: text".
int RunEngine(EngineUi& ui, const std::string& arguments);

}  // namespace tabfix
