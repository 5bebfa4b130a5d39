#include "dbengine/model/recordset.h"

#include <map>
#include <optional>

#include "dbengine/longvalue/attachment_data.h"
#include "dbengine/model/complex_value.h"
#include "dbengine/model/value_conversion.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"

namespace tabfix::dao {
namespace {

// The rows a cursor walks, in order.
class RowWalk {
 public:
  virtual ~RowWalk() = default;
  // Back before the first row.
  virtual void Restart() = 0;
  // Moves to the next row; false after the last.
  virtual bool Next() = 0;
  virtual jet::RowPointer location() const = 0;
  virtual const jet::Result<jet::RowBytes>& row() const = 0;
};

// Every row of a table, in page order.
class TableScan : public RowWalk {
 public:
  TableScan(DatabaseState& database, const jet::TableDefinition& table)
      : pages_(database.file->pages()), table_(table), found_(jet::FindTablePages(pages_, table, database.inventory)) {}

  // With the map's damage: the scan then looks for moved rows whose
  // pointers the missing pages held.
  void Restart() override { scanner_.emplace(pages_, table_, found_); }
  bool Next() override { return scanner_->Next(); }
  jet::RowPointer location() const override { return scanner_->location(); }
  const jet::Result<jet::RowBytes>& row() const override { return scanner_->row(); }

 private:
  jet::PageSource& pages_;
  const jet::TableDefinition& table_;
  jet::TablePages found_;
  std::optional<jet::RowScanner> scanner_;
};

// The rows where an earlier scan found them.
class ListedRows : public RowWalk {
 public:
  ListedRows(jet::PageSource& pages, const jet::TableDefinition& table, std::vector<jet::RowPointer> rows)
      : pages_(pages), table_(table), rows_(std::move(rows)) {}

  void Restart() override { next_ = 0; }
  bool Next() override {
    if (next_ >= rows_.size()) return false;
    row_.emplace(jet::ReadRowBody(pages_, table_, rows_[next_++]));
    return true;
  }
  jet::RowPointer location() const override { return next_ == 0 ? jet::RowPointer{} : rows_[next_ - 1]; }
  const jet::Result<jet::RowBytes>& row() const override { return *row_; }

 private:
  jet::PageSource& pages_;
  const jet::TableDefinition& table_;
  std::vector<jet::RowPointer> rows_;
  size_t next_ = 0;
  std::optional<jet::Result<jet::RowBytes>> row_;
};

}  // namespace

// The walk over the rows and the row it stands on; the fields read their
// values from here.
class Recordset::Cursor : public RowSource {
 public:
  Cursor(std::shared_ptr<DatabaseState> database, const TableDef& table, RowAdder adder)
      : Cursor(std::move(database), table, {table.Fields().begin(), table.Fields().end()}, std::move(adder), {}) {
    walk_ = std::make_unique<TableScan>(*database_, *table_);
    MoveFirst();
  }

  Cursor(std::shared_ptr<DatabaseState> database, ChildRows rows)
      : Cursor(std::move(database), rows.table, std::move(rows.fields), {}, rows.file_data) {
    walk_ = std::make_unique<ListedRows>(database_->file->pages(), *table_, std::move(rows.rows));
    MoveFirst();
  }

  const std::vector<Field>& fields() const { return fields_; }

  void AddNew() {
    CheckOpen();
    if (!adder_)
      throw Failure(jet::kJetReadOnly, "Die Datenbank '" + database_->file->path() + "' ist schreibgeschützt.");
    if (!defaults_) {
      defaults_.emplace();
      for (const Field& field : fields_) defaults_->push_back(DefaultValueOf(field.Data()));
    }
    pending_ = *defaults_;
    pending_complex_.clear();
  }

  void Assign(size_t position, const jet::Value& value) override {
    CheckPending();
    (*pending_)[position] = ConvertForField(fields_[position].Data(), value);
  }

  void AssignComplex(size_t position, ComplexEntries entries) override {
    CheckPending();
    pending_complex_[position] = std::move(entries);
  }

  void Update() {
    CheckPending();
    Recordset::ComplexRow complex;
    for (const auto& [position, entries] : pending_complex_) complex.emplace_back(fields_[position].Name(), entries);
    adder_(name_, *pending_, complex);
    pending_.reset();
    pending_complex_.clear();
  }

  void CancelUpdate() {
    CheckPending();
    pending_.reset();
    pending_complex_.clear();
  }

  int EditMode() const { return pending_ ? kEditAdd : kEditNone; }

  void MoveFirst() {
    CheckOpen();
    walk_->Restart();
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
    if (position == file_data_) return AttachmentFile(*value);
    return std::move(value).value();
  }

  Recordset ComplexValueAt(size_t position) const override {
    const jet::Value id = ValueAt(position);
    std::shared_ptr<const ComplexValues> values = Values(position);
    ChildRows rows{values->flat, values->fields, {}, values->file_data};
    if (const auto* key = std::get_if<int32_t>(&id.payload())) {
      if (auto found = values->rows.find(*key); found != values->rows.end()) rows.rows = found->second;
    }
    return Recordset(database_, std::move(rows));
  }

  jet::ComplexKind ComplexKindAt(size_t position) const override {
    CheckOpen();
    return Values(position)->kind;
  }

  size_t UnlinkedComplexValuesAt(size_t position) const override {
    CheckOpen();
    return Values(position)->unlinked;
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
    pending_complex_.clear();
    closed_ = true;
  }

 private:
  Cursor(std::shared_ptr<DatabaseState> database, const TableDef& table, std::vector<Field> fields, RowAdder adder,
         std::optional<size_t> file_data)
      : database_(std::move(database)),
        name_(table.Name()),
        table_(table.SharedDefinition()),
        fields_(std::move(fields)),
        adder_(std::move(adder)),
        file_data_(file_data) {
    for (const Field& field : fields_) columns_.push_back(ColumnNamed(field.Name()));
  }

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
    eof_ = !walk_->Next();
    if (eof_) return;
    ++position_;
    visited_ = std::max(visited_, position_ + 1);
  }

  const jet::Result<jet::RowLayout>& Layout() const {
    if (!layout_) {
      const jet::Result<jet::RowBytes>& row = walk_->row();
      layout_.emplace(row ? jet::RowLayout::Parse(row->bytes, *table_) : jet::Result<jet::RowLayout>(row.error()));
    }
    return *layout_;
  }

  // The file an attachment's stored FileData holds.
  jet::Value AttachmentFile(const jet::Value& stored) const {
    const auto* bytes = std::get_if<jet::Bytes>(&stored.payload());
    if (bytes == nullptr) return stored;
    jet::Result<jet::Bytes> file = jet::UnwrapAttachmentData(jet::ByteView(*bytes));
    if (!file) Fail(file.error());
    return jet::Value(stored.type(), std::move(file).value());
  }

  std::shared_ptr<const ComplexValues> Values(size_t position) const {
    return ComplexValuesOf(*database_, name_, *table_, *columns_[position]);
  }

  [[noreturn]] void Fail(const jet::Error& error) const {
    const jet::RowPointer at = walk_->location();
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
  std::vector<Field> fields_;                 // their descriptions
  std::vector<const jet::Column*> columns_;  // per field position
  RowAdder adder_;
  std::optional<size_t> file_data_;  // the attachment's FileData among the fields
  std::optional<std::vector<jet::Value>> defaults_;  // of fields_, from the first AddNew
  std::optional<std::vector<jet::Value>> pending_;  // after AddNew, in field order
  std::map<size_t, ComplexEntries> pending_complex_;  // by field position
  std::unique_ptr<RowWalk> walk_;
  mutable std::optional<jet::Result<jet::RowLayout>> layout_;
  int32_t position_ = -1;
  int32_t visited_ = 0;
  bool eof_ = true;
  bool closed_ = false;
};

Recordset::Recordset(std::shared_ptr<DatabaseState> database, const TableDef& table, RowAdder adder)
    : cursor_(std::make_shared<Cursor>(std::move(database), table, std::move(adder))) {
  Bind();
}

Recordset::Recordset(std::shared_ptr<DatabaseState> database, ChildRows rows)
    : cursor_(std::make_shared<Cursor>(std::move(database), std::move(rows))) {
  Bind();
}

void Recordset::Bind() {
  std::vector<Field> fields;
  size_t position = 0;
  for (const Field& field : cursor_->fields()) fields.push_back(field.BoundTo(cursor_, position++));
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
