#include "engine/salvage/salvage_database.h"

#include <filesystem>

#include "common/failure.h"
#include "common/files.h"
#include "common/utf8.h"
#include "engine/run/journal_files.h"
#include "engine/startup/engine_run.h"

namespace tabfix {
namespace {

constexpr char kLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";
constexpr char kSalvageCopy[] = "TEMP.MDB";

bool TakesSalvageWay(const std::string& sourcePath) { return FoldCase(sourcePath).find("zovedid") != std::string::npos; }

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) throw Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + from + " -> " + to + ": " + ec.message());
}

void StripSalvageCopy(RunState& run, const std::string& copyPath) {
  dao::Database copy = run.workspace->OpenDatabase(copyPath);
  DropRelations(run, copy);
  std::vector<std::string> doomed;
  for (const dao::TableDef& table : copy.TableDefs())
    if (!StartsWithIgnoreCase(table.Name(), "MSys")) doomed.push_back(table.Name());
  for (const auto& name : doomed) copy.TableDefs().Delete(name);
  copy.TableDefs().Refresh();
  copy.Close();
}

}  // namespace

void DropRelations(RunState& run, dao::Database& database) {
  run.SavedRelations.emplace();
  for (const dao::Relation& relation : database.Relations()) run.SavedRelations->push_back(relation);
  for (const dao::Relation& relation : *run.SavedRelations) database.Relations().Delete(relation.Name());
}

dao::Database SalvageDatabase(RunState& run, const std::string& sourcePath, const std::string& targetPath) {
  const std::string marker = run.ProgramFile(kSalvageMarker);
  std::optional<dao::Database> target;
  if (!TakesSalvageWay(sourcePath)) {
    target = run.workspace->CreateDatabase(targetPath, kLocale);
    DropRelations(run, *target);
  } else {
    if (FileExists(marker)) {
      run.Ui().ShowMessage("Reparatur nicht möglich! Führen Sie eine Reparatur mit 'nur Datenimport' durch!",
                           MessageIcon::kCritical);
      CreateEmptyFile(run.TargetFile(kDoneMarker));
      throw ProgramEnd{kExitEnd};
    }
    const std::string copyPath = run.ProgramFile(kSalvageCopy);
    CopyFile(sourcePath, copyPath);
    WriteSingleLine(marker, "kopiere ursprüngliches MDB");
    run.Ui().ProcessEvents();
    Suppressed([&] { run.engine.RepairDatabase(copyPath); });
    StripSalvageCopy(run, copyPath);
    run.Ui().ProcessEvents();
    run.engine.CompactDatabase(copyPath, targetPath);
    DeleteFile(copyPath);
    target = run.workspace->OpenDatabase(targetPath);
  }
  Suppressed([&] { DeleteFile(marker); });
  return *target;
}

}  // namespace tabfix
