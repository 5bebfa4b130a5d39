/*
 * Reads the rows of one table definition into decoded values for just the requested columns, in
 * the order of the request. Names are resolved to columns once, then a scan over the table's pages
 * parses each row's layout and decodes the wanted fields. Trouble with the page map or a row goes
 * into the damage list and the scan continues, whereas a field that fails to decode stays as an
 * error in its own place within the row.
 */
#include "dbengine/catalog/system_rows.h"

#include "common/utf8.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

// Keeps one slot per requested name, null where no column matches, so that callers can address
// values by the position of the name. If two columns differ only in letter case, the later one
// wins.
std::vector<const Column*> FindColumns(const TableDefinition& table, std::span<const std::string_view> names) {
  std::vector<const Column*> found;
  for (std::string_view name : names) {
    const Column* match = nullptr;
    for (const Column& column : table.columns) {
      if (EqualsIgnoreCase(column.name, name)) match = &column;
    }
    found.push_back(match);
  }
  return found;
}

std::string Where(RowPointer at) {
  return "Seite " + std::to_string(at.page) + ", Zeile " + std::to_string(at.slot);
}

}  // namespace

Result<SystemRows> ReadSystemRows(DatabaseFile& file, PageInventory& inventory, uint32_t tdef_page,
                                  std::span<const std::string_view> columns) {
  Result<TableDefinition> table = ReadTableDefinition(file.pages(), tdef_page, file.version(), file.text());
  if (!table) return table.error();
  return ReadSystemRows(file, inventory, *table, columns);
}

SystemRows ReadSystemRows(DatabaseFile& file, PageInventory& inventory, const TableDefinition& table,
                          std::span<const std::string_view> columns) {
  const std::vector<const Column*> wanted = FindColumns(table, columns);
  SystemRows out;
  TablePages pages = FindTablePages(file.pages(), table, inventory);
  if (pages.map_damage) out.damage.push_back(*pages.map_damage);
  RowScanner scanner(file.pages(), table, std::move(pages));
  while (scanner.Next()) {
    const Result<RowBytes>& row = scanner.row();
    // A failed scan result passes its error on as a failed layout, so both kinds of failure meet
    // in the one check below.
    Result<RowLayout> layout = row ? RowLayout::Parse(row->bytes, table) : Result<RowLayout>(row.error());
    if (!layout) {
      out.damage.push_back(Corrupt(Where(scanner.location()) + ": " + layout.error().text));
      continue;
    }
    std::vector<Result<Value>> values;
    for (const Column* column : wanted) {
      values.push_back(column ? DecodeColumnValue(*layout, *column, file.text(), file.pages())
                              : Result<Value>(Value::Null(DaoType::kText)));
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

std::string TextOr(const Result<Value>& value, std::string fallback) {
  if (!value || !std::holds_alternative<std::string>(value->payload())) return fallback;
  return value->As<std::string>();
}

// Only 8, 16 and 32-bit integers count as numbers here; a null, a text or a floating-point value
// gives the fallback.
int64_t NumberOr(const Result<Value>& value, int64_t fallback) {
  if (!value) return fallback;
  const Value::Payload& p = value->payload();
  if (const auto* v = std::get_if<uint8_t>(&p)) return *v;
  if (const auto* v = std::get_if<int16_t>(&p)) return *v;
  if (const auto* v = std::get_if<int32_t>(&p)) return *v;
  return fallback;
}

}  // namespace tabfix::jet
