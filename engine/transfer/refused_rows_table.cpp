/*
 * Stores refused rows in a side table built from the source's own fields and enters each in the
 * run record. The constructor takes the side table's name from the record; then Empty clears that
 * table, or Resume works out which recorded rows it really holds. Keep makes the table when
 * needed, writes the row and only then records it, so the record lists rows in the order they were
 * stored, which Resume counts on.
 */
#include "engine/transfer/refused_rows_table.h"

#include <vector>

#include "common/failure.h"
#include "engine/run/state/journal_files.h"
#include "engine/transfer/ace_types.h"

namespace tabfix {
namespace {

constexpr int kText = 10;
constexpr int kMemo = 12;
constexpr int32_t kAutoIncrement = 0x10;  // dbAutoIncrField: the side table takes the values given

}  // namespace

RefusedRowsTable::RefusedRowsTable(RunState& run, const std::string& table) : run_(run), table_(table) {
  if (const RunRecord::Table* known = run.record.Find(table); known != nullptr) name_ = known->sideTable;
}

void RefusedRowsTable::Empty() {
  if (name_ && run_.targetDatabase->TableDefs().Contains(*name_)) run_.targetDatabase->Execute("DELETE * FROM [" + *name_ + "]");
}

void RefusedRowsTable::Resume() {
  const RunRecord::Table* known = run_.record.Find(table_);
  if (!name_ || known == nullptr || !run_.targetDatabase->TableDefs().Contains(*name_)) return;
  // Rows are matched by count, not by content: with 5, 9, 12 in keptOrder and two rows in the
  // table, 5 and 9 enter present_ and 12 stays out, so Holds(12) is false.
  int64_t committed = 0;
  for (dao::Recordset rs = run_.targetDatabase->OpenRecordset(*name_); !rs.Eof(); rs.MoveNext()) ++committed;
  for (int64_t row : known->keptOrder) {
    if (committed-- <= 0) break;
    present_.insert(row);
  }
}

std::string RefusedRowsTable::FreeName() const {
  const std::string base = table_ + "_Importfehler";
  std::string name = base;
  for (int n = 2; run_.targetDatabase->TableDefs().Contains(name); ++n) name = base + std::to_string(n);
  return name;
}

void RefusedRowsTable::Make(const dao::Collection<dao::Field>& fields) {
  dao::Database& target = *run_.targetDatabase;
  const std::string name = FreeName();
  dao::TableDef definition = target.CreateTableDef(name);
  for (const dao::Field& from : fields) {
    // A type the target lacks takes its stand-in, as in the table itself.
    const JetStandIn* standIn = StandInFor(from.Type(), target.Version());
    const int type = standIn != nullptr ? standIn->type : from.Type();
    dao::Field field = definition.CreateField(from.Name(), type, standIn != nullptr ? standIn->size : from.Size());
    if (type == kText || type == kMemo) field.SetAllowZeroLength(true);
    const int32_t attributes = from.Attributes() & ~kAutoIncrement;
    field.SetAttributes(standIn != nullptr ? StandInAttributes(*standIn, attributes) : attributes);
    if (standIn != nullptr) field.SetPrecision(standIn->precision, standIn->scale);
    else field.SetPrecision(from.Precision(), from.Scale());
    definition.Fields().Append(field);
  }
  target.TableDefs().Append(definition);
  // Recorded only after the append, so a failed Make leaves neither the record nor name_ pointing
  // to a table that was not made.
  run_.record.SideTableMade(table_, name);
  name_ = name;
}

bool RefusedRowsTable::Keep(const dao::Recordset& source, int64_t row, bool* made) {
  std::vector<jet::Value> values;
  // Every value is read before the target is touched: one unreadable field gives false and no
  // partial row.
  if (Suppressed([&] {
        for (const dao::Field& field : source.Fields()) values.push_back(field.Value());
      }))
    return false;
  return Keep(source.Fields(), values, row, made);
}

bool RefusedRowsTable::Keep(const dao::Collection<dao::Field>& fields, const std::vector<jet::Value>& values, int64_t row,
                            bool* made) {
  *made = false;
  std::optional<Failure> failure = Suppressed([&] {
    if (!name_ || !run_.targetDatabase->TableDefs().Contains(*name_)) {
      Make(fields);
      *made = true;
    }
    if (!rows_) rows_ = run_.targetDatabase->OpenRecordset(*name_);
    rows_->AddNew();
    size_t k = 0;
    for (const dao::Field& field : fields) {
      const dao::Field& to = rows_->Fields()[field.Name()];
      to.SetValue(CarriedValue(values.at(k++), to.Type()));
    }
    rows_->Update();
  });
  if (failure) {
    // A failure after AddNew can leave the new row pending in rows_, which stays open for later
    // calls, so it is dropped first.
    if (rows_ && rows_->EditMode() != 0) rows_->CancelUpdate();
    if (IsWriteFailure(*failure)) throw *failure;
    return false;
  }
  run_.record.RowKept(table_, row);
  present_.insert(row);
  return true;
}

}  // namespace tabfix
