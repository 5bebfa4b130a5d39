#include "engine/salvage/salvage_database.h"

#include <filesystem>

#include "common/failure.h"
#include "common/files.h"
#include "common/system_error_text.h"
#include "common/utf8.h"
#include "common/repair_files.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/model/format_like.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/program_end.h"

namespace tabfix {
namespace {

constexpr char kLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// The copy is changed in place, so it must be writable even when the source
// is not (a file from a CD): copy_file takes over the source's mode.
void CopyFile(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) throw Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + from + " -> " + to + ": " + SystemErrorText(ec.value()));
}

void MoveFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) throw Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + from + " -> " + to + ": " + SystemErrorText(ec.value()));
}

// Jet 3 files are only ever read: a Jet 3 salvage copy is compacted into a
// Jet 4 one, which takes its place, before anything is deleted from it.
void MakeJet4(RunState& run, const std::string& copyPath) {
  if (run.workspace->OpenDatabase(copyPath, true, run.password).Version() != "3.0") return;
  const std::string jet4Path = run.ProgramFile(files::kJet4SalvageCopy);
  std::error_code ec;
  std::filesystem::remove(jet4Path, ec);  // left by a run that died here
  run.engine.CompactDatabase(copyPath, jet4Path, "", run.password);
  MoveFile(jet4Path, copyPath);
}

// An ACE file's engine tables (the hidden tables of complex columns; Access's
// MSysResources has one) go only with the table that uses them.
bool IsEngineTable(const dao::Database& database, const dao::TableDef& table) {
  return database.Version() != "3.0" && database.Version() != "4.0" &&
         (static_cast<uint32_t>(table.Attributes()) & jet::catalog_flags::kJetSystem) != 0;
}

void StripSalvageCopy(RunState& run, const std::string& copyPath) {
  dao::Database copy = run.workspace->OpenDatabase(copyPath, false, run.password);
  DropRelations(run, copy);
  std::vector<std::string> doomed;
  for (const dao::TableDef& table : copy.TableDefs())
    if (!StartsWithIgnoreCase(table.Name(), "MSys") && !IsEngineTable(copy, table)) doomed.push_back(table.Name());
  for (const auto& name : doomed) copy.TableDefs().Delete(name);
  copy.TableDefs().Refresh();
  copy.Close();
}

}  // namespace

bool TakesSalvageWay(const std::string& sourcePath) { return FoldCase(sourcePath).find("zovedid") != std::string::npos; }

void DropRelations(RunState& run, dao::Database& database) {
  run.SavedRelations.emplace();
  for (const dao::Relation& relation : database.Relations()) run.SavedRelations->push_back(relation);
  for (const dao::Relation& relation : *run.SavedRelations) database.Relations().Delete(relation.Name());
}

dao::Database SalvageDatabase(RunState& run, const std::string& sourcePath, const std::string& targetPath) {
  const std::string marker = run.ProgramFile(files::kSalvageMarker);
  std::optional<dao::Database> target;
  if (!TakesSalvageWay(sourcePath)) {
    // The target's format follows the source's; an encrypted ACE source's
    // target is encrypted with its password (ACE files keep a password only
    // so), elsewise the password opened nothing, and the target keeps none.
    const dao::FormatLike format = dao::FormatLikeDatabase(sourcePath, run.password);
    target = run.workspace->CreateDatabase(
        targetPath, kLocale, format.options,
        format.options == dao::dbVersion40 || format.encrypted ? run.password : std::string());
    DropRelations(run, *target);
  } else {
    if (FileExists(marker)) {
      // No further run can help, and this one did not repair: it ends
      // without the done marker, which would call the repair complete. The
      // end's report shows the refusal, once.
      throw ProgramEnd{kExitGaveUp, "Reparatur nicht möglich! Führen Sie eine Reparatur mit 'nur Datenimport' durch!"};
    }
    const std::string copyPath = run.ProgramFile(files::kSalvageCopy);
    CopyFile(sourcePath, copyPath);
    WriteSingleLine(marker, "kopiere ursprüngliches MDB");
    run.Ui().ProcessEvents();
    Suppressed([&] { run.engine.RepairDatabase(copyPath); });
    MakeJet4(run, copyPath);
    // Chosen by the source's tables, as in the fresh way: the copy is about
    // to lose them.
    const int format = dao::FormatLikeDatabase(sourcePath, run.password).options;
    StripSalvageCopy(run, copyPath);
    run.Ui().ProcessEvents();
    run.engine.CompactDatabase(copyPath, targetPath, "", format,
                               format == dao::dbVersion40 ? run.password : std::string());
    DeleteFile(copyPath);
    target = run.workspace->OpenDatabase(targetPath, false, run.password);
  }
  Suppressed([&] { DeleteFile(marker); });
  return *target;
}

}  // namespace tabfix
