#include "engine/transfer/copy_table_data.h"

#include <cmath>
#include <limits>

#include "common/failure.h"
#include "common/utf8.h"
#include "common/repair_files.h"
#include "engine/run/state/journal_files.h"

namespace tabfix {
namespace {

constexpr int kText = 10;
constexpr int kMemo = 12;
constexpr int kHeartbeatRows = 50;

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
          throw Failure(13, "Typen unverträglich: \"Nummer\" ist keine Zahl");
        }
      },
      v.payload());
}

int32_t ToLongRoundingHalfEven(double n) {
  double r = std::nearbyint(n);  // the default rounding mode goes to the even neighbour
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw Failure(kErrOverflow, "Überlauf: Artikelnummer " + std::to_string(n));
  return static_cast<int32_t>(r);
}

class TableCopy {
 public:
  TableCopy(RunState& run, const std::string& name)
      : run_(run), name_(name), article_(EqualsIgnoreCase(name, "Artikel")) {}

  void Run();

 private:
  void CopyRows();
  void CopyRow();
  void ApplyFieldRules(const std::string& field);
  void CloseArticleTable();
  void Recover(const Failure& failure);

  RunState& run_;
  const std::string& name_;
  const bool article_;
  int32_t highestNumber_ = 0;
  int16_t rowCounter_ = 0;
  std::optional<dao::Recordset> target_;
  std::optional<dao::Recordset> source_;
  const dao::Recordset* walked_ = nullptr;
};

void TableCopy::Run() {
  EngineUi& ui = run_.Ui();
  ui.SetStatus("verarbeite Tabelle " + name_ + "...");
  ui.ProcessEvents();
  ui.SetWaitCursor(true);
  ui.ProcessEvents();
  dao::Database& target = *run_.targetDatabase;
  target.Execute("DELETE * FROM [" + name_ + "]");
  target_ = target.OpenRecordset(name_);
  if (auto failure = Suppressed([&] { source_ = run_.sourceDatabase->OpenRecordset("SELECT * FROM [" + name_ + "]"); })) {
    ui.ShowMessage(failure->Text(), MessageIcon::kNone);
    target_.reset();
    ui.SetWaitCursor(false);
    return;
  }
  walked_ = source_->Fields().Count() < target_->Fields().Count() ? &*source_ : &*target_;
  CopyRows();
  if (article_) {
    // After the last row there is nothing to resume with: a failure of the
    // closing steps is journalled and ends them.
    if (auto failure = Suppressed([&] { CloseArticleTable(); })) Recover(*failure);
  }
  target_.reset();
  source_->Close();
  ui.SetWaitCursor(false);
}

void TableCopy::CopyRows() {
  if (source_->RecordCount() <= 0) return;
  if (auto failure = Suppressed([&] { source_->MoveFirst(); })) Recover(*failure);
  while (!source_->Eof()) {
    if (auto failure = Suppressed([&] { CopyRow(); })) Recover(*failure);
    // A move that fails would fail again on every retry: the copy ends.
    if (auto failure = Suppressed([&] { source_->MoveNext(); })) {
      Recover(*failure);
      return;
    }
  }
}

void TableCopy::CopyRow() {
  if (rowCounter_ % kHeartbeatRows == 0) {
    run_.WriteHeartbeat();
    run_.Ui().ProcessEvents();
    rowCounter_ = 0;
  }
  ++rowCounter_;
  target_->AddNew();
  for (const dao::Field& field : walked_->Fields()) ApplyFieldRules(field.Name());
  target_->Update();
}

void TableCopy::ApplyFieldRules(const std::string& name) {
  const dao::Field& to = target_->Fields()[name];
  const dao::Field& from = source_->Fields()[name];
  if (to.Type() == kText || to.Type() == kMemo) {
    jet::Value value = from.Value();
    // Null and empty text only go where the field takes zero-length text;
    // elsewhere the field keeps its default value.
    if ((value.IsNull() || IsEmptyText(value)) && !to.AllowZeroLength()) return;
    to.SetValue(value);
  } else if (article_ && EqualsIgnoreCase(name, "Nummer")) {
    const dao::Field& number = target_->Fields()["Nummer"];
    number.SetValue(source_->Fields()["Nummer"].Value());
    jet::Value assigned = number.Value();
    if (!assigned.IsNull() && NumberOf(assigned) > highestNumber_) highestNumber_ = ToLongRoundingHalfEven(NumberOf(assigned));
  } else {
    to.SetValue(from.Value());
  }
}

void TableCopy::CloseArticleTable() {
  const int32_t closing = highestNumber_ + 1;
  target_->AddNew();
  target_->Fields()["Nummer"].SetValue(jet::Value(jet::DaoType::kLong, closing));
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

void CopyTableData(RunState& run, const std::string& tableName) {
  if (tableName.find(']') != std::string::npos) {
    // Such a name cannot stand between brackets in a statement.
    AppendJournalLine(run.TargetFile(files::kErrorJournal),
                      "Tabelle: " + tableName + " - Der Tabellenname enthält ']' und kann nicht kopiert werden.");
    return;
  }
  TableCopy(run, tableName).Run();
}

}  // namespace tabfix
