// Ending the engine process from deep inside a run.
#pragma once

#include <string>

#include "common/failure.h"
#include "common/repair_files.h"

namespace tabfix {

// Exit statuses of the engine process (common/repair_files.h).
enum ExitStatus : int {
  kExitNormal = files::kEngineCompleted,
  kExitRuntimeError = files::kEngineRuntimeError,
  kExitGaveUp = files::kEngineGaveUp,
  kExitStop = files::kEngineStop,
  kExitEnd = files::kEngineEnd,
  kExitWrongPassword = files::kEngineWrongPassword,
};

// Thrown by a step that ends the program at once with one of the statuses
// above; only the engine's entry catches it. `message`, when not empty, is
// the last line the engine prints: why it ended.
struct ProgramEnd {
  ExitStatus status;
  std::string message;
};

// "Laufzeitfehler N: text", the line that reports a failure nothing caught.
inline std::string RuntimeErrorLine(const Failure& failure) {
  return "Laufzeitfehler " + std::to_string(failure.Number()) + ": " + failure.Text();
}

}  // namespace tabfix
