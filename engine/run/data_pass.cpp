#include "engine/run/data_pass.h"

#include <cstdio>

#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "engine/run/recovery_report.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/program_end.h"
#include "engine/run/state/resume_list.h"
#include "engine/run/state/row_position.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/transfer/copy_table_data.h"
#include "engine/transfer/copy_table_def.h"

namespace tabfix {
namespace {

// Deaths at one row (or before the rows) after which it is skipped (given
// up); deaths at a row already skipped after which the table is given up.
constexpr int kRowDeaths = 2;
constexpr int kSkippedRowDeaths = 3;

// "000": at least three digits, zero-filled.
std::string MacroTableName(const jet::Value& id) {
  long long n = std::visit(
      [](const auto& x) -> long long {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_integral_v<T>) return static_cast<long long>(x);
        else throw Failure(kErrTypeMismatch, "Typen unverträglich: MakroID ist keine ganze Zahl");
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
  if (smallest > 0 && !dataImportOnly) throw ProgramEnd{kExitStop, ""};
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

void JournalTable(RunState& run, const std::string& name, const std::string& why) {
  AppendJournalLine(run.TargetFile(files::kErrorJournal), "Tabelle: " + name + " - " + why);
}

// The target or a journal cannot be written: the run ends, and no further
// run is started. What can still be written names the table.
[[noreturn]] void GiveUpRun(RunState& run, const std::string& name, const Failure& failure) {
  Suppressed([&] { JournalTable(run, name, failure.Text()); });
  Suppressed([&] { run.record.GiveUpTable(name, failure.Text()); });
  throw ProgramEnd{kExitGaveUp, "Die Reparatur wurde abgebrochen: " + failure.Text()};
}

// Suppressed, as the journals around a table are; but a full disk ends the run.
void Guarded(RunState& run, const std::string& name, const std::function<void()>& step) {
  if (auto failure = Suppressed(step); failure && IsWriteFailure(*failure)) GiveUpRun(run, name, *failure);
}

class DataPass {
 public:
  DataPass(RunState& run, bool dataImportOnly)
      : run_(run),
        dataImportOnly_(dataImportOnly),
        dataNok_(LoadResumeList(run.TargetFile(files::kDataNokJournal))),
        dataOk_(LoadResumeList(run.TargetFile(files::kDataOkJournal))),
        died_(run.lastRunStopped ? std::nullopt : RowPosition::Read(run.TargetFile(files::kRowPosition))) {
    // A stopped run's row is no death, neither now nor after a later one;
    // a stop in the carrying of the objects is the carry's to judge.
    const std::optional<RowPosition::At> stopped =
        run.lastRunStopped ? RowPosition::Read(run.TargetFile(files::kRowPosition)) : std::nullopt;
    if (stopped && stopped->table != kObjectsStep)
      Suppressed([&] { DeleteFile(run.TargetFile(files::kRowPosition)); });
  }

  void Run();

 private:
  bool GivenUpAfterDeaths(const std::string& name);
  int64_t StoredRowCount(const std::string& name);
  void CopyRowsJournalled(const std::string& name, bool resume);
  void NameFailedCopy(const std::string& name, const std::optional<Failure>& failure);
  void RebuildMacroTable(const std::string& name);
  void Complete();

  RunState& run_;
  const bool dataImportOnly_;
  ResumeList dataNok_;
  ResumeList dataOk_;
  std::optional<RowPosition::At> died_;  // where the last row copy was when its engine ended
};

void DataPass::Run() {
  std::vector<std::string> macroTables;
  // Tables done count those done by earlier runs; side tables are none.
  ProgressRecord progress{kRowCopyStep, "", 0, run_.loadOrder.Count(), -1};
  for (std::string name = TakeNextTable(run_, dataImportOnly_); !name.empty(); name = TakeNextTable(run_, dataImportOnly_)) {
    run_.Ui().SetStatus("lese Daten von " + name + " ...");
    run_.Ui().ProcessEvents();
    LowerChildKeys(run_, name);
    const std::string tableName = run_.targetDatabase->TableDefs()[name].Name();
    if (IsSystemTable(tableName) || run_.record.IsSideTable(tableName)) {
      --progress.tablesTotal;
      continue;
    }
    // A table whose copy began and did not return is resumed.
    const bool resume = dataNok_.Contains(tableName);
    if (dataOk_.Contains(tableName) || (resume && GivenUpAfterDeaths(tableName))) {
      ++progress.tablesDone;
      continue;
    }
    progress.table = tableName;
    progress.rowsExpected = StoredRowCount(tableName);
    run_.NoteProgress(progress);
    CopyRowsJournalled(tableName, resume);
    ++progress.tablesDone;
    if (EqualsIgnoreCase(tableName, "KD_MakrosKopf")) macroTables = MacroTables(run_);
  }
  for (const auto& name : macroTables) RebuildMacroTable(name);
  Complete();
}

// The rows the source's definition of the table counts, as a guess of what
// its copy reads; -1 when the definition cannot be read.
int64_t DataPass::StoredRowCount(const std::string& name) {
  int64_t rows = -1;
  Suppressed([&] { rows = run_.sourceDatabase->TableDefs()[name].Definition().stored_row_count; });
  return rows;
}

// Counts the death of the last copy of `name`, and skips the row it died at
// twice, or gives the table up. A death writing a journal is counted at no
// row (the row is read again); only where the copy ended is noted.
bool DataPass::GivenUpAfterDeaths(const std::string& name) {
  // The position file names the table being copied when the engine ended;
  // one naming another table says nothing of this one.
  if (!died_ || !EqualsIgnoreCase(died_->table, name)) return false;
  const int64_t row = died_->row;
  if (died_->writing)
    run_.record.DiedWritingJournal(name, row);
  else
    run_.record.RowDied(name, row);
  // Counted once: a run that dies before its copy notes a row anew died
  // elsewhere.
  Suppressed([&] { DeleteFile(run_.TargetFile(files::kRowPosition)); });
  if (died_->writing) return false;
  const RunRecord::Table& known = *run_.record.Find(name);
  const int deaths = known.deaths.at(row);
  std::optional<std::string> why;
  if (row == RowPosition::kBeforeRows && deaths >= kRowDeaths) {
    why = "Die Tabelle wird übergangen: das Reparaturprogramm brach vor ihrem ersten Datensatz zweimal ab.";
  } else if (deaths >= kSkippedRowDeaths) {
    why = "Die Datensätze ab Nr. " + std::to_string(row + 1) +
          " werden übergangen: das Reparaturprogramm brach dort wiederholt ab.";
  } else if (deaths >= kRowDeaths && known.lostRows.count(row) == 0) {
    JournalTable(run_, name, "Datensatz Nr. " + std::to_string(row + 1) +
                                 " wird übergangen: das Reparaturprogramm brach beim Lesen zweimal ab.");
    run_.record.RowLost(name, row, RowLoss::kEngineDied);
  }
  if (!why) return false;
  JournalTable(run_, name, *why);
  run_.record.GiveUpTable(name, *why);
  Guarded(run_, name, [&] { dataOk_.Add(name); });
  Guarded(run_, name, [&] { SaveResumeList(run_.TargetFile(files::kDataOkJournal), dataOk_); });
  return true;
}

// Copies one table's rows between the data journals. It goes on the data-OK
// journal before it leaves the data-NOK journal: a run that dies in between
// must not leave it on neither, or the next run would copy its rows again.
// A copy that fails as a whole is named in ERROR.TXT and the report; one that
// cannot write the target ends the run.
void DataPass::CopyRowsJournalled(const std::string& name, bool resume) {
  Guarded(run_, name, [&] { dataNok_.Add(name); });
  Guarded(run_, name, [&] { SaveResumeList(run_.TargetFile(files::kDataNokJournal), dataNok_); });
  std::optional<Failure> failure = Suppressed([&] { CopyTableData(run_, name, resume); });
  // Reading the target commits the rows just added: the journals must not
  // call a table copied while a death could still take its rows away.
  if (!failure) failure = Suppressed([&] { (void)run_.targetDatabase->TableDefs(); });
  NameFailedCopy(name, failure);
  Guarded(run_, name, [&] { dataOk_.Add(name); });
  Guarded(run_, name, [&] { SaveResumeList(run_.TargetFile(files::kDataOkJournal), dataOk_); });
  Guarded(run_, name, [&] { dataNok_.Remove(name); });
  Guarded(run_, name, [&] { SaveResumeList(run_.TargetFile(files::kDataNokJournal), dataNok_); });
}

// A copy that failed as a whole is named; one that cannot write the target
// ends the run.
void DataPass::NameFailedCopy(const std::string& name, const std::optional<Failure>& failure) {
  if (!failure) return;
  if (IsWriteFailure(*failure)) GiveUpRun(run_, name, *failure);
  Guarded(run_, name, [&] { JournalTable(run_, name, failure->Text()); });
  Guarded(run_, name, [&] { run_.record.GiveUpTable(name, failure->Text()); });
}

// Drops a per-macro table, builds it anew from the source and fills it.
void DataPass::RebuildMacroTable(const std::string& name) {
  run_.Ui().SetStatus("lese Daten von " + name + " ...");
  Guarded(run_, name, [&] { run_.targetDatabase->Execute("DROP TABLE [" + name + "]"); });
  Guarded(run_, name, [&] { run_.targetDatabase->TableDefs().Refresh(); });
  bool built = false;
  std::optional<Failure> why;
  Guarded(run_, name, [&] { built = CopyTableDef(*run_.sourceDatabase, *run_.targetDatabase, name, &why); });
  if (why && IsWriteFailure(*why)) GiveUpRun(run_, name, *why);
  if (built) {
    NameFailedCopy(name, Suppressed([&] { CopyTableData(run_, name); }));
    return;
  }
  const std::string text = "Tabelle '" + name + "' konnte nicht repariert werden.";
  run_.Ui().ShowMessage(text, MessageIcon::kNone);
  Guarded(run_, name, [&] { JournalTable(run_, name, text); });
  Guarded(run_, name, [&] { run_.record.GiveUpTable(name, text); });
}

// Closing commits the last rows, so the report and the done marker speak of
// a whole target; a close that fails ends the run without them. The marker
// comes before the journals go: a run that dies between the two leaves the
// front end its marker, not a target whose journals are gone and whose rows
// the next run would copy again.
void DataPass::Complete() {
  NoteTablesTheTargetLacks(run_);
  if (auto failure = Suppressed([&] { run_.targetDatabase->Close(); })) {
    if (IsWriteFailure(*failure)) throw ProgramEnd{kExitGaveUp, "Die Reparatur wurde abgebrochen: " + failure->Text()};
    throw *failure;
  }
  run_.targetDatabase.reset();
  run_.sourceDatabase.reset();
  if (auto failure = Suppressed([&] { WriteRecoveryReport(run_); }); failure && IsWriteFailure(*failure))
    throw ProgramEnd{kExitGaveUp, "Die Reparatur wurde abgebrochen: " + failure->Text()};
  Suppressed([&] { CreateEmptyFile(run_.TargetFile(files::kDoneMarker)); });
  Suppressed([&] { DeleteJournals(run_.TargetFolder()); });
  Suppressed([&] { DeleteFile(run_.TargetFile(files::kWorkingCopy)); });
}

}  // namespace

void RunDataPass(RunState& run, bool dataImportOnly) { DataPass(run, dataImportOnly).Run(); }

}  // namespace tabfix
