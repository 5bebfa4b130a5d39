#include "engine/salvage/carry_objects.h"

#include "common/failure.h"
#include "common/repair_files.h"
#include "common/utf8.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/row_position.h"
#include "engine/run/state/program_end.h"
#include "engine/salvage/salvage_database.h"

namespace tabfix {
namespace {

void NoteLostObject(RunState& run, const std::string& name, const std::string& kind, const std::string& reason) {
  for (const RunRecord::LostObject& known : run.record.LostObjects())
    if (EqualsIgnoreCase(known.name, name) && known.kind == kind) return;
  const std::string why = kind + " nicht übernommen: " + reason;
  AppendJournalLine(run.TargetFile(files::kErrorJournal), "Objekt: " + name + " - " + why);
  run.record.ObjectLost(name, kind, why);
}

}  // namespace

void CarryObjects(RunState& run) {
  const char* everything = "Abfragen, Formulare, Berichte, Makros und Module";
  // A carry an engine died in is taken up by the next run, a data-only one
  // too; after a second death the objects are given up.
  const bool fresh = run.SavedRelations && !TakesSalvageWay(run.sourcePath);
  const bool cutOff = run.record.ObjectsBegunCount() > 0;
  if (run.record.ObjectsDoneYet() || (!fresh && !cutOff)) return;
  // A carry that ended in a journal write, or by the user's stop, is no
  // death at the objects (the position names the carry while it runs).
  const std::optional<RowPosition::At> ended = RowPosition::Read(run.TargetFile(files::kRowPosition));
  if (cutOff && ended && ended->table == kObjectsStep && (ended->writing || run.lastRunStopped))
    run.record.ObjectsEndedWithoutDeath();
  if (run.record.ObjectsBegunCount() >= 2) {
    NoteLostObject(run, everything, "Objekte", "das Reparaturprogramm brach beim Übernehmen zweimal ab.");
    run.record.ObjectsDone();
    return;
  }
  run.rowPosition.emplace(run.TargetFile(files::kRowPosition), kObjectsStep);
  run.record.ObjectsBegun();
  dao::ObjectsCopied copied;
  if (auto failure = Suppressed([&] { copied = run.targetDatabase->CopyObjectsFrom(*run.sourceDatabase); })) {
    Suppressed([&] { NoteLostObject(run, everything, "Objekte", failure->Text()); });
    if (IsWriteFailure(*failure)) throw ProgramEnd{kExitGaveUp, "Die Reparatur wurde abgebrochen: " + failure->Text()};
  }
  for (const dao::ObjectNotCopied& object : copied.skipped) NoteLostObject(run, object.name, object.kind, object.reason);
  run.record.ObjectsDone();
}

}  // namespace tabfix
