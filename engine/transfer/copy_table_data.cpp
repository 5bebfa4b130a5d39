#include "engine/transfer/copy_table_data.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>

#include "common/failure.h"
#include "common/progress_record.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"
#include "engine/run/state/journal_files.h"
#include "engine/run/state/row_position.h"
#include "engine/transfer/ace_types.h"
#include "engine/transfer/refused_rows_table.h"

namespace tabfix {
namespace {

constexpr int kText = 10;
constexpr int kMemo = 12;
constexpr int kHeartbeatRows = 50;
// A long table's copy shows its rows done at most this often.
constexpr std::chrono::seconds kRowCountEvery{1};
constexpr int64_t kRowsPerClockLook = 64;

constexpr int kDeepestChild = 16;

std::vector<std::string> ChildTables(dao::Database& target, const std::string& table) {
  std::vector<std::string> children;
  for (const dao::Relation& relation : target.Relations())
    if (EqualsIgnoreCase(relation.Table(), table) && !EqualsIgnoreCase(relation.ForeignTable(), table))
      children.push_back(relation.ForeignTable());
  return children;
}

// True when every table below `table` in the target's relations comes from
// the source, and so is filled again later.
bool ChildrenFromSource(dao::Database& target, dao::Database& source, const std::string& table, int depth = 0) {
  if (depth >= kDeepestChild) return false;
  for (const std::string& child : ChildTables(target, table))
    if (!source.TableDefs().Contains(child) || !ChildrenFromSource(target, source, child, depth + 1)) return false;
  return true;
}

// Empties a target table. Where enforced relations keep its rows (3200),
// its child tables are emptied first if they all come from the source;
// otherwise nothing is emptied and the failure stands.
void EmptyTable(dao::Database& target, dao::Database& source, const std::string& table, int depth = 0) {
  const std::string statement = "DELETE * FROM [" + table + "]";
  std::optional<Failure> failure = Suppressed([&] { target.Execute(statement); });
  if (!failure) return;
  if (failure->Number() != jet::kJetRelatedRecordsExist || depth >= kDeepestChild ||
      (depth == 0 && !ChildrenFromSource(target, source, table)))
    throw *failure;
  for (const std::string& child : ChildTables(target, table)) EmptyTable(target, source, child, depth + 1);
  target.Execute(statement);
}

bool IsEmptyText(const jet::Value& v) {
  return !v.IsNull() && std::holds_alternative<std::string>(v.payload()) && v.As<std::string>().empty();
}

// The numeric value of an article number, whatever numeric type holds it.
double NumberOf(const jet::Value& v) {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_arithmetic_v<T>) {
          return static_cast<double>(x);
        } else if constexpr (std::is_same_v<T, jet::Currency>) {
          return static_cast<double>(x.scaled) / 10000.0;
        } else {
          throw Failure(kErrTypeMismatch, "Typen unverträglich: \"Nummer\" ist keine Zahl");
        }
      },
      v.payload());
}

// Whole and 64 bits wide: the closing number above the greatest one must not
// wrap round onto a row of the user's.
int64_t WholeRoundingHalfEven(double n) {
  double r = std::nearbyint(n);  // the default rounding mode goes to the even neighbour
  if (!(r >= -9.2e18 && r <= 9.2e18)) throw Failure(kErrOverflow, "Überlauf: Artikelnummer " + std::to_string(n));
  return static_cast<int64_t>(r);
}

// The enforced relations of a table to itself, as column names.
struct SelfRelation {
  std::vector<std::string> primary;
  std::vector<std::string> foreign;
};

std::vector<SelfRelation> SelfRelations(dao::Database& target, const std::string& table) {
  std::vector<SelfRelation> relations;
  // Relations that cannot be read enforce nothing here.
  Suppressed([&] {
    for (const dao::Relation& relation : target.Relations()) {
      if (!EqualsIgnoreCase(relation.Table(), table) || !EqualsIgnoreCase(relation.ForeignTable(), table) ||
          (relation.Attributes() & dao::kRelationDontEnforce) != 0)
        continue;
      SelfRelation self;
      for (const dao::Field& field : relation.Fields()) {
        self.primary.push_back(field.Name());
        self.foreign.push_back(field.ForeignName());
      }
      relations.push_back(std::move(self));
    }
  });
  return relations;
}

// Alike for values a key takes as one, as far as the waiting rows need it:
// whole numbers of any width, text of any letter case. A value told apart
// that the key takes as one costs a further round, never a row.
std::string KeyText(const jet::Value& value) {
  std::string key;
  std::visit(
      [&key](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        char number[40];
        if constexpr (std::is_same_v<T, std::monostate>) {
          return;
        } else if constexpr (std::is_same_v<T, std::string>) {
          key = 't';
          key += FoldCase(x);
        } else if constexpr (std::is_integral_v<T>) {
          key = 'n';
          key += std::to_string(x);
        } else if constexpr (std::is_floating_point_v<T>) {
          std::snprintf(number, sizeof number, "f%.17g", static_cast<double>(x));
          key = number;
        } else if constexpr (std::is_same_v<T, jet::DateTime>) {
          std::snprintf(number, sizeof number, "d%.17g", x.days);
          key = number;
        } else if constexpr (std::is_same_v<T, jet::Currency>) {
          key = 'c';
          key += std::to_string(x.scaled);
        } else if constexpr (std::is_same_v<T, jet::Bytes>) {
          key = 'b';
          key.append(x.begin(), x.end());
        } else {
          key = 's';
          key += x.ToString();
        }
      },
      value.payload());
  return key;
}

// A complex value read: the child rows that read, and how many did not.
struct ComplexRead {
  dao::ComplexEntries entries;
  int64_t rows = 0;
  int64_t missing = 0;
  std::optional<Failure> why;  // the first unreadable row's failure
};

// The child rows of the complex value of `field` in the current row: an
// attachment's file name and file, a multi-value field's value, a version
// history's memo text and date. Throws when
// the value cannot be followed to its child rows.
ComplexRead ReadComplexValue(const dao::Field& field) {
  ComplexRead read;
  const jet::ComplexKind kind = field.ComplexKind();
  for (dao::Recordset rows = field.ComplexValue(); !rows.Eof(); rows.MoveNext()) {
    ++read.rows;
    std::optional<Failure> failure = Suppressed([&] { dao::AddComplexEntry(kind, rows, read.entries); });
    if (!failure) continue;
    ++read.missing;
    if (!read.why) read.why = failure;
  }
  return read;
}

RowLoss LossOf(const Failure& failure, bool storing) {
  if (!storing) return RowLoss::kDamaged;
  if (failure.Number() == jet::kJetDuplicateKey) return RowLoss::kDuplicateKey;
  if (failure.Number() == jet::kJetRelatedRecordRequired) return RowLoss::kMissingParent;
  return RowLoss::kRefused;
}

class TableCopy {
 public:
  TableCopy(RunState& run, const std::string& name)
      : run_(run), record_(run.record), name_(name), article_(EqualsIgnoreCase(name, "Artikel")), refused_(run, name) {}

  void Run(bool resume);

 private:
  // A row waiting for its parent row in the same table, read again.
  struct HeldRow {
    int64_t row = 0;
    std::vector<jet::Value> values;  // in the source's field order
    std::vector<std::pair<size_t, Failure>> damage;  // the values that could not be read, and why
    std::map<size_t, ComplexRead> complex;           // the complex values read, by column
    const Failure* DamageAt(size_t k) const {
      for (const auto& [at, failure] : damage)
        if (at == k) return &failure;
      return nullptr;
    }
  };
  struct Refusal {
    Failure failure;
    RowLoss loss;
  };

  bool Open(bool resume);
  void NoteConvertedColumns();
  void NoteConverted(const std::string& column, const std::string& change, const std::string& why);
  void NoteUnlinkedValues();
  bool TakesComplexValues(const dao::Field& from) const;
  int64_t TargetRows();
  int64_t ResumeRow();
  int64_t CopyRows(int64_t firstRow);
  void PaceHeartbeat();
  void CopyRow();
  bool NamesOwnParent() const;
  void FetchWaitingRows(int64_t rowsRead);
  void TakeBackUncommitted();
  std::vector<HeldRow> ReadWaitingRows();
  void FetchHeld(const std::vector<HeldRow>& held);
  std::optional<Refusal> StoreHeld(const HeldRow& held);
  void LoseHeld(const HeldRow& held, const Refusal& refusal);
  size_t SourceColumn(const std::string& name) const;
  std::string KeyOf(const HeldRow& held, const std::vector<std::string>& columns) const;
  void ApplyFieldRules(const std::string& field);
  void CopyStoredResult(const dao::Field& from, const dao::Field& to);
  jet::Value ReadValue(const dao::Field& field);
  ComplexRead ReadComplex(const dao::Field& field);
  void CloseArticleTable();
  void Recover(const Failure& failure);
  void RowFailed(int64_t row, const Failure& failure);
  void KeepRefused(int64_t row);
  void RowPartlyRead(int64_t row);
  int64_t HighestTargetNumber();

  RunState& run_;
  RunRecord& record_;
  const std::string& name_;
  const bool article_;
  int64_t highestNumber_ = 0;
  int16_t rowCounter_ = 0;
  std::chrono::steady_clock::time_point rowCountShown_ = std::chrono::steady_clock::now();
  // Shows "verarbeite Tabelle T: n Datensätze gelesen" now and then.
  void ShowRowCount(int64_t done);
  bool storing_ = false;  // the failing step stored; otherwise it read the source
  bool readingValue_ = false;  // the failing step read a value of the source's row
  std::vector<std::string> damagedColumns_;  // of the current row
  std::string damage_;                       // why the first of them could not be read
  // Complex columns of the current row taken over without some child rows,
  // each named with what is missing, and why.
  std::vector<std::pair<std::string, Failure>> partlyComplex_;
  RefusedRowsTable refused_;
  RowPosition* position_ = nullptr;
  std::optional<dao::Recordset> target_;
  std::optional<dao::Recordset> source_;
  const dao::Recordset* walked_ = nullptr;
  std::vector<SelfRelation> selfRelations_;
  const HeldRow* replay_ = nullptr;  // the row CopyRow stores instead of the source's current one
};

void TableCopy::Run(bool resume) {
  EngineUi& ui = run_.Ui();
  ui.SetStatus(std::string(kRowCopyStep) + " " + name_ + "...");
  ui.ProcessEvents();
  ui.SetWaitCursor(true);
  ui.ProcessEvents();
  position_ = &run_.rowPosition.emplace(run_.TargetFile(files::kRowPosition), name_);
  const RunRecord::Table* known = record_.Find(name_);
  resume = resume && known != nullptr && known->copyBegun && !known->rowsRead;
  if (!Open(resume)) return;
  NoteConvertedColumns();
  selfRelations_ = SelfRelations(*run_.targetDatabase, name_);
  if (resume && article_) highestNumber_ = HighestTargetNumber();
  walked_ = source_->Fields().Count() < target_->Fields().Count() ? &*source_ : &*target_;
  // A copy that died at its waiting rows has read every other row.
  const RunRecord::Table& begun = *record_.Find(name_);
  const int64_t rows = resume && begun.fetchBegun ? begun.fetchBegun->rowsRead : CopyRows(resume ? ResumeRow() : 0);
  FetchWaitingRows(rows);
  NoteUnlinkedValues();
  record_.CopyFinished(name_, rows);
  if (article_) {
    // After the last row there is nothing to resume with: a failure of the
    // closing steps is journalled and ends them.
    if (auto failure = Suppressed([&] { CloseArticleTable(); })) {
      if (IsWriteFailure(*failure)) throw *failure;
      Recover(*failure);
    }
  }
  target_.reset();
  source_->Close();
  ui.SetWaitCursor(false);
}

// Empties the target table unless the copy resumes, and opens both sides.
// False when the source cannot be opened: the table is given up, unless the
// source has no such table.
bool TableCopy::Open(bool resume) {
  dao::Database& target = *run_.targetDatabase;
  // A table of the target that the source lacks keeps its rows: there is
  // nothing to copy into it (a data-only run into a database of the user's).
  if (!run_.sourceDatabase->TableDefs().Contains(name_)) {
    run_.Ui().ShowMessage("Die Quelldatenbank hat keine Tabelle '" + name_ + "'; sie bleibt, wie sie ist.", MessageIcon::kNone);
    run_.Ui().SetWaitCursor(false);
    return false;
  }
  if (!resume) {
    EmptyTable(target, *run_.sourceDatabase, name_);
    refused_.Empty();
    record_.CopyBegun(name_);
  } else {
    refused_.Resume();
  }
  target_ = target.OpenRecordset(name_);
  if (auto failure = Suppressed([&] { source_ = run_.sourceDatabase->OpenRecordset("SELECT * FROM [" + name_ + "]"); })) {
    run_.Ui().ShowMessage(failure->Text(), MessageIcon::kNone);
    AppendJournalLine(run_.TargetFile(files::kErrorJournal),
                      "Tabelle: " + name_ + " - Die Quelltabelle lässt sich nicht lesen: " + failure->Text());
    record_.GiveUpTable(name_, "Die Quelltabelle lässt sich nicht lesen: " + failure->Text());
    target_.reset();
    run_.Ui().SetWaitCursor(false);
    return false;
  }
  return true;
}

// A calculated source column whose target field is plain: its stored
// results are carried without the expression (a target that is calculated
// too keeps it, and takes the results as stored).
std::optional<std::string> LostCalculation(const dao::Field& from, const dao::Field& to) {
  if (!to.Expression().empty()) return std::nullopt;
  return CalculationOf(from);
}

// A source column the target holds otherwise is named once, with the change:
// a type the target lacks whose target field has the type that stands in for
// it, a complex column carried as its value id (its values are in its flat
// table), and a calculated column carried as its stored values.
void TableCopy::NoteConvertedColumns() {
  const std::string version = run_.targetDatabase->Version();
  const std::string format = version == "4.0" ? "Jet 4" : "Version " + version;
  for (const dao::Field& from : source_->Fields()) {
    const std::string& column = from.Name();
    if (!target_->Fields().Contains(column)) continue;
    const dao::Field& to = target_->Fields()[column];
    std::string change;
    std::string why;
    const int targetType = to.Type();
    const JetStandIn* standIn = StandInFor(from.Type(), version);
    if (standIn != nullptr && targetType == standIn->type) {
      change = standIn->change;
      why = "die Zieldatenbank (" + format + ") kennt den Datentyp nicht";
    } else if (from.IsComplex() && !to.IsComplex() && targetType == static_cast<int>(jet::DaoType::kLong)) {
      // An ACE target has the field as such unless its values cannot be
      // followed; then their table is not carried either.
      const std::string flat = FlatTableOf(*run_.sourceDatabase, name_, column);
      const bool ace = TakesComplexColumns(version);
      change = ace ? std::string("nur als Kennung ihrer Werte")
               : flat.empty() ? std::string("als Kennung ihrer Werte")
                              : "als Kennung ihrer Werte, mit deren Tabelle '" + flat + "',";
      why = ace ? std::string("ihre Werte lassen sich nicht bis zu ihrer Tabelle verfolgen")
                : "die Zieldatenbank (" + format + ") kennt keine Anlage- und mehrwertigen Felder";
    } else if (const std::optional<std::string> expression = LostCalculation(from, to)) {
      change = "berechnetes Feld mit seinen gespeicherten Werten, ohne seinen Ausdruck '" + *expression + "',";
      why = "die Werte werden nicht mehr berechnet";
    } else {
      continue;
    }
    NoteConverted(column, change, why);
  }
}

void TableCopy::NoteConverted(const std::string& column, const std::string& change, const std::string& why) {
  const auto& known = record_.Find(name_)->convertedColumns;
  if (std::any_of(known.begin(), known.end(), [&](const auto& c) { return EqualsIgnoreCase(c.first, column); })) return;
  AppendJournalLine(run_.TargetFile(files::kErrorJournal),
                    "Tabelle: " + name_ + " - Spalte '" + column + "': " + change + " übernommen; " + why + ".");
  record_.ColumnConverted(name_, column, change);
}

// A complex source column whose target field is complex too: its values go
// with their rows (into any other, the row keeps only their id).
bool TableCopy::TakesComplexValues(const dao::Field& from) const {
  return from.IsComplex() && target_->Fields().Contains(from.Name()) && target_->Fields()[from.Name()].IsComplex();
}

// Child rows of a complex column that belong to no row (they cannot be read,
// or their link to the row cannot) are missing from the target: the table
// is named as not carried whole, once.
void TableCopy::NoteUnlinkedValues() {
  std::string missing;
  for (const dao::Field& from : source_->Fields()) {
    if (!TakesComplexValues(from)) continue;
    size_t unlinked = 0;
    Suppressed([&] { unlinked = from.UnlinkedComplexValues(); });
    if (unlinked == 0) continue;
    missing += (missing.empty() ? "" : "; ") + std::string("Spalte '") + from.Name() + "': " + std::to_string(unlinked) +
               (unlinked == 1 ? " Wert lässt sich nicht lesen oder keinem Datensatz zuordnen und fehlt"
                              : " Werte lassen sich nicht lesen oder keinem Datensatz zuordnen und fehlen");
  }
  if (missing.empty()) return;
  const RunRecord::Table& known = *record_.Find(name_);
  if (known.givenUp && known.givenUp->find(missing) != std::string::npos) return;
  AppendJournalLine(run_.TargetFile(files::kErrorJournal), "Tabelle: " + name_ + " - " + missing + ".");
  record_.GiveUpTable(name_, known.givenUp ? *known.givenUp + "; " + missing : missing);
}

// The rows committed to the target table (reading it commits).
int64_t TableCopy::TargetRows() {
  int64_t committed = 0;
  for (dao::Recordset rows = run_.targetDatabase->OpenRecordset(name_); !rows.Eof(); rows.MoveNext()) ++committed;
  return committed;
}

// The source row after the one that gave the last row committed to the
// target: the committed rows are the first stored ones, every row before
// them that is not stored is in the run record, lost or waiting.
int64_t TableCopy::ResumeRow() {
  const int64_t committed = TargetRows();
  const RunRecord::Table& known = *record_.Find(name_);
  int64_t row = 0;
  for (int64_t stored = 0; stored < committed; ++row)
    if (known.lostRows.count(row) == 0 && known.waitingRows.count(row) == 0) ++stored;
  return row;
}

int64_t TableCopy::HighestTargetNumber() {
  int64_t highest = 0;
  for (dao::Recordset rows = run_.targetDatabase->OpenRecordset(name_); !rows.Eof(); rows.MoveNext()) {
    jet::Value number = rows.Fields()["Nummer"].Value();
    if (!number.IsNull() && NumberOf(number) > static_cast<double>(highest)) highest = WholeRoundingHalfEven(NumberOf(number));
  }
  return highest;
}

void TableCopy::ShowRowCount(int64_t done) {
  if (done % kRowsPerClockLook != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - rowCountShown_ < kRowCountEvery) return;
  rowCountShown_ = now;
  run_.Ui().SetStatus(RowCountLine(name_, done));
  run_.Ui().ProcessEvents();
}

void TableCopy::PaceHeartbeat() {
  if (rowCounter_ % kHeartbeatRows == 0) {
    run_.WriteHeartbeat();
    rowCounter_ = 0;
  }
  ++rowCounter_;
}

// The rows read.
int64_t TableCopy::CopyRows(int64_t firstRow) {
  if (source_->RecordCount() <= 0) return 0;
  // The position names the row being read: moving to it may be what kills.
  position_->Set(0);
  if (auto failure = Suppressed([&] { source_->MoveFirst(); })) Recover(*failure);
  const auto& lost = record_.Find(name_)->lostRows;
  int64_t row = 0;
  for (; !source_->Eof(); ++row) {
    auto given = lost.find(row);
    const bool skipped = row < firstRow || (given != lost.end() && given->second == RowLoss::kEngineDied);
    if (skipped) {
      // Rows kept from an earlier run still pace the heartbeat.
      PaceHeartbeat();
    } else if (auto failure = Suppressed([&] { CopyRow(); })) {
      if (IsWriteFailure(*failure)) throw *failure;
      RowFailed(row, *failure);
    } else {
      if (given != lost.end() || record_.Find(name_)->waitingRows.count(row) != 0) record_.RowStored(name_, row);
      if (!damagedColumns_.empty()) RowPartlyRead(row);
    }
    ShowRowCount(row + 1);
    // A move that fails would fail again on every retry: the copy ends, and
    // the rows after it are not read.
    position_->Set(row + 1);
    if (auto failure = Suppressed([&] { source_->MoveNext(); })) {
      Recover(*failure);
      record_.GiveUpTable(name_, "Die Datensätze nach Nr. " + std::to_string(row + 1) +
                                     " lassen sich nicht lesen: " + failure->Text());
      ++row;
      break;
    }
  }
  return row;
}

// Whether the pending row names a parent row in its own table.
bool TableCopy::NamesOwnParent() const {
  for (const SelfRelation& relation : selfRelations_) {
    bool named = true;
    for (const std::string& column : relation.foreign) named = named && !target_->Fields()[column].Value().IsNull();
    if (named) return true;
  }
  return false;
}

// The waiting rows, once every other row is in: the rows stored so far are
// committed before their count is noted, so that a resumed copy knows the
// waiting rows it stored as the rows above that count.
void TableCopy::FetchWaitingRows(int64_t rowsRead) {
  const RunRecord::Table& known = *record_.Find(name_);
  if (known.fetchBegun) {
    TakeBackUncommitted();
  } else if (!known.waitingRows.empty()) {
    const int64_t stored = TargetRows();
    record_.FetchBegun(name_, rowsRead, stored);
  }
  if (known.waitingRows.empty()) return;
  run_.Ui().SetStatus("verarbeite Tabelle " + name_ + ": zurückgestellte Datensätze ...");
  run_.Ui().ProcessEvents();
  FetchHeld(ReadWaitingRows());
}

// A copy that died while storing the waiting rows: those the target holds
// are the first ones noted, and one more where the engine died between
// storing the row it ended at and noting it. The others wait again.
void TableCopy::TakeBackUncommitted() {
  const RunRecord::Table& known = *record_.Find(name_);
  const int64_t committed = TargetRows() - known.fetchBegun->storedBefore;
  if (committed == static_cast<int64_t>(known.fetchedRows.size()) + 1 && known.lastDeath &&
      known.waitingRows.count(*known.lastDeath) != 0) {
    // A death noting it leaves the next run the same row.
    position_->Set(*known.lastDeath);
    record_.RowFetched(name_, *known.lastDeath);
  }
  const std::vector<int64_t> fetched = known.fetchedRows;
  for (size_t k = fetched.size(); k > static_cast<size_t>(std::max<int64_t>(committed, 0)); --k)
    record_.RowWaits(name_, fetched[k - 1]);
}

// The waiting rows read again, in source order; a row that can no longer be
// reached is lost as damaged. Rows the engine died at twice stay lost.
std::vector<TableCopy::HeldRow> TableCopy::ReadWaitingRows() {
  const RunRecord::Table& known = *record_.Find(name_);
  std::vector<int64_t> wanted;
  for (int64_t row : known.waitingRows) {
    auto given = known.lostRows.find(row);
    if (given == known.lostRows.end() || given->second != RowLoss::kEngineDied) wanted.push_back(row);
  }
  std::vector<HeldRow> held;
  auto next = wanted.begin();
  position_->Set(0);
  std::optional<Failure> failure = Suppressed([&] { source_->MoveFirst(); });
  for (int64_t row = 0; !failure && next != wanted.end() && !source_->Eof(); ++row) {
    PaceHeartbeat();
    if (row == *next) {
      HeldRow& read = held.emplace_back();
      read.row = row;
      for (const dao::Field& field : source_->Fields()) {
        std::optional<jet::Value> value;
        std::optional<Failure> damage = Suppressed([&] {
          value = field.Value();
          if (TakesComplexValues(field)) read.complex.emplace(read.values.size(), ReadComplexValue(field));
        });
        if (damage) read.damage.emplace_back(read.values.size(), *damage);
        read.values.push_back(value.value_or(jet::Value::Null(jet::DaoType::kText)));
      }
      ++next;
    }
    position_->Set(row + 1);
    failure = Suppressed([&] { source_->MoveNext(); });
  }
  for (; next != wanted.end(); ++next) {
    if (known.lostRows.count(*next) != 0) continue;
    AppendJournalLine(run_.TargetFile(files::kErrorJournal),
                      "Tabelle: " + name_ + " - Datensatz Nr. " + std::to_string(*next + 1) +
                          " lässt sich nicht wieder lesen" + (failure ? ": " + failure->Text() : std::string(".")));
    record_.RowLost(name_, *next, RowLoss::kDamaged);
  }
  return held;
}

size_t TableCopy::SourceColumn(const std::string& name) const {
  size_t k = 0;
  for (const dao::Field& field : source_->Fields()) {
    if (EqualsIgnoreCase(field.Name(), name)) return k;
    ++k;
  }
  return k;
}

// Empty when a value is null or unreadable: such a row names no parent.
std::string TableCopy::KeyOf(const HeldRow& held, const std::vector<std::string>& columns) const {
  std::string key;
  for (const std::string& column : columns) {
    const size_t k = SourceColumn(column);
    if (k >= held.values.size() || held.DamageAt(k) != nullptr || held.values[k].IsNull()) return "";
    key += KeyText(held.values[k]) + '\x1f';
  }
  return key;
}

// Stores the held rows, each once its parent row is in: a row stored wakes
// the rows waiting for its key, so that a chain of any length takes one
// round. A row whose parent is held but never stored (a cycle, a refused
// parent) is tried all the same, to learn why it is refused. Rounds go on
// while one stores a row; the rows left are lost as their last try says.
void TableCopy::FetchHeld(const std::vector<HeldRow>& held) {
  const size_t count = held.size();
  std::vector<std::vector<std::string>> parentKeys(count);
  std::unordered_map<std::string, std::vector<size_t>> byOwnKey;
  for (size_t i = 0; i < count; ++i) {
    for (size_t r = 0; r < selfRelations_.size(); ++r) {
      const std::string tag = std::to_string(r) + ":";
      const std::string parent = KeyOf(held[i], selfRelations_[r].foreign);
      parentKeys[i].push_back(parent.empty() ? parent : tag + parent);
      if (const std::string own = KeyOf(held[i], selfRelations_[r].primary); !own.empty()) byOwnKey[tag + own].push_back(i);
    }
  }
  std::vector<char> stored(count, 0);
  std::vector<std::optional<Refusal>> refusals(count);
  // The key of a parent row that is held and not stored yet.
  const auto heldParent = [&](size_t i) -> std::optional<std::string> {
    for (const std::string& key : parentKeys[i]) {
      auto parents = byOwnKey.find(key);
      if (parents == byOwnKey.end()) continue;
      const auto& rows = parents->second;
      if (std::none_of(rows.begin(), rows.end(), [&](size_t j) { return stored[j] != 0; }) &&
          std::any_of(rows.begin(), rows.end(), [&](size_t j) { return j != i; }))
        return key;
    }
    return std::nullopt;
  };
  for (bool progress = true; progress;) {
    progress = false;
    std::unordered_map<std::string, std::vector<size_t>> waiting;
    std::vector<char> tried(count, 0);
    std::deque<std::pair<size_t, bool>> queue;  // a row, and whether it is tried though its parent is not in
    for (size_t i = 0; i < count; ++i)
      if (!stored[i]) queue.emplace_back(i, false);
    while (true) {
      if (queue.empty()) {
        for (size_t i = 0; i < count; ++i)
          if (!stored[i] && !tried[i]) queue.emplace_back(i, true);
        if (queue.empty()) break;
      }
      const auto [i, anyway] = queue.front();
      queue.pop_front();
      if (stored[i] || (anyway && tried[i])) continue;
      if (!anyway) {
        if (std::optional<std::string> key = heldParent(i)) {
          waiting[*key].push_back(i);
          continue;
        }
      }
      tried[i] = 1;
      refusals[i] = StoreHeld(held[i]);
      if (refusals[i]) continue;
      stored[i] = 1;
      progress = true;
      for (size_t r = 0; r < selfRelations_.size(); ++r) {
        const std::string own = KeyOf(held[i], selfRelations_[r].primary);
        auto woken = own.empty() ? waiting.end() : waiting.find(std::to_string(r) + ":" + own);
        if (woken == waiting.end()) continue;
        for (size_t j : woken->second) queue.emplace_back(j, false);
        waiting.erase(woken);
      }
    }
  }
  for (size_t i = 0; i < count; ++i)
    if (!stored[i] && refusals[i]) LoseHeld(held[i], *refusals[i]);
}

// Nothing when the row is stored and noted; the refusal otherwise.
std::optional<TableCopy::Refusal> TableCopy::StoreHeld(const HeldRow& held) {
  // The position names the row being stored: a death just after its store
  // is counted at the row, which the next run then notes.
  position_->Set(held.row);
  replay_ = &held;
  std::optional<Failure> failure = Suppressed([&] { CopyRow(); });
  replay_ = nullptr;
  if (!failure) {
    record_.RowFetched(name_, held.row);
    if (!damagedColumns_.empty()) RowPartlyRead(held.row);
    return std::nullopt;
  }
  if (IsWriteFailure(*failure)) throw *failure;
  if (target_->EditMode() != 0) target_->CancelUpdate();
  return Refusal{*failure, LossOf(*failure, storing_)};
}

// A held row lost for good, named and kept as a row the main copy refused.
void TableCopy::LoseHeld(const HeldRow& held, const Refusal& refusal) {
  const RunRecord::Table& known = *record_.Find(name_);
  const bool whole = held.damage.empty();
  const bool journalled = known.lostRows.count(held.row) != 0;
  if (!journalled) {
    AppendJournalLine(run_.TargetFile(files::kErrorJournal), "Tabelle: " + name_ + " - " + refusal.failure.Text());
    record_.RowLost(name_, held.row, refusal.loss);
  }
  const bool keep = journalled ? known.keptRows.count(held.row) != 0 && !refused_.Holds(held.row)
                               : refusal.loss != RowLoss::kDamaged;
  bool made = false;
  if (keep && whole && refused_.Keep(source_->Fields(), held.values, held.row, &made) && made)
    target_ = run_.targetDatabase->OpenRecordset(name_);
}

// An intact row the target refuses is kept in the side table too.
void TableCopy::RowFailed(int64_t row, const Failure& failure) {
  const RunRecord::Table& known = *record_.Find(name_);
  // A row an earlier run journalled has its line in ERROR.TXT already; one it
  // kept whose keeping a death took back is kept again.
  if (known.lostRows.count(row) != 0) {
    if (target_->EditMode() != 0) target_->CancelUpdate();
    if (known.keptRows.count(row) != 0 && !refused_.Holds(row)) KeepRefused(row);
    return;
  }
  // Its parent row may come later in the table: it is stored after the others.
  if (storing_ && failure.Number() == jet::kJetRelatedRecordRequired && NamesOwnParent()) {
    if (target_->EditMode() != 0) target_->CancelUpdate();
    if (known.waitingRows.count(row) == 0) record_.RowWaits(name_, row);
    return;
  }
  Recover(failure);
  record_.RowLost(name_, row, LossOf(failure, storing_));
  if (storing_) KeepRefused(row);
}

void TableCopy::KeepRefused(int64_t row) {
  bool made = false;
  // A new table in the target: its recordset on the table is opened anew.
  if (refused_.Keep(*source_, row, &made) && made) target_ = run_.targetDatabase->OpenRecordset(name_);
}

void TableCopy::CopyRow() {
  if (rowCounter_ % kHeartbeatRows == 0) {
    storing_ = false;
    run_.WriteHeartbeat();
    run_.Ui().ProcessEvents();
    rowCounter_ = 0;
  }
  ++rowCounter_;
  target_->AddNew();
  // A value that cannot be read leaves its field at its default; the row is
  // taken over without it. A row none of whose values can be read is no row.
  damagedColumns_.clear();
  partlyComplex_.clear();
  std::optional<Failure> firstDamage;
  size_t fields = 0;
  for (const dao::Field& field : walked_->Fields()) {
    ++fields;
    readingValue_ = false;
    std::optional<Failure> failure = Suppressed([&] { ApplyFieldRules(field.Name()); });
    if (!failure) continue;
    if (!readingValue_) throw *failure;
    damagedColumns_.push_back(field.Name());
    if (!firstDamage) firstDamage = failure;
  }
  if (firstDamage && damagedColumns_.size() == fields) throw *firstDamage;
  for (const auto& [missing, failure] : partlyComplex_) {
    damagedColumns_.push_back(missing);
    if (!firstDamage) firstDamage = failure;
  }
  if (firstDamage) damage_ = firstDamage->Text();
  storing_ = true;
  target_->Update();
}

// A row taken over without the values that could not be read is named.
void TableCopy::RowPartlyRead(int64_t row) {
  const RunRecord::Table& known = *record_.Find(name_);
  if (known.partlyRead.count(row) != 0) return;
  std::string columns;
  for (const auto& column : damagedColumns_) columns += (columns.empty() ? "" : ", ") + column;
  AppendJournalLine(run_.TargetFile(files::kErrorJournal), "Tabelle: " + name_ + " - Datensatz Nr. " +
                                                               std::to_string(row + 1) +
                                                               " teilweise übernommen, ohne " + columns + ": " + damage_);
  record_.RowPartlyRead(name_, row, columns);
}

// A calculated field takes the result its source row stores, as it is:
// null and empty text included, whatever the field's rules (the engine
// evaluates no expression, so the result read is the one kept).
void TableCopy::CopyStoredResult(const dao::Field& from, const dao::Field& to) {
  jet::Value value = ReadValue(from);
  storing_ = true;
  to.SetValue(value);
}

void TableCopy::ApplyFieldRules(const std::string& name) {
  storing_ = true;
  const dao::Field& to = target_->Fields()[name];
  storing_ = false;
  const dao::Field& from = source_->Fields()[name];
  if (!to.Expression().empty()) {
    CopyStoredResult(from, to);
  } else if (to.Type() == kText || to.Type() == kMemo) {
    jet::Value value = CarriedValue(ReadValue(from), to.Type());
    storing_ = true;
    // Null and empty text only go where the field takes zero-length text;
    // elsewhere the field keeps its default value.
    if ((value.IsNull() || IsEmptyText(value)) && !to.AllowZeroLength()) return;
    to.SetValue(value);
  } else if (article_ && EqualsIgnoreCase(name, "Nummer")) {
    const dao::Field& number = target_->Fields()["Nummer"];
    jet::Value value = ReadValue(source_->Fields()["Nummer"]);
    storing_ = true;
    number.SetValue(value);
    jet::Value assigned = number.Value();
    if (!assigned.IsNull() && NumberOf(assigned) > static_cast<double>(highestNumber_))
      highestNumber_ = WholeRoundingHalfEven(NumberOf(assigned));
  } else if (to.IsComplex()) {
    // The row keeps its complex value id, and the value its child rows.
    jet::Value value = ReadValue(from);
    ComplexRead complex = ReadComplex(from);
    storing_ = true;
    to.SetValue(value);
    to.SetComplexValue(std::move(complex.entries));
    if (complex.missing > 0)
      partlyComplex_.emplace_back(std::to_string(complex.missing) + " von " + std::to_string(complex.rows) +
                                      " Werten von " + name,
                                  *complex.why);
  } else {
    jet::Value value = CarriedValue(ReadValue(from), to.Type());
    storing_ = true;
    to.SetValue(value);
  }
}

jet::Value TableCopy::ReadValue(const dao::Field& field) {
  readingValue_ = true;
  if (replay_ != nullptr) {
    const size_t k = SourceColumn(field.Name());
    if (const Failure* damage = replay_->DamageAt(k)) throw *damage;
    jet::Value value = replay_->values[k];
    readingValue_ = false;
    return value;
  }
  jet::Value value = field.Value();
  readingValue_ = false;
  return value;
}

ComplexRead TableCopy::ReadComplex(const dao::Field& field) {
  readingValue_ = true;
  ComplexRead read;
  if (replay_ != nullptr) {
    const size_t k = SourceColumn(field.Name());
    if (const Failure* damage = replay_->DamageAt(k)) throw *damage;
    if (auto found = replay_->complex.find(k); found != replay_->complex.end()) read = found->second;
  } else {
    read = ReadComplexValue(field);
  }
  readingValue_ = false;
  return read;
}

// The closing row above the greatest number, stored and deleted again. A
// "Nummer" that holds text gets none: the deletion could not tell it from a
// row of the user's. A closing number the field cannot hold is refused by
// the field, and nothing is deleted.
void TableCopy::CloseArticleTable() {
  const int type = target_->Fields()["Nummer"].Type();
  if (type == kText || type == kMemo) return;
  const int64_t closing = highestNumber_ + 1;
  target_->AddNew();
  jet::Value number = closing <= std::numeric_limits<int32_t>::max()
                          ? jet::Value(jet::DaoType::kLong, static_cast<int32_t>(closing))
                          : jet::Value(jet::DaoType::kDouble, static_cast<double>(closing));
  target_->Fields()["Nummer"].SetValue(number);
  target_->Fields()["HKZ"].SetValue(jet::Value(jet::DaoType::kText, std::string("ZZZZ")));
  target_->Fields()["BestellNr"].SetValue(jet::Value(jet::DaoType::kText, std::string("ZZZZZZ")));
  target_->Update();
  target_->Close();
  target_.reset();
  run_.targetDatabase->Execute("DELETE FROM Artikel WHERE Nummer=" + std::to_string(closing));
}

void TableCopy::Recover(const Failure& failure) {
  AppendJournalLine(run_.TargetFile(files::kErrorJournal), "Tabelle: " + name_ + " - " + failure.Text());
  if (target_ && target_->EditMode() != 0) target_->CancelUpdate();
}

}  // namespace

void CopyTableData(RunState& run, const std::string& tableName, bool resume) {
  if (tableName.find(']') != std::string::npos) {
    // Such a name cannot stand between brackets in a statement.
    const std::string why = "Der Tabellenname enthält ']' und kann nicht kopiert werden.";
    AppendJournalLine(run.TargetFile(files::kErrorJournal), "Tabelle: " + tableName + " - " + why);
    run.record.GiveUpTable(tableName, why);
    return;
  }
  TableCopy(run, tableName).Run(resume);
}

}  // namespace tabfix
