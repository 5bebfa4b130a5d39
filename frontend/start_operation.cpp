/*
 * Takes a repair from its inputs to a final message and a result. Checks run first and may refuse;
 * then old markers are deleted, the window is hidden and the engine is launched in a loop. Both
 * sides communicate through files: REPAOK.TXT ends the loop, logTE.TXT makes a restart data-only,
 * and changed journals or a changed heartbeat count as progress. Old markers must go before the
 * first launch, or they would be taken for the new run's.
 */
#include "frontend/start_operation.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/failure.h"
#include "common/files.h"
#include "dbengine/pages/database_file.h"
#include "frontend/engine_process.h"

namespace tabfix {
namespace {

constexpr int kRunsWithoutProgress = 3;

// The journals of the target folder and the heartbeat: a run that changes
// none of them made no progress.
using Footprint = std::map<std::string, std::pair<long long, long long>>;

// Maps each journal name to its size and modification time in nanoseconds, so a rewrite that keeps
// the size still counts as a change. An empty folder name means the current directory. A folder
// that can't be read adds no entries instead of throwing.
Footprint TakeFootprint(const std::string& targetFolder, const std::string& heartbeatPath) {
  Footprint footprint;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(targetFolder.empty() ? "." : targetFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsJournalFileName(name)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0)
      footprint[name] = {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  struct stat st {};
  // The control character keeps this key apart from ordinary file names. Only the size counts, and
  // a missing heartbeat equals an empty one.
  footprint["\x01heartbeat"] = {::stat(heartbeatPath.c_str(), &st) == 0 ? st.st_size : 0, 0};
  return footprint;
}

void DeleteIgnoringFailure(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void DeleteDoneMarkerAndJournals(const std::string& targetFolder) {
  DeleteIgnoringFailure(targetFolder + "REPAOK.TXT");
  DeleteJournals(targetFolder);
}

// Asks until the source opens with the password, or the user gives none.
// False when the user gave up.
bool SettlePassword(const std::string& sourcePath, FrontendUi& ui, FrontendSettings& settings) {
  for (;;) {
    // Only a wrong password leads to a question. With any other failure, such as a source that is
    // no database, the function returns true and leaves the error for the engine to report.
    auto failure = Suppressed([&] { jet::DatabaseFile::Open(sourcePath, settings.password.value_or("")); });
    if (!failure || failure->Number() != jet::kJetNotValidPassword) return true;
    settings.password = ui.AskPassword(sourcePath);
    if (!settings.password || settings.password->empty()) return false;
  }
}

}  // namespace

StartResult StartOperation(const StartInputs& inputs, FrontendUi& ui, FrontendSettings settings) {
  if (inputs.sourcePath.empty()) {
    ui.Message("Sie müssen eine Datenbank zur Reparatur angeben!");
    return StartResult::kRefused;
  }
  if (inputs.targetPath.empty()) {
    ui.Message("Sie müssen eine Zieldatenbank angeben!");
    return StartResult::kRefused;
  }
  // Refused without a message. Going on could delete the source as the existing target.
  if (inputs.sourcePath == inputs.targetPath) return StartResult::kRefused;
  if (!SettlePassword(inputs.sourcePath, ui, settings)) return StartResult::kRefused;
  // A data-only run fills the existing target, so it is neither asked about nor deleted.
  if (!inputs.dataImportOnly && FileExists(inputs.targetPath)) {
    if (!ui.AskYesNo("Die Zieldatei existiert bereits. Wollen Sie diese Überschreiben?")) return StartResult::kRefused;
    DeleteIgnoringFailure(inputs.targetPath);
  }

  const std::string targetFolder = DirectoryOf(inputs.targetPath);
  // The schema-done marker is left to the engine: made here, it would turn a
  // restart after a death in the definition pass into a data-only run.
  DeleteDoneMarkerAndJournals(targetFolder);
  ui.SetWindowVisible(false);

  EngineLaunch launch;
  launch.program = settings.programFolder + "/tabfixer";
  launch.heartbeatPath = settings.programFolder + "/repasize.txt";
  launch.waitMs = settings.waitMs;
  launch.environment.push_back("TABFIXER_WINDOW=" + settings.engineWindowMode);
  if (settings.password) launch.environment.push_back("TABFIXER_PASSWORD=" + *settings.password);
  const std::string paths = inputs.sourcePath + "?" + inputs.targetPath + "? ";
  const std::string normal = paths + (inputs.dataImportOnly ? "TRUE" : "FALSE");

  std::string failureText;
  int idleRuns = 0;
  bool first = true;
  // The first pass doesn't look at the marker, so the engine runs at least once.
  while (first || !FileExists(targetFolder + "REPAOK.TXT")) {
    launch.arguments = (!first && FileExists(targetFolder + "logTE.TXT")) ? paths + "TRUE" : normal;
    first = false;
    Footprint before = TakeFootprint(targetFolder, launch.heartbeatPath);
    EngineOutcome outcome = RunEngineAndWait(launch, [&] { ui.ProcessEvents(); }, [&](const std::string& line) {
      ui.EngineLine(line);
    });
    if (!outcome.started) {
      failureText = "Das Reparaturprogramm konnte nicht gestartet werden: " + outcome.startError;
      break;
    }
    if (FileExists(targetFolder + "REPAOK.TXT")) break;
    // Only idle runs in a row add up: two idle runs, one that grows a journal and another idle one
    // count 1, 2, 0, 1, so the loop goes on.
    idleRuns = TakeFootprint(targetFolder, launch.heartbeatPath) == before ? idleRuns + 1 : 0;
    if (idleRuns == kRunsWithoutProgress) {
      failureText = "Die Reparatur konnte nicht abgeschlossen werden: " +
                    (outcome.lastLine.empty() ? std::string("das Reparaturprogramm kommt nicht voran.") : outcome.lastLine);
      break;
    }
  }
  ui.SetWindowVisible(true);
  if (!failureText.empty()) {
    ui.Message(failureText);
    return StartResult::kFailed;
  }
  DeleteDoneMarkerAndJournals(targetFolder);
  ui.Message("Datenbankpflege beendet");
  return StartResult::kFinished;
}

}  // namespace tabfix
