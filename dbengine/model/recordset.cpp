#include "dbengine/model/recordset.h"

#include <optional>

#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"

namespace tabfix::dao {

// The scan over the table's row slots and the row it stands on; the fields
// read their values from here.
class Recordset::Cursor : public RowSource {
 public:
  Cursor(std::shared_ptr<DatabaseState> database, const TableDef& table)
      : database_(std::move(database)), name_(table.Name()), table_(table.SharedDefinition()) {
    jet::TablePages found = jet::FindTablePages(database_->file->pages(), *table_, database_->inventory);
    pages_ = std::move(found.pages);
    for (const Field& field : table.Fields()) columns_.push_back(ColumnNamed(field.Name()));
    MoveFirst();
  }

  void MoveFirst() {
    CheckOpen();
    scanner_.emplace(database_->file->pages(), *table_, pages_);
    position_ = -1;
    Advance();
  }

  void MoveNext() {
    CheckOpen();
    if (eof_) throw Failure(kErrNoCurrentRecord, "Tabelle '" + name_ + "': kein aktueller Datensatz.");
    Advance();
  }

  jet::Value ValueAt(size_t position) const override {
    CheckOpen();
    if (eof_) throw Failure(kErrNoCurrentRecord, "Tabelle '" + name_ + "': kein aktueller Datensatz.");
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
  void Close() { closed_ = true; }

 private:
  void CheckOpen() const {
    database_->CheckOpen();
    if (closed_) throw Failure(kErrObjectClosed, "Die Datensatzgruppe der Tabelle '" + name_ + "' ist geschlossen.");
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
  std::vector<uint32_t> pages_;
  std::vector<const jet::Column*> columns_;  // per field position
  std::optional<jet::RowScanner> scanner_;
  mutable std::optional<jet::Result<jet::RowLayout>> layout_;
  int32_t position_ = -1;
  int32_t visited_ = 0;
  bool eof_ = true;
  bool closed_ = false;
};

Recordset::Recordset(std::shared_ptr<DatabaseState> database, const TableDef& table)
    : cursor_(std::make_shared<Cursor>(std::move(database), table)) {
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

}  // namespace tabfix::dao
