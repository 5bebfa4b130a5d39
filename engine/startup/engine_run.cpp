/*
 * Parses the command line, runs the repair and turns a Failure or ProgramEnd thrown on the way
 * into an exit status.
 */
#include "engine/startup/engine_run.h"

#include "common/failure.h"
#include "common/files.h"
#include "engine/run/run_repair.h"
#include "engine/run/state/journal_files.h"
#include "engine/startup/command_line.h"

namespace tabfix {

int RunEngine(EngineUi& ui, const std::string& arguments) {
  try {
    std::optional<EngineCommand> command = ParseEngineCommandLine(arguments);
    // Without a source path the run ends as normal and reports nothing.
    if (!command) return kExitNormal;
    RunState run(ui, ProgramFolder(), command->targetPath);
    RunRepair(run, command->sourcePath, command->targetPath, command->dataImportOnly);
    return kExitNormal;
  } catch (const Failure& failure) {
    ui.ReportRuntimeError(RuntimeErrorLine(failure));
    // A full or failing disk stays so for the next run.
    return IsWriteFailure(failure) ? kExitGaveUp : kExitRuntimeError;
  } catch (const ProgramEnd& end) {
    // An empty message ends the run silently, with the status alone.
    if (!end.message.empty()) ui.ReportRuntimeError(end.message);
    return end.status;
  }
}

}  // namespace tabfix
