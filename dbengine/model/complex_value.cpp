#include "dbengine/model/complex_value.h"

#include "dbengine/model/tabledef_reader.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"

namespace tabfix::dao {
namespace {

[[noreturn]] void Fail(const std::string& table, const jet::Column& column, const std::string& why) {
  throw Failure(jet::kJetCorrupt, "Komplexes Feld '" + column.name + "' der Tabelle '" + table + "': " + why);
}

const jet::CatalogObject* ObjectWithId(const jet::Catalog& catalog, int32_t id) {
  for (const jet::CatalogObject& object : catalog.objects)
    if (object.id == id) return &object;
  return nullptr;
}

const jet::ComplexColumns& ComplexColumnsOf(DatabaseState& state) {
  if (!state.complex_columns) {
    jet::Result<jet::ComplexColumns> read = jet::ReadComplexColumns(*state.file, state.inventory, state.Catalog());
    if (!read) throw Failure(read.error().number, "'" + state.file->path() + "': " + read.error().text);
    state.complex_columns = std::move(read).value();
  }
  return *state.complex_columns;
}

const jet::Column* ColumnFlagged(const jet::TableDefinition& table, uint8_t extra_flag) {
  for (const jet::Column& column : table.columns)
    if (column.type == jet::kJetLong && (column.extra_flags & extra_flag) != 0) return &column;
  return nullptr;
}

void ReadRowsById(DatabaseState& state, const jet::TableDefinition& flat, const jet::Column& link,
                  ComplexValues& values) {
  jet::PageSource& pages = state.file->pages();
  jet::RowScanner scanner(pages, flat, jet::FindTablePages(pages, flat, state.inventory));
  while (scanner.Next()) {
    const jet::Result<jet::RowBytes>& row = scanner.row();
    std::optional<jet::Result<jet::Value>> id;
    if (row) {
      jet::Result<jet::RowLayout> layout = jet::RowLayout::Parse(row->bytes, flat);
      if (layout) id.emplace(jet::DecodeColumnValue(*layout, link, state.file->text(), pages));
    }
    if (id && *id && std::holds_alternative<int32_t>((*id)->payload()))
      values.rows[(*id)->As<int32_t>()].push_back(row->body);
    else
      ++values.unlinked;
  }
}

}  // namespace

std::shared_ptr<const ComplexValues> ComplexValuesOf(DatabaseState& state, const std::string& table_name,
                                                     const jet::TableDefinition& table, const jet::Column& column) {
  const jet::ComplexColumns& columns = ComplexColumnsOf(state);
  const jet::ComplexColumn* entry = columns.Find(table.tdef_page, column);
  if (entry == nullptr) Fail(table_name, column, "es steht nicht in MSysComplexColumns.");
  if (auto cached = state.complex_values.find(entry->flat_table_id); cached != state.complex_values.end())
    return cached->second;

  const jet::Catalog& catalog = state.Catalog();
  const jet::CatalogObject* kind_table = ObjectWithId(catalog, entry->template_id);
  const std::optional<jet::ComplexKind> kind =
      kind_table != nullptr ? jet::ComplexKindOfTemplate(kind_table->name) : std::nullopt;
  if (!kind) Fail(table_name, column, "seine Vorlage (Id " + std::to_string(entry->template_id) + ") fehlt.");
  const jet::CatalogObject* flat_object = ObjectWithId(catalog, entry->flat_table_id);
  if (flat_object == nullptr || !flat_object->IsLocalTable())
    Fail(table_name, column, "seine Werttabelle (Id " + std::to_string(entry->flat_table_id) + ") fehlt.");

  auto values = std::make_shared<ComplexValues>(ComplexValues{*kind, ReadTableDef(*state.file, *flat_object), {}, {}, {}});
  std::shared_ptr<const jet::TableDefinition> flat;
  if (std::optional<Failure> failure = Suppressed([&] { flat = values->flat.SharedDefinition(); }))
    Fail(table_name, column, "seine Werttabelle ist nicht lesbar: " + failure->Text());
  const jet::Column* link = ColumnFlagged(*flat, jet::column_flags::kFlatTableLink);
  if (link == nullptr) Fail(table_name, column, "seiner Werttabelle '" + flat_object->name + "' fehlt die Verknüpfung.");
  const jet::Column* own_id = ColumnFlagged(*flat, jet::column_flags::kFlatTableValueId);
  for (const Field& field : values->flat.Fields()) {
    if (field.Name() == link->name || (own_id != nullptr && field.Name() == own_id->name)) continue;
    if (*kind == jet::ComplexKind::kAttachment && field.Name() == "FileData" &&
        field.Type() == static_cast<int>(jet::DaoType::kLongBinary))
      values->file_data = values->fields.size();
    values->fields.push_back(field);
  }
  ReadRowsById(state, *flat, *link, *values);
  state.complex_values.emplace(entry->flat_table_id, values);
  return values;
}

}  // namespace tabfix::dao
