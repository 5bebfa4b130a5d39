/*
 * Reads MSysComplexColumns and links a column's definition to the row describing it.
 * ReadComplexColumns finds the system table through the catalog, so the catalog must have been
 * read first. Rows without usable ids go to the damage list and the rest stay available to Find.
 * ComplexKindOfTemplate separately derives the kind of values from a template table's name.
 */
#include "dbengine/catalog/complex_columns.h"

#include "common/utf8.h"
#include "dbengine/catalog/system_rows.h"

namespace tabfix::jet {
namespace {

constexpr std::string_view kColumns[] = {"ColumnName", "ComplexTypeObjectID", "FlatTableID", "ConceptualTableID",
                                         "ComplexID"};
enum ColumnIndex { kName, kTemplate, kFlatTable, kTable, kComplexId };

constexpr uint32_t kTdefPageBits = 0x00FFFFFF;

// Null and values of another type count as missing, just like unreadable ones.
std::optional<int32_t> Id(const Result<Value>& value) {
  if (!value || !std::holds_alternative<int32_t>(value->payload())) return std::nullopt;
  return value->As<int32_t>();
}

}  // namespace

const ComplexColumn* ComplexColumns::Find(uint32_t tdef_page, const Column& column) const {
  const ComplexColumn* by_name = nullptr;
  for (const ComplexColumn& entry : list) {
    // Ids are compared by their low 24 bits, the part that holds the definition page.
    if ((static_cast<uint32_t>(entry.table_id) & kTdefPageBits) != tdef_page) continue;
    if (static_cast<uint32_t>(entry.complex_id) == column.complex_id) return &entry;
    // The first match by name is only remembered, because a later row may still match by complex
    // id, which takes precedence.
    if (by_name == nullptr && EqualsIgnoreCase(entry.column_name, column.name)) by_name = &entry;
  }
  return by_name;
}

Result<ComplexColumns> ReadComplexColumns(DatabaseFile& file, PageInventory& inventory, const Catalog& catalog) {
  ComplexColumns out;
  const CatalogObject* table = catalog.FindTable("MSysComplexColumns");
  if (table == nullptr) return out;
  Result<SystemRows> rows = ReadSystemRows(file, inventory, table->TdefPage(), kColumns);
  if (!rows) return Error{rows.error().number, "Systemtabelle MSysComplexColumns: " + rows.error().text};
  out.damage = std::move(rows->damage);
  for (const auto& row : rows->rows) {
    const std::optional<int32_t> template_id = Id(row[kTemplate]), flat_table = Id(row[kFlatTable]),
                                 table_id = Id(row[kTable]), complex_id = Id(row[kComplexId]);
    // All four ids are required, but an unreadable name is tolerated, since Find can match by id
    // alone.
    if (!template_id || !flat_table || !table_id || !complex_id) {
      out.damage.push_back(Corrupt("MSysComplexColumns: eine Zeile ohne lesbare Kennungen (Spalte '" +
                                   TextOr(row[kName], "?") + "')."));
      continue;
    }
    out.list.push_back(ComplexColumn{TextOr(row[kName], ""), *template_id, *flat_table, *table_id, *complex_id});
  }
  return out;
}

std::optional<ComplexKind> ComplexKindOfTemplate(std::string_view name) {
  // Has to come before the general prefix, which this name also has and which would make it a
  // multi-value field.
  if (EqualsIgnoreCase(name, "MSysComplexType_Attachment")) return ComplexKind::kAttachment;
  constexpr std::string_view kVersionHistory = "MSysComplexTypeVH_";
  constexpr std::string_view kOther = "MSysComplexType_";
  // The name must be longer than the prefix; the bare prefix names no type.
  if (name.size() > kVersionHistory.size() && EqualsIgnoreCase(name.substr(0, kVersionHistory.size()), kVersionHistory))
    return ComplexKind::kVersionHistory;
  if (name.size() > kOther.size() && EqualsIgnoreCase(name.substr(0, kOther.size()), kOther))
    return ComplexKind::kMultiValue;
  return std::nullopt;
}

}  // namespace tabfix::jet
