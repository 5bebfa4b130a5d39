#include "dbengine/model/recordset.h"

#include <optional>

#include "dbengine/model/value_conversion.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"

namespace tabfix::dao {

// The scan over the table's row slots and the row it stands on; the fields
// read their values from here.
class Recordset::Cursor : public RowSource {
 public:
  Cursor(std::shared_ptr<DatabaseState> database, const TableDef& table, RowAdder adder)
      : database_(std::move(database)), name_(table.Name()), table_(table.SharedDefinition()), adder_(std::move(adder)) {
    found_ = jet::FindTablePages(database_->file->pages(), *table_, database_->inventory);
    for (const Field& field : table.Fields()) {
      columns_.push_back(ColumnNamed(field.Name()));
      fields_.push_back(field);
    }
    MoveFirst();
  }

  void AddNew() {
    CheckOpen();
    if (!adder_)
      throw Failure(jet::kJetReadOnly, "Die Datenbank '" + database_->file->path() + "' ist schreibgeschützt.");
    if (!defaults_) {
      defaults_.emplace();
      for (const Field& field : fields_) defaults_->push_back(DefaultValueOf(field.Data()));
    }
    pending_ = *defaults_;
  }

  void Assign(size_t position, const jet::Value& value) override {
    CheckPending();
    (*pending_)[position] = ConvertForField(fields_[position].Data(), value);
  }

  void Update() {
    CheckPending();
    adder_(name_, *pending_);
    pending_.reset();
  }

  void CancelUpdate() {
    CheckPending();
    pending_.reset();
  }

  int EditMode() const { return pending_ ? kEditAdd : kEditNone; }

  void MoveFirst() {
    CheckOpen();
    // With the map's damage: the scan then looks for moved rows whose
    // pointers the missing pages held.
    scanner_.emplace(database_->file->pages(), *table_, found_);
    position_ = -1;
    Advance();
  }

  void MoveNext() {
    CheckOpen();
    if (eof_) throw Failure(jet::kJetNoCurrentRecord, "Tabelle '" + name_ + "': kein aktueller Datensatz.");
    Advance();
  }

  jet::Value ValueAt(size_t position) const override {
    CheckOpen();
    if (pending_) return (*pending_)[position];
    if (eof_) throw Failure(jet::kJetNoCurrentRecord, "Tabelle '" + name_ + "': kein aktueller Datensatz.");
    const jet::Result<jet::RowLayout>& layout = Layout();
    if (!layout) Fail(layout.error());
    jet::Result<jet::Value> value =
        jet::DecodeColumnValue(*layout, *columns_[position], database_->file->text(), database_->file->pages());
    if (!value) Fail(value.error());
    return std::move(value).value();
  }

  int32_t RecordCount() const {
    CheckOpen();
    return visited_;
  }
  bool Eof() const {
    CheckOpen();
    return eof_;
  }
  void Close() {
    pending_.reset();
    closed_ = true;
  }

 private:
  void CheckOpen() const {
    database_->CheckOpen();
    if (closed_)
      throw Failure(jet::kJetObjectClosed, "Die Datensatzgruppe der Tabelle '" + name_ + "' ist geschlossen.");
  }

  void CheckPending() const {
    CheckOpen();
    if (!pending_) {
      throw Failure(jet::kJetNoAddOrEdit, "Tabelle '" + name_ + "': kein neuer Datensatz begonnen (AddNew fehlt).");
    }
  }

  void Advance() {
    layout_.reset();
    eof_ = !scanner_->Next();
    if (eof_) return;
    ++position_;
    visited_ = std::max(visited_, position_ + 1);
  }

  const jet::Result<jet::RowLayout>& Layout() const {
    if (!layout_) {
      const jet::Result<jet::RowBytes>& row = scanner_->row();
      layout_.emplace(row ? jet::RowLayout::Parse(row->bytes, *table_) : jet::Result<jet::RowLayout>(row.error()));
    }
    return *layout_;
  }

  [[noreturn]] void Fail(const jet::Error& error) const {
    const jet::RowPointer at = scanner_->location();
    throw Failure(error.number, "Tabelle '" + name_ + "', Seite " + std::to_string(at.page) + ", Zeile " +
                                    std::to_string(at.slot) + ": " + error.text);
  }

  const jet::Column* ColumnNamed(const std::string& name) const {
    for (const jet::Column& column : table_->columns) {
      if (column.name == name) return &column;
    }
    return nullptr;
  }

  std::shared_ptr<DatabaseState> database_;
  std::string name_;
  std::shared_ptr<const jet::TableDefinition> table_;
  jet::TablePages found_;
  std::vector<const jet::Column*> columns_;  // per field position
  std::vector<Field> fields_;                 // their descriptions
  RowAdder adder_;
  std::optional<std::vector<jet::Value>> defaults_;  // of fields_, from the first AddNew
  std::optional<std::vector<jet::Value>> pending_;  // after AddNew, in field order
  std::optional<jet::RowScanner> scanner_;
  mutable std::optional<jet::Result<jet::RowLayout>> layout_;
  int32_t position_ = -1;
  int32_t visited_ = 0;
  bool eof_ = true;
  bool closed_ = false;
};

Recordset::Recordset(std::shared_ptr<DatabaseState> database, const TableDef& table, RowAdder adder)
    : cursor_(std::make_shared<Cursor>(std::move(database), table, std::move(adder))) {
  std::vector<Field> fields;
  size_t position = 0;
  for (const Field& field : table.Fields()) fields.push_back(field.BoundTo(cursor_, position++));
  fields_ = Collection<Field>(std::move(fields));
}

const Collection<Field>& Recordset::Fields() const { return fields_; }
int32_t Recordset::RecordCount() const { return cursor_->RecordCount(); }
bool Recordset::Eof() const { return cursor_->Eof(); }
void Recordset::MoveFirst() { cursor_->MoveFirst(); }
void Recordset::MoveNext() { cursor_->MoveNext(); }
void Recordset::Close() { cursor_->Close(); }
void Recordset::AddNew() { cursor_->AddNew(); }
int Recordset::EditMode() const { return cursor_->EditMode(); }
void Recordset::Update() { cursor_->Update(); }
void Recordset::CancelUpdate() { cursor_->CancelUpdate(); }

}  // namespace tabfix::dao
