#include "engine/salvage/salvage_database.h"

#include <algorithm>
#include <filesystem>

#include "common/failure.h"
#include "common/files.h"
#include "common/system_error_text.h"
#include "common/utf8.h"
#include "common/repair_files.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/pages/database_file.h"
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

// The target's format follows the source's: Jet 4 for a Jet 3 or Jet 4
// source, the source's ACE version for an ACE one (Access 2013's, which the
// writer does not write, as Access 2010's: they have the same types). Its
// text sorts in General where an ACE source of Access 2010 or later has a
// sort version above 0, in General legacy elsewise: the writer writes no
// other order, and the report names a target that sorts otherwise than its
// source. An encrypted source's is encrypted with its password
// (ACE files keep a password only so), in Access 2010's version at least, as
// Access writes every file of that scheme. A source whose header cannot be
// read gets a Jet 4 target.
int TargetFormat(const std::string& sourcePath, const std::string& password) {
  int format = dao::dbVersion40;
  Suppressed([&] {
    const jet::DatabaseHeader header = jet::DatabaseFile::Open(sourcePath, password)->header();
    if (!header.IsAce()) return;
    const bool encrypted = header.database_key != 0;
    const uint8_t version = encrypted ? std::max<uint8_t>(header.ace_version, 3) : header.ace_version;
    switch (version) {
      case 2: format = dao::dbVersion120; break;
      case 3:
      case 4: format = dao::dbVersion140; break;
      case 5: format = dao::dbVersion160; break;
      default: format = dao::dbVersion170; break;
    }
    if (version >= 3 && header.sort_version == 0) format |= dao::dbSortGeneralLegacy;
  });
  return format;
}

// An ACE target is encrypted when its source is: elsewise the password
// opened nothing, and the target keeps none.
bool IsEncryptedAce(const std::string& sourcePath, const std::string& password) {
  bool encrypted = false;
  Suppressed([&] {
    const jet::DatabaseHeader header = jet::DatabaseFile::Open(sourcePath, password)->header();
    encrypted = header.IsAce() && header.database_key != 0;
  });
  return encrypted;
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
    const int format = TargetFormat(sourcePath, run.password);
    target = run.workspace->CreateDatabase(
        targetPath, kLocale, format,
        format == dao::dbVersion40 || IsEncryptedAce(sourcePath, run.password) ? run.password : std::string());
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
    const int format = TargetFormat(sourcePath, run.password);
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
