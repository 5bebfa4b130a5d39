#include "engine/run/run_repair.h"

#include <cstdio>
#include <cstdlib>

#include "common/failure.h"
#include "common/files.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "common/repair_files.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/resume_list.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/salvage/salvage_database.h"
#include "engine/run/state/program_end.h"
#include "engine/transfer/copy_table_data.h"
#include "engine/transfer/copy_table_def.h"

namespace tabfix {
namespace {

std::string Password() {
  const char* password = std::getenv("TABFIXER_PASSWORD");
  return password != nullptr ? password : "";
}

void SetUp(RunState& run) {
  run.engine.SetDefaultUser("ADMIN");
  run.engine.SetSystemDB(run.ProgramFile("SYSTEM.MDW"));
  run.workspace = run.engine.CreateWorkspace("", "Admin", "");
}

std::string ReferenceCopy(const RunState& run, const std::string& letter, const std::string& sourcePath) {
  return run.ProgramFile("MDB/" + letter + "/" + FileNameOf(sourcePath));
}

// The definition pass's state for one run.
struct DefinitionPass {
  RunState& run;
  const std::string& sourcePath;
  ResumeList ok;
  ResumeList nok;
  bool fromSource = false;

  void Table(const std::string& sourceName);
  void BuildFromSource(const std::string& name);
};

void DefinitionPass::Table(const std::string& sourceName) {
  run.WriteHeartbeat();
  dao::Database& target = *run.targetDatabase;
  const bool present = !Suppressed([&] { (void)target.TableDefs()[sourceName]; });
  if (present || IsSystemTable(sourceName)) return;
  const std::string& name = sourceName;
  run.Ui().SetStatus("erstelle Tabellendefinition für " + name + "...");
  run.Ui().ProcessEvents();
  Suppressed([&] { WriteSingleLine(run.TargetFile(files::kCurrentTableFile), name); });
  // A table the OK list holds keeps the way chosen for the table before it.
  if (!ok.Contains(name)) fromSource = nok.Count() == 0;
  Suppressed([&] { nok.Add(name); });
  Suppressed([&] { SaveResumeList(run.TargetFile(files::kNokJournal), nok); });
  if (fromSource) {
    BuildFromSource(name);
    nok.Remove(name);
    SaveResumeList(run.TargetFile(files::kNokJournal), nok);
  } else {
    Suppressed([&] {
      dao::Database reference = run.workspace->OpenDatabase(ReferenceCopy(run, "C", sourcePath), true, Password());
      (void)reference.TableDefs()[name];
      CopyTableDef(reference, target, name);
    });
  }
  Suppressed([&] { ok.Add(name); });
  SaveResumeList(run.TargetFile(files::kOkJournal), ok);
}

void DefinitionPass::BuildFromSource(const std::string& name) {
  dao::Database& source = *run.sourceDatabase;
  if (CopyTableDef(source, *run.targetDatabase, name)) {
    Suppressed([&] { AppendJournalLine(run.TargetFile(files::kOkJournal), name); });
    return;
  }
  run.Ui().ShowMessage("Tabelle '" + name + "' muß ersetzt werden.", MessageIcon::kNone);
  // The first reference copy, in the order C, B, A, whose table has at least
  // the source's fields; failing that, the last one opened.
  std::optional<dao::Database> reference;
  const int sourceFields = source.TableDefs()[name].Fields().Count();
  for (const char* letter : {"C", "B", "A"}) {
    std::string path = ReferenceCopy(run, letter, sourcePath);
    if (!FileExists(path)) continue;
    reference = run.workspace->OpenDatabase(path, true, Password());
    if (sourceFields <= reference->TableDefs()[name].Fields().Count()) break;
  }
  // Without any reference copy the table stays missing.
  if (reference) CopyTableDef(*reference, *run.targetDatabase, name);
}

// Opens the target (or has it made) and the source, repairing the source
// file once when it does not open. Returns the failure of the last open when
// the source stays closed.
std::optional<Failure> OpenForNormalRun(RunState& run, const std::string& sourcePath, const std::string& targetPath) {
  run.SetCopyMarker();
  if (FileExists(targetPath)) {
    run.targetDatabase = run.workspace->OpenDatabase(targetPath, false, Password());
    // A normal run that finds its target resumes one that died before the
    // relations were made; as in a fresh target, they are made anew below.
    DropRelations(run, *run.targetDatabase);
  } else {
    run.targetDatabase = SalvageDatabase(run, sourcePath, targetPath);
  }
  // Read-only: the repair never writes to its source but through the
  // engine's repair.
  auto open = [&] { run.sourceDatabase = run.workspace->OpenDatabase(sourcePath, false, Password()); };
  std::optional<Failure> failure = Suppressed(open);
  run.Ui().ProcessEvents();
  if (failure) {
    run.sourceDatabase.reset();
    Suppressed([&] { run.engine.RepairDatabase(sourcePath); });
    failure = Suppressed(open);
  }
  run.ClearCopyMarker();
  return failure;
}

void RunDefinitionPass(RunState& run, DefinitionPass& pass, const std::optional<Failure>& openFailure) {
  if (!run.sourceDatabase) throw *openFailure;
  std::vector<std::string> names;
  for (const dao::TableDef& table : run.sourceDatabase->TableDefs()) names.push_back(table.Name());
  for (const auto& name : names) pass.Table(name);
  run.targetDatabase->TableDefs().Refresh();
  Suppressed([&] { DeleteFile(run.TargetFile(files::kCurrentTableFile)); });
  CreateEmptyFile(run.TargetFile(files::kSchemaDoneMarker));
}

// "000": at least three digits, zero-filled.
std::string MacroTableName(const jet::Value& id) {
  long long n = std::visit(
      [](const auto& x) -> long long {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_integral_v<T>) return static_cast<long long>(x);
        else throw Failure(13, "Typen unverträglich: MakroID ist keine ganze Zahl");
      },
      id.payload());
  char digits[32];
  std::snprintf(digits, sizeof digits, "%03lld", n);
  return std::string("KD_Ausstattung") + digits;
}

std::vector<std::string> MacroTables(RunState& run) {
  std::vector<std::string> names;
  // A row that cannot be read ends the collection.
  Suppressed([&] {
    dao::Recordset rs = run.targetDatabase->OpenRecordset("KD_MakrosKopf");
    for (; !rs.Eof(); rs.MoveNext()) names.push_back(MacroTableName(rs.Fields()["MakroID"].Value()));
  });
  return names;
}

// Takes the table with the smallest key. A key above 0 means a cycle: a
// normal run stops there (the next, data-only run copies the rest), a
// data-only run takes the table all the same so that it ends.
std::string TakeNextTable(RunState& run, bool dataImportOnly) {
  SortedCollection::Key smallest = 0;
  std::string name = run.loadOrder.Min(smallest).value_or("");
  if (smallest > 0 && !dataImportOnly) throw ProgramEnd{kExitStop};
  return name;
}

void LowerChildKeys(RunState& run, const std::string& parent) {
  std::string children;
  Suppressed([&] { children = run.dependencies.Item(parent).value_or(""); });
  for (std::string child = SplitToken(children, ";", "l"); !child.empty(); child = SplitToken(children, ";", "l")) {
    auto key = MaxOfTwo<int16_t>(static_cast<int16_t>(run.loadOrder.KeyViaValue(child).value_or(0) - 1), int16_t{0});
    run.loadOrder.RemoveViaValue(child);
    run.loadOrder.Add(child, *key);
  }
  Suppressed([&] { run.dependencies.Remove(parent); });
}

// Copies one table's rows between the data journals; the table counts as
// done even when the copy failed. It goes on the data-OK journal before it
// leaves the data-NOK journal: a run that dies in between must not leave it
// on neither, or the next run would copy its rows a second time.
void CopyRowsJournalled(RunState& run, const std::string& name, ResumeList& dataNok, ResumeList& dataOk) {
  Suppressed([&] { dataNok.Add(name); });
  Suppressed([&] { SaveResumeList(run.TargetFile(files::kDataNokJournal), dataNok); });
  Suppressed([&] { CopyTableData(run, name); });
  // Reading the target commits the rows just added: the journals must not
  // call a table copied while a death could still take its rows away.
  Suppressed([&] { (void)run.targetDatabase->TableDefs(); });
  Suppressed([&] { dataOk.Add(name); });
  Suppressed([&] { SaveResumeList(run.TargetFile(files::kDataOkJournal), dataOk); });
  Suppressed([&] { dataNok.Remove(name); });
  Suppressed([&] { SaveResumeList(run.TargetFile(files::kDataNokJournal), dataNok); });
}

// Drops a per-macro table, builds it anew from the source and fills it.
void RebuildMacroTable(RunState& run, const std::string& name) {
  run.Ui().SetStatus("lese Daten von " + name + " ...");
  Suppressed([&] { run.targetDatabase->Execute("DROP TABLE [" + name + "]"); });
  Suppressed([&] { run.targetDatabase->TableDefs().Refresh(); });
  bool built = false;
  Suppressed([&] { built = CopyTableDef(*run.sourceDatabase, *run.targetDatabase, name); });
  if (built)
    Suppressed([&] { CopyTableData(run, name); });
  else
    run.Ui().ShowMessage("Tabelle '" + name + "' konnte nicht repariert werden.", MessageIcon::kNone);
}

void RunDataPass(RunState& run, bool dataImportOnly) {
  ResumeList dataNok = LoadResumeList(run.TargetFile(files::kDataNokJournal));
  ResumeList dataOk = LoadResumeList(run.TargetFile(files::kDataOkJournal));
  std::vector<std::string> macroTables;
  for (std::string name = TakeNextTable(run, dataImportOnly); !name.empty(); name = TakeNextTable(run, dataImportOnly)) {
    run.Ui().SetStatus("lese Daten von " + name + " ...");
    run.Ui().ProcessEvents();
    LowerChildKeys(run, name);
    const std::string tableName = run.targetDatabase->TableDefs()[name].Name();
    if (IsSystemTable(tableName) || dataOk.Contains(tableName) || dataNok.Contains(tableName)) continue;
    CopyRowsJournalled(run, tableName, dataNok, dataOk);
    if (EqualsIgnoreCase(tableName, "KD_MakrosKopf")) macroTables = MacroTables(run);
  }
  for (const auto& name : macroTables) RebuildMacroTable(run, name);
  // Closing commits the last rows, so the done marker names a whole target.
  // The marker comes before the journals go: a run that dies between the two
  // leaves the front end its marker, not a target whose journals are gone
  // and whose rows the next run would copy again.
  run.targetDatabase.reset();
  run.sourceDatabase.reset();
  Suppressed([&] { CreateEmptyFile(run.TargetFile(files::kDoneMarker)); });
  Suppressed([&] { DeleteJournals(run.TargetFolder()); });
}

}  // namespace

void RunRepair(RunState& run, const std::string& sourcePath, const std::string& targetPath, bool dataImportOnly) {
  SetUp(run);
  if (!dataImportOnly) {
    DefinitionPass pass{run, sourcePath, LoadResumeList(run.TargetFile(files::kOkJournal)), LoadResumeList(run.TargetFile(files::kNokJournal))};
    std::optional<Failure> openFailure = OpenForNormalRun(run, sourcePath, targetPath);
    RunDefinitionPass(run, pass, openFailure);
    RebuildRelations(run, *run.targetDatabase, *run.sourceDatabase, false);
  } else {
    run.targetDatabase = run.workspace->OpenDatabase(targetPath, false, Password());
    run.sourceDatabase = run.workspace->OpenDatabase(sourcePath, true, Password());
    RebuildRelations(run, *run.targetDatabase, *run.targetDatabase, true);
  }
  RunDataPass(run, dataImportOnly);
}

}  // namespace tabfix
