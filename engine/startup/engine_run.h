// The engine's one run, window or not: split the command line and repair.
#pragma once

#include <string>

#include "common/failure.h"
#include "engine/startup/engine_ui.h"

namespace tabfix {

// Exit statuses of the engine process.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitRuntimeError = 1,
  kExitStop = 3,  // the run stopped on a load order it cannot follow
  kExitEnd = 4,   // the run ended the program at once
};

// Thrown by a step that ends the program at once with one of the statuses
// above; only the engine's entry catches it.
struct ProgramEnd {
  ExitStatus status;
};

// "Laufzeitfehler N: text", the line that reports a failure nothing caught.
std::string RuntimeErrorLine(const Failure& failure);

// Reads the argument string and makes the run; returns the exit status.
// A failure nothing caught is reported through the user interface and as
// the last line on stderr: "Laufzeitfehler N: text".
int RunEngine(EngineUi& ui, const std::string& arguments);

}  // namespace tabfix
