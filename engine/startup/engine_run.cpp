#include "engine/startup/engine_run.h"

#include "common/failure.h"
#include "engine/startup/command_line.h"

namespace tabfix {

std::string RuntimeErrorLine(const Failure& failure) {
  return "Laufzeitfehler " + std::to_string(failure.Number()) + ": " + failure.Text();
}

int RunEngine(EngineUi& ui, const std::string& arguments) {
  try {
    std::optional<EngineCommand> command = ParseEngineCommandLine(arguments);
    if (!command) return kExitNormal;
    // The repair run is made here once it exists; until then the engine
    // ends after reading its command line.
    return kExitNormal;
  } catch (const Failure& failure) {
    ui.ReportRuntimeError(RuntimeErrorLine(failure));
    return kExitRuntimeError;
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace tabfix
