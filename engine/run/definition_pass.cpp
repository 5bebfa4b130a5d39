#include "engine/run/definition_pass.h"

#include <algorithm>

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "engine/run/state/journal_files.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/transfer/ace_types.h"
#include "engine/transfer/copy_table_def.h"

namespace tabfix {
namespace {

// The engine died building a table's definition this often: it is given up.
constexpr int kDefinitionDeaths = 2;

}  // namespace

std::string ReferenceCopy(const RunState& run, const std::string& letter, const std::string& sourcePath) {
  return run.ProgramFile("MDB/" + letter + "/" + FileNameOf(sourcePath));
}

DefinitionPass::DefinitionPass(RunState& run, const std::string& sourcePath)
    : run_(run),
      sourcePath_(sourcePath),
      ok_(LoadResumeList(run.TargetFile(files::kOkJournal))),
      nok_(LoadResumeList(run.TargetFile(files::kNokJournal))),
      referenceC_(FileExists(ReferenceCopy(run, "C", sourcePath))) {}

void DefinitionPass::Run() {
  // Without a reference copy a table on the NOK journal is one the engine
  // died building (unless the user stopped it there); it is built from the
  // source again, unless that was its second death.
  if (!referenceC_ && !run_.lastRunStopped)
    for (const auto& name : nok_.Names()) run_.record.DefinitionDied(name);
  std::vector<std::string> names;
  for (const dao::TableDef& table : run_.sourceDatabase->TableDefs()) names.push_back(table.Name());
  progress_.tablesTotal =
      static_cast<int>(std::ranges::count_if(names, [](const std::string& name) { return !IsSystemTable(name); }));
  for (const auto& name : names) {
    Table(name);
    if (!IsSystemTable(name)) ++progress_.tablesDone;
  }
  run_.targetDatabase->TableDefs().Refresh();
  Suppressed([&] { DeleteFile(run_.TargetFile(files::kCurrentTableFile)); });
  CreateEmptyFile(run_.TargetFile(files::kSchemaDoneMarker));
}

void DefinitionPass::Table(const std::string& sourceName) {
  run_.WriteHeartbeat();
  dao::Database& target = *run_.targetDatabase;
  const bool present = !Suppressed([&] { (void)target.TableDefs()[sourceName]; });
  if (present || IsSystemTable(sourceName)) return;
  // An ACE target made the table of a complex column's values with its column.
  if (TakesComplexColumns(target.Version()) && IsComplexValueTable(run_.sourceDatabase->TableDefs()[sourceName]))
    return;
  const std::string& name = sourceName;
  progress_.table = name;
  run_.NoteProgress(progress_);
  run_.Ui().SetStatus(std::string(kDefinitionStep) + " für " + name + "...");
  run_.Ui().ProcessEvents();
  Suppressed([&] { WriteSingleLine(run_.TargetFile(files::kCurrentTableFile), name); });
  if (GivenUpAfterDeaths(name)) return;
  // A table the OK list holds keeps the way chosen for the table before it.
  if (!ok_.Contains(name)) fromSource_ = nok_.Count() == 0 || !referenceC_;
  Suppressed([&] { nok_.Add(name); });
  Suppressed([&] { SaveResumeList(run_.TargetFile(files::kNokJournal), nok_); });
  if (fromSource_) {
    BuildFromSource(name);
    nok_.Remove(name);
    SaveResumeList(run_.TargetFile(files::kNokJournal), nok_);
  } else {
    BuildFromReference(name);
  }
  Suppressed([&] { ok_.Add(name); });
  SaveResumeList(run_.TargetFile(files::kOkJournal), ok_);
}

// A table given up is off the NOK journal, so that it counts no further
// deaths, and on the OK journal.
bool DefinitionPass::GivenUpAfterDeaths(const std::string& name) {
  const RunRecord::Table* known = run_.record.Find(name);
  if (known == nullptr || (!known->givenUp && known->definitionDeaths < kDefinitionDeaths)) return false;
  if (!known->givenUp)
    GiveUp(name, "Die Tabellendefinition wird übergangen: das Reparaturprogramm brach beim Aufbau zweimal ab.");
  Suppressed([&] { nok_.Remove(name); });
  SaveResumeList(run_.TargetFile(files::kNokJournal), nok_);
  Suppressed([&] { ok_.Add(name); });
  SaveResumeList(run_.TargetFile(files::kOkJournal), ok_);
  return true;
}

void DefinitionPass::BuildFromSource(const std::string& name) {
  dao::Database& source = *run_.sourceDatabase;
  std::optional<Failure> why;
  if (CopyTableDef(source, *run_.targetDatabase, name, &why)) {
    Suppressed([&] { AppendJournalLine(run_.TargetFile(files::kOkJournal), name); });
    return;
  }
  if (why && IsWriteFailure(*why)) throw *why;
  run_.Ui().ShowMessage("Tabelle '" + name + "' muß ersetzt werden.", MessageIcon::kNone);
  // The first reference copy, in the order C, B, A, whose table has at least
  // the source's fields; failing that, the last one opened. The source's
  // field count is read only once there is a copy: a damaged definition may
  // not give it, and then any copy will do.
  std::optional<dao::Database> reference;
  std::optional<int> sourceFields;
  for (const char* letter : {"C", "B", "A"}) {
    std::string path = ReferenceCopy(run_, letter, sourcePath_);
    if (!FileExists(path)) continue;
    reference = run_.workspace->OpenDatabase(path, true, run_.password);
    if (!sourceFields) {
      sourceFields = 0;
      Suppressed([&] { sourceFields = source.TableDefs()[name].Fields().Count(); });
    }
    if (*sourceFields <= reference->TableDefs()[name].Fields().Count()) break;
  }
  const std::string unreadable = "Die Tabellendefinition ist nicht lesbar" + (why ? ": " + why->Text() : std::string("."));
  if (!reference) return BuildWithoutIndexes(name, unreadable);
  std::optional<Failure> fromReference;
  if (CopyTableDef(*reference, *run_.targetDatabase, name, &fromReference)) return;
  if (fromReference && IsWriteFailure(*fromReference)) throw *fromReference;
  GiveUp(name, unreadable + " Auch die Referenzkopie half nicht" +
                   (fromReference ? ": " + fromReference->Text() : std::string(".")));
}

// No reference copy: the table is built with its fields alone when they can
// be read, so that its rows are not lost with a damaged index; it is named.
void DefinitionPass::BuildWithoutIndexes(const std::string& name, const std::string& unreadable) {
  std::optional<Failure> why;
  if (!CopyTableFields(*run_.sourceDatabase, *run_.targetDatabase, name, &why)) {
    if (why && IsWriteFailure(*why)) throw *why;
    return GiveUp(name, unreadable);
  }
  Suppressed([&] { AppendJournalLine(run_.TargetFile(files::kOkJournal), name); });
  GiveUp(name, unreadable + " Die Tabelle wurde ohne ihre Indizes aufgebaut; ihre Datensätze werden übernommen.");
}

void DefinitionPass::BuildFromReference(const std::string& name) {
  std::optional<Failure> why = Suppressed([&] {
    dao::Database reference = run_.workspace->OpenDatabase(ReferenceCopy(run_, "C", sourcePath_), true, run_.password);
    (void)reference.TableDefs()[name];
    std::optional<Failure> copy;
    if (!CopyTableDef(reference, *run_.targetDatabase, name, &copy) && copy) throw *copy;
  });
  if (!why) return;
  if (IsWriteFailure(*why)) throw *why;
  GiveUp(name, "Die Tabellendefinition ließ sich nicht aus der Referenzkopie aufbauen: " + why->Text());
}

void DefinitionPass::GiveUp(const std::string& name, const std::string& why) {
  AppendJournalLine(run_.TargetFile(files::kErrorJournal), "Tabelle: " + name + " - " + why);
  run_.record.GiveUpTable(name, why);
}

}  // namespace tabfix
