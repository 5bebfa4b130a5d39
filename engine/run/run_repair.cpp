#include "engine/run/run_repair.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "common/system_error_text.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "engine/run/data_pass.h"
#include "engine/run/definition_pass.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/program_end.h"
#include "engine/salvage/carry_objects.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/salvage/salvage_database.h"

namespace tabfix {
namespace {

std::string Password() {
  const char* password = std::getenv("TABFIXER_PASSWORD");
  return password != nullptr ? password : "";
}

bool AfterStop() {
  const char* stopped = std::getenv("TABFIXER_AFTER_STOP");
  return stopped != nullptr && std::string_view(stopped) == "1";
}

void SetUp(RunState& run, const std::string& sourcePath, const std::string& targetPath) {
  run.sourcePath = sourcePath;
  run.targetPath = targetPath;
  run.password = Password();
  run.lastRunStopped = AfterStop();
  run.engine.SetDefaultUser("ADMIN");
  run.engine.SetSystemDB(run.ProgramFile("SYSTEM.MDW"));
  run.workspace = run.engine.CreateWorkspace("", "Admin", "");
}

// A wrong password has a status of its own: the front end asks again.
[[noreturn]] void SourceUnreadable(const std::string& sourcePath, const Failure& failure) {
  throw ProgramEnd{failure.Number() == jet::kJetNotValidPassword ? kExitWrongPassword : kExitGaveUp,
                   "Die Quelldatenbank '" + sourcePath + "' lässt sich nicht lesen (Fehler " +
                       std::to_string(failure.Number()) + "): " + failure.Text()};
}

// The source as this run reads it: the repaired working copy once an earlier
// run made one.
std::string SourceToRead(RunState& run) {
  const std::string copy = run.TargetFile(files::kWorkingCopy);
  run.workingCopyUsed = FileExists(copy);
  return run.workingCopyUsed ? copy : run.sourcePath;
}

// The source did not open: the engine repairs a copy beside the target, never
// the user's file, and this run and every later one read that copy. The copy
// takes its name once it is repaired: a run that dies on the way leaves no
// half-made copy for the next run to read.
std::optional<Failure> OpenRepairedCopy(RunState& run) {
  const std::string copy = run.TargetFile(files::kWorkingCopy);
  const std::string making = run.TargetFile(files::kWorkingCopyInProgress);
  std::error_code error;
  std::filesystem::copy_file(run.sourcePath, making, std::filesystem::copy_options::overwrite_existing, error);
  if (!error)
    std::filesystem::permissions(making, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  if (!error) {
    Suppressed([&] { run.engine.RepairDatabase(making); });
    std::filesystem::rename(making, copy, error);
  }
  if (error) {
    std::filesystem::remove(making, error);
    return Failure(kErrPathFileAccess, "Die Arbeitskopie '" + copy + "' ließ sich nicht anlegen: " + SystemErrorText(error.value()));
  }
  std::optional<Failure> failure =
      Suppressed([&] { run.sourceDatabase = run.workspace->OpenDatabase(copy, true, run.password); });
  if (failure) {
    run.sourceDatabase.reset();
    std::filesystem::remove(copy, error);
    return failure;
  }
  run.workingCopyUsed = true;
  return std::nullopt;
}

// A failure to open that a repaired copy may mend: not a missing file, not
// a wrong password.
bool IsDamage(const std::optional<Failure>& failure) {
  return failure && failure->Number() != jet::kJetFileNotFound && failure->Number() != jet::kJetNotValidPassword;
}

// Before anything is written: a source that is missing or refuses the
// password ends the repair. Damage is the opening's business.
void CheckSource(RunState& run) {
  std::optional<Failure> failure = Suppressed([&] { jet::DatabaseFile::Open(SourceToRead(run), run.password); });
  if (failure && (failure->Number() == jet::kJetNotValidPassword || failure->Number() == jet::kJetFileNotFound))
    SourceUnreadable(run.sourcePath, *failure);
}

// The next run would open or make the target the same way: a failure to do
// so ends the repair, and the copy marker goes with it.
void OpenTargetOrGiveUp(RunState& run, const std::function<void()>& open) {
  std::optional<Failure> failure = Suppressed(open);
  if (!failure) return;
  Suppressed([&] { run.ClearCopyMarker(); });
  throw ProgramEnd{kExitGaveUp, RuntimeErrorLine(*failure)};
}

// Opens the target (or has it made) and the source, which is only ever read.
void OpenForNormalRun(RunState& run) {
  run.SetCopyMarker();
  std::optional<Failure> failure;
  bool copyMade = false;
  if (FileExists(run.targetPath)) {
    OpenTargetOrGiveUp(run, [&] { run.targetDatabase = run.workspace->OpenDatabase(run.targetPath, false, run.password); });
    // A normal run that finds its target resumes one that died before the
    // relations were made; as in a fresh target, they are made anew below.
    DropRelations(run, *run.targetDatabase);
  } else if (TakesSalvageWay(run.sourcePath)) {
    // A salvage that fails leaves its marker, and the next run refuses.
    run.targetDatabase = SalvageDatabase(run, run.sourcePath, run.targetPath);
  } else {
    // The target's format follows the source's header: a header that does
    // not read is repaired in the working copy first.
    if (!run.workingCopyUsed && IsDamage(Suppressed([&] { jet::DatabaseFile::Open(run.sourcePath, run.password); }))) {
      failure = OpenRepairedCopy(run);
      copyMade = true;
    }
    const std::string source = SourceToRead(run);
    OpenTargetOrGiveUp(run, [&] { run.targetDatabase = SalvageDatabase(run, source, run.targetPath); });
  }
  if (!copyMade) {
    const std::string source = SourceToRead(run);
    failure = Suppressed([&] { run.sourceDatabase = run.workspace->OpenDatabase(source, true, run.password); });
  }
  run.Ui().ProcessEvents();
  // A missing file or a wrong password is no damage a repaired copy could
  // mend; a password field no one can have typed fails as damage (3049).
  if (IsDamage(failure) && !run.workingCopyUsed && !copyMade) {
    run.sourceDatabase.reset();
    if (auto copyFailure = OpenRepairedCopy(run)) failure = copyFailure;
    else failure.reset();
  }
  run.ClearCopyMarker();
  if (failure) SourceUnreadable(run.sourcePath, *failure);
}

// The engine writes Jet 4 files only: into a Jet 3 target nothing is
// imported, and nothing of it changes.
void OpenForDataOnlyRun(RunState& run) {
  OpenTargetOrGiveUp(run, [&] { run.targetDatabase = run.workspace->OpenDatabase(run.targetPath, false, run.password); });
  if (run.targetDatabase->Version() == "3.0")
    throw ProgramEnd{kExitGaveUp, "Die Zieldatenbank '" + run.targetPath + "' ist eine Datenbank im Format von " +
                                      "Access 97 (Jet 3), in die nicht importiert werden kann. Bitte eine Datenbank " +
                                      "im Format von Access 2000 oder neuer als Ziel angeben. Es wurde nichts verändert."};
  const std::string source = SourceToRead(run);
  if (auto failure = Suppressed([&] { run.sourceDatabase = run.workspace->OpenDatabase(source, true, run.password); }))
    SourceUnreadable(run.sourcePath, *failure);
}

}  // namespace

void RunRepair(RunState& run, const std::string& sourcePath, const std::string& targetPath, bool dataImportOnly) {
  SetUp(run, sourcePath, targetPath);
  // Before anything is written: a target that is the source would be emptied.
  if (SameFile(sourcePath, targetPath))
    throw ProgramEnd{kExitGaveUp, "Quell- und Zieldatenbank sind dieselbe Datei: '" + sourcePath + "' und '" +
                                      targetPath + "'. Es wurde nichts verändert."};
  if (std::error_code ec; std::filesystem::is_directory(targetPath, ec))
    throw ProgramEnd{kExitGaveUp, "Die Zieldatenbank '" + targetPath + "' ist ein Ordner, keine Datenbankdatei. " +
                                      "Geben Sie als Ziel einen Dateinamen an. Es wurde nichts verändert."};
  CheckSource(run);
  if (!dataImportOnly) {
    DefinitionPass pass(run, sourcePath);
    OpenForNormalRun(run);
    pass.Run();
    RebuildRelations(run, *run.targetDatabase, *run.sourceDatabase, false);
    CarryObjects(run);
  } else {
    OpenForDataOnlyRun(run);
    RebuildRelations(run, *run.targetDatabase, *run.targetDatabase, true);
    CarryObjects(run);
  }
  RunDataPass(run, dataImportOnly);
}

}  // namespace tabfix
