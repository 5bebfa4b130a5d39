#include "frontend/start_operation.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "common/system_error_text.h"
#include "common/table_names.h"
#include "common/utf8.h"
#include "dbengine/model/database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rollback_journal.h"
#include "frontend/engine_process.h"
#include "frontend/stopped_repair.h"

namespace tabfix {
namespace {

constexpr int kRunsWithoutProgress = 3;
// An engine that ends sooner than this after its start died quickly.
constexpr std::chrono::seconds kQuickDeath{5};
constexpr char kEndMessage[] = "Datenbankpflege beendet";
constexpr char kWrongPassword[] = "Das Kennwort ist falsch.";
constexpr char kNoPassword[] =
    "Die Reparatur wurde abgebrochen: ohne das richtige Kennwort lässt sich die Quelldatenbank nicht öffnen. Es wurde "
    "nichts geschrieben.";
constexpr size_t kLongestReportLine = 4096;

// Besides the journals, what an earlier repair may have left in the target
// folder; the first engine start must not find it.
constexpr const char* kStaleFiles[] = {files::kDoneMarker, files::kReport, files::kWorkingCopy,
                                       files::kWorkingCopyInProgress};

// The journals of the target folder: a run that changes none of them did no
// table and no row (a growing heartbeat alone is no progress). The row
// position is a mapped file whose time need not change: its bytes count.
using Footprint = std::map<std::string, std::string>;

Footprint TakeFootprint(const std::string& targetFolder) {
  Footprint footprint;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(targetFolder.empty() ? "." : targetFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsJournalFileName(name)) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0) continue;
    if (name == files::kRowPosition) {
      std::ifstream in(it->path(), std::ios::binary);
      footprint[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      footprint[name] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return footprint;
}

// Lets the window's events run while it waits.
void Pause(std::chrono::milliseconds pause, FrontendUi& ui) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < end) {
    ui.ProcessEvents();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), end - std::chrono::steady_clock::now()));
  }
}

void DeleteIgnoringFailure(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void DeleteDoneMarkerAndJournals(const std::string& targetFolder) {
  DeleteIgnoringFailure(targetFolder + files::kDoneMarker);
  DeleteJournals(targetFolder);
}

// The name of the file of ours in the target folder that `path` is, or empty:
// the clean-up before the first engine start would delete it.
std::string OursNamed(const std::string& path, const std::string& targetFolder) {
  for (const char* name : kStaleFiles)
    if (SameFile(path, targetFolder + name)) return name;
  for (const char* name : files::kJournals)
    if (SameFile(path, targetFolder + name)) return name;
  return {};
}

// One line of the report without its line end, at most kLongestReportLine bytes.
std::string ReadReportLine(std::istream& in) {
  std::string line;
  for (char c; line.size() < kLongestReportLine && in.get(c) && c != '\n';) line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct EndReport {
  std::string message;
  bool complete;
};

// The end as the engine's report tells it: its first line, and its second
// saying whether every row and table was taken over.
EndReport ReadEndReport(const std::string& path) {
  std::string first, second;
  if (FileExists(path)) {
    std::ifstream in(path, std::ios::binary);
    first = ReadReportLine(in);
    second = ReadReportLine(in);
  }
  if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
  if (!first.starts_with(kEndMessage))
    return {std::string(kEndMessage) + "\nKein Bericht gefunden (" + path +
                "): ob alle Tabellen und Datensätze übernommen wurden, ist nicht bekannt.",
            false};
  return {first, second == files::kReportComplete};
}

// A target that a failed repair made and left without a single row of the
// user's looks like a result: it goes, with the writer's journal. So does a
// file that is no Jet database at all; one whose tables cannot be read may
// hold rows and stays.
void DeleteTargetWithoutRows(const std::string& path, const std::string& password) {
  if (!FileExists(path)) return;
  bool empty = true;
  auto failure = Suppressed([&] {
    dao::Database db = dao::Database::Open(path, true, password);
    for (const dao::TableDef& table : db.TableDefs()) {
      if (IsSystemTable(table.Name())) continue;
      if (Suppressed([&] { empty = db.OpenRecordset(table.Name()).Eof(); })) empty = false;
      if (!empty) break;
    }
    db.Close();
  });
  if (!empty || (failure && failure->Number() != jet::kJetUnrecognizedFormat)) return;
  DeleteIgnoringFailure(path);
  DeleteIgnoringFailure(jet::JournalPath(path));
}

// The source refused the password: a password that was given is called
// wrong, then the user is asked for one. False when the user gives none.
bool AskAgain(const std::string& sourcePath, FrontendUi& ui, FrontendSettings& settings) {
  if (settings.password) ui.Message(kWrongPassword);
  settings.password = ui.AskPassword(sourcePath);
  return settings.password.has_value();
}

// Asks until the source opens with the password, or the user gives none.
// Only a readable stored password fails with 3031: a garbled one is damage
// the engine repairs in its working copy, and nobody is asked.
// False when the user gave up.
bool SettlePassword(const std::string& sourcePath, FrontendUi& ui, FrontendSettings& settings) {
  for (;;) {
    auto failure = Suppressed([&] { jet::DatabaseFile::Open(sourcePath, settings.password.value_or("")); });
    if (!failure || failure->Number() != jet::kJetNotValidPassword) return true;
    if (!AskAgain(sourcePath, ui, settings)) return false;
  }
}

// The password travels to the engine in its environment, never on its
// command line.
void PassPassword(EngineLaunch& launch, const FrontendSettings& settings) {
  const std::string name = "TABFIXER_PASSWORD=";
  std::erase_if(launch.environment, [&](const std::string& entry) { return entry.starts_with(name); });
  if (settings.password) launch.environment.push_back(name + *settings.password);
}

// What the user can mend before a start, in one sentence; empty when the
// paths are fit. Whether the source is a database the engine finds out.
std::string PathProblem(const StartInputs& inputs, const std::string& targetFolder) {
  std::error_code ec;
  const auto source = std::filesystem::status(inputs.sourcePath, ec);
  if (!std::filesystem::exists(source))
    return "Die Datenbank " + inputs.sourcePath + " gibt es nicht. Prüfen Sie den Namen und den Ordner.";
  if (std::filesystem::is_directory(source))
    return inputs.sourcePath + " ist ein Ordner, keine Datenbank. Geben Sie die Datenbankdatei an.";
  if (::access(inputs.sourcePath.c_str(), R_OK) != 0)
    return "Die Datenbank " + inputs.sourcePath + " kann nicht gelesen werden: Ihnen fehlt das Leserecht.";
  if (!dao::DBEngine().IsRepairSource(inputs.sourcePath))
    return inputs.sourcePath + " ist keine Access-Datenbank, die sich lesen oder reparieren ließe: weder ihr Kopf " +
           "noch ihre Seiten sind die einer .mdb- oder .accdb-Datei.";
  if (inputs.targetPath.back() == '/' || std::filesystem::is_directory(inputs.targetPath, ec))
    return inputs.targetPath + " ist ein Ordner. Geben Sie als Zieldatenbank einen Dateinamen an, etwa " +
           (inputs.targetPath.back() == '/' ? inputs.targetPath : inputs.targetPath + "/") + "repariert.mdb.";
  const std::string folder = targetFolder.empty() ? "." : targetFolder;
  if (!std::filesystem::is_directory(folder, ec))
    return "Den Zielordner " + targetFolder + " gibt es nicht. Legen Sie ihn an oder wählen Sie einen anderen.";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    const int error = errno;
    return "In den Zielordner " + targetFolder + " kann nicht geschrieben werden: " +
           (error == EACCES ? std::string("Ihnen fehlt das Schreibrecht") : SystemErrorText(error)) + ".";
  }
  struct statvfs space {};
  const unsigned long long needed = std::filesystem::file_size(inputs.sourcePath, ec);
  if (ec || ::statvfs(folder.c_str(), &space) != 0) return {};
  const unsigned long long free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
  if (free >= needed) return {};
  auto megabytes = [](unsigned long long bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; };
  return "Im Zielordner " + targetFolder + " sind nur " + megabytes(free) +
         " frei; die Reparatur braucht mindestens so viel, wie die Quelldatenbank groß ist (" + megabytes(needed) + ").";
}

}  // namespace

std::chrono::milliseconds RestartPause(int quickDeaths) {
  if (quickDeaths <= 0) return std::chrono::milliseconds(0);
  const int doublings = std::min(quickDeaths - 1, 5);
  return std::min(kFirstRestartPause * (1 << doublings), kLongestRestartPause);
}

StartResult StartOperation(const StartInputs& inputs, FrontendUi& ui, FrontendSettings settings) {
  if (inputs.sourcePath.empty()) {
    ui.Message("Sie müssen eine Datenbank zur Reparatur angeben!");
    return StartResult::kRefused;
  }
  if (inputs.targetPath.empty()) {
    ui.Message("Sie müssen eine Zieldatenbank angeben!");
    return StartResult::kRefused;
  }
  // The data-only run would empty the source's tables, an overwrite delete it.
  if (inputs.sourcePath == inputs.targetPath || SameFile(inputs.sourcePath, inputs.targetPath)) {
    ui.Message("Quell- und Zieldatenbank sind dieselbe Datei: " + inputs.sourcePath + " und " + inputs.targetPath +
               ". Geben Sie eine andere Zieldatenbank an.");
    return StartResult::kRefused;
  }
  const std::string targetFolder = DirectoryOf(inputs.targetPath);
  if (std::string problem = PathProblem(inputs, targetFolder); !problem.empty()) {
    ui.Message(problem);
    return StartResult::kRefused;
  }
  for (const std::string& path : {inputs.sourcePath, inputs.targetPath}) {
    if (std::string name = OursNamed(path, targetFolder); !name.empty()) {
      ui.Message("Die Datei " + path + " trägt den Namen " + name +
                 ", den die Reparatur im Zielordner für sich braucht und vor dem Start löscht. Benennen Sie sie um "
                 "oder wählen Sie einen anderen Zielordner.");
      return StartResult::kRefused;
    }
  }
  if (!SettlePassword(inputs.sourcePath, ui, settings)) {
    ui.Message(kNoPassword);
    return StartResult::kRefused;
  }
  std::error_code ec;
  // A repair the user stopped goes on with its target and journals.
  const bool resuming = ResumesStoppedRepair(inputs);
  // Only a target this repair makes may be deleted when it fails.
  bool targetIsOurs = !std::filesystem::exists(std::filesystem::symlink_status(inputs.targetPath, ec));
  if (!resuming && !inputs.dataImportOnly && FileExists(inputs.targetPath)) {
    if (!ui.AskYesNo("Die Zieldatei existiert bereits. Wollen Sie diese Überschreiben?")) return StartResult::kRefused;
    DeleteIgnoringFailure(inputs.targetPath);
    targetIsOurs = true;
  }

  // The schema-done marker is left to the engine: made here, it would turn a
  // restart after a death in the definition pass into a data-only run.
  if (!resuming) {
    DeleteDoneMarkerAndJournals(targetFolder);
    for (const char* name : kStaleFiles) DeleteIgnoringFailure(targetFolder + name);
  }
  ui.SetWindowVisible(false);

  EngineLaunch launch;
  launch.program = settings.engineFolder + "/" + files::kEngineProgram;
  launch.heartbeatPath = settings.programFolder + "/" + files::kHeartbeatFile;
  launch.waitMs = settings.waitMs;
  launch.environment.push_back("TABFIXER_WINDOW=" + settings.engineWindowMode);
  launch.environment.push_back("TABDESK_PROGRAM_DIR=" + settings.programFolder);
  PassPassword(launch, settings);
  const std::string paths = inputs.sourcePath + "?" + inputs.targetPath + "? ";
  const std::string normal = paths + (inputs.dataImportOnly ? "TRUE" : "FALSE");
  const std::string doneMarker = targetFolder + files::kDoneMarker;

  std::string failureText;
  bool noPassword = false;
  int idleRuns = 0;
  int quickDeaths = 0;
  bool first = true;
  bool stopped = false;
  // The engine the user stopped ended where it was: the first run after it
  // counts no death there.
  const std::string afterStop = "TABFIXER_AFTER_STOP=1";
  if (resuming) launch.environment.push_back(afterStop);
  while (first || !FileExists(doneMarker)) {
    const bool schemaDone = (!first || resuming) && FileExists(targetFolder + files::kSchemaDoneMarker);
    launch.arguments = schemaDone ? paths + "TRUE" : normal;
    first = false;
    if (quickDeaths > 0) Pause(RestartPause(quickDeaths), ui);
    if ((stopped = ui.StopRequested())) break;
    Footprint before = TakeFootprint(targetFolder);
    const auto started = std::chrono::steady_clock::now();
    ui.EngineStarted(inputs);
    EngineOutcome outcome = RunEngineAndWait(
        launch, [&] { ui.ProcessEvents(); }, [&](const std::string& line) { ui.EngineLine(line); },
        [&] { return ui.StopRequested(); });
    std::erase(launch.environment, afterStop);
    // An engine that completed as it was stopped leaves its done marker.
    if ((stopped = outcome.stopped && !FileExists(doneMarker))) break;
    if (!outcome.started) {
      failureText = "Das Reparaturprogramm konnte nicht gestartet werden: " + outcome.startError;
      break;
    }
    // The source refused the password after all (it changed since the check):
    // asked again, the repair starts over; no engine died.
    if (outcome.exitStatus == files::kEngineWrongPassword) {
      if (!AskAgain(inputs.sourcePath, ui, settings) || !SettlePassword(inputs.sourcePath, ui, settings)) {
        noPassword = true;
        break;
      }
      PassPassword(launch, settings);
      first = true;
      idleRuns = quickDeaths = 0;
      continue;
    }
    if (outcome.exitStatus == files::kEngineGaveUp) {
      failureText = "Die Reparatur ist nicht möglich: " +
                    (outcome.lastLine.empty() ? std::string("das Reparaturprogramm nennt keinen Grund.") : outcome.lastLine);
      break;
    }
    if (FileExists(doneMarker)) break;
    quickDeaths = std::chrono::steady_clock::now() - started < kQuickDeath ? quickDeaths + 1 : 0;
    idleRuns = TakeFootprint(targetFolder) == before ? idleRuns + 1 : 0;
    if (idleRuns == kRunsWithoutProgress) {
      failureText = "Die Reparatur konnte nicht abgeschlossen werden: " +
                    (outcome.lastLine.empty() ? std::string("das Reparaturprogramm kommt nicht voran.") : outcome.lastLine);
      break;
    }
  }
  ui.SetWindowVisible(true);
  if (stopped) {
    NoteStoppedRepair(inputs);
    ui.Message(kStoppedMessage);
    return StartResult::kStopped;
  }
  if (noPassword || !failureText.empty()) {
    if (targetIsOurs) DeleteTargetWithoutRows(inputs.targetPath, settings.password.value_or(""));
    ui.Message(noPassword ? kNoPassword : failureText);
    return noPassword ? StartResult::kRefused : StartResult::kFailed;
  }
  DeleteDoneMarkerAndJournals(targetFolder);
  EndReport report = ReadEndReport(targetFolder + files::kReport);
  ui.RepairEnded(SummaryOf(report.message, inputs.targetPath));
  return report.complete ? StartResult::kFinished : StartResult::kIncomplete;
}

}  // namespace tabfix
