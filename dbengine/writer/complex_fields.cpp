/*
 * Works out, in memory, the definition of the hidden table behind a complex field and the names
 * that go with it. FlatTableDefinition appends a link and an own-id column to the template's
 * columns, sorts and numbers them, has PlaceColumns lay them out, and then builds the indexes,
 * which refer to columns by number and so have to come last. Names composed from table and field
 * names go through Cut, so later lookups use the cut spelling.
 */
#include "dbengine/writer/complex_fields.h"

#include <algorithm>

#include "common/utf8.h"
#include "dbengine/tabledef/tdef_layout.h"
#include "dbengine/writer/ace_system_tables.h"
#include "dbengine/writer/table_builder.h"
#include "dbengine/writer/tdef_writer.h"

namespace tabfix::jet {
namespace {

namespace C = tdef_constants;
namespace F = column_flags;

constexpr uint8_t kVariable = F::kUpdatable;
constexpr uint8_t kVariableAutoNumber = F::kUpdatable | F::kAutoNumber;
constexpr uint16_t kLongSize = 4;
constexpr uint8_t kLinkIndex = 0x88;         // required
constexpr uint8_t kUniqueRequired = 0x89;

// Counts characters, not bytes, so a multi-byte character is not split.
std::string Cut(const std::string& name) {
  std::u32string chars = DecodeUtf8(name);
  if (chars.size() <= table_limits::kMaxNameLength) return name;
  chars.resize(table_limits::kMaxNameLength);
  return EncodeUtf8(chars);
}

Column LongColumn(const std::string& name, uint8_t flags, uint8_t extra_flags) {
  Column column;
  column.name = Cut(name);
  column.type = kJetLong;
  column.flags = flags;
  column.extra_flags = extra_flags;
  column.length = kLongSize;
  return column;
}

// Returns 0 for an unknown name, which is also the first column's number, so the name has to be
// one the list holds, spelled as stored.
uint16_t NumberOf(const std::vector<Column>& columns, const std::string& name) {
  for (const Column& column : columns)
    if (column.name == name) return column.number;
  return 0;
}

}  // namespace

std::optional<std::string> ComplexTemplateName(const FieldSpec& field) {
  if (field.complex == ComplexField::kAttachment) return std::string(ace_names::kAttachmentTemplate);
  if (field.complex != ComplexField::kMultiValue) return std::nullopt;
  const char* kind = nullptr;
  switch (field.type) {
    case DaoType::kByte: kind = "UnsignedByte"; break;
    case DaoType::kInteger: kind = "Short"; break;
    case DaoType::kLong: kind = "Long"; break;
    case DaoType::kSingle: kind = "IEEESingle"; break;
    case DaoType::kDouble: kind = "IEEEDouble"; break;
    case DaoType::kGuid: kind = "GUID"; break;
    case DaoType::kDecimal: kind = "Decimal"; break;
    case DaoType::kText: kind = "Text"; break;
    default: return std::nullopt;
  }
  return std::string("MSysComplexType_") + kind;
}

// Prefix, digits and underscores take 35 of the 64 characters, so up to 29 characters of the field
// name remain and the random part stays whole.
std::string NewFlatTableName(const std::string& field) { return Cut("f_" + RandomHexName() + "_" + field); }

TableDefinition FlatTableDefinition(const std::vector<Column>& template_columns, ComplexField kind,
                                    const std::string& table, const std::string& field, uint8_t sort_version) {
  TableDefinition flat;
  flat.table_type = C::kUserTable;
  std::vector<Column> columns;
  for (Column column : template_columns) {
    const bool text = column.type == kJetText || column.type == kJetMemo;
    column.collation_version = text ? sort_version : 0;
    if (kind == ComplexField::kMultiValue && text) column.extra_flags |= F::kCompressedUnicode;
    columns.push_back(column);
  }
  // Taken before the sort, after which columns[0] may be another column; an attachment's is named
  // outright, whatever its template lists first.
  const std::string first_value = columns.empty() ? std::string() : kind == ComplexField::kAttachment ? "FileName" : columns[0].name;
  columns.push_back(LongColumn("_" + field, kVariable, F::kFlatTableLink));
  columns.push_back(LongColumn(table + "_" + field, kVariableAutoNumber, F::kFlatTableValueId));
  // Read back from the columns because Cut may have shortened them, and copied because the sort
  // moves the columns.
  const std::string link = columns[columns.size() - 2].name, own_id = columns.back().name;
  std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return NameLess(a.name, b.name); });
  // The template's own numbers are overwritten: number equals position in name order, and the maps
  // and indexes below store these new numbers.
  for (size_t k = 0; k < columns.size(); ++k) columns[k].number = static_cast<uint16_t>(k);
  PlaceColumns(columns, flat);
  for (const Column& column : columns)
    if (column.type == kJetMemo || column.type == kJetOle) flat.long_value_maps.push_back(LongValueMaps{column.number, {}, {}});
  struct Index {
    std::string name;
    std::vector<uint16_t> columns;
    uint8_t flags;
    LogicalIndex::Kind kind;
  };
  const std::vector<Index> indexes{
      {link, {NumberOf(columns, link)}, kLinkIndex, LogicalIndex::kOther},
      {"IdxFKPrimaryScalar", {NumberOf(columns, link), NumberOf(columns, first_value)}, kUniqueRequired, LogicalIndex::kOther},
      {"MSysComplexPKIndex", {NumberOf(columns, own_id)}, kUniqueRequired, LogicalIndex::kPrimaryKey}};
  for (const Index& index : indexes) {
    // A memo may hold the same text twice.
    if (kind == ComplexField::kVersionHistory && index.name == "IdxFKPrimaryScalar") continue;
    RealIndex real;
    for (uint16_t number : index.columns) real.columns.push_back(IndexColumn{number, true});
    real.flags = index.flags;
    LogicalIndex logical;
    logical.name = index.name;
    // Both counts are read before the pushes, so a logical index and its real index start at the
    // same position: 0, 1, 2, or 0 and 1 for a version history.
    logical.number = static_cast<uint32_t>(flat.logical_indexes.size());
    logical.real_index = static_cast<uint32_t>(flat.real_indexes.size());
    logical.kind = index.kind;
    logical.cascade_update = C::kNoCascade;
    logical.cascade_delete = C::kNoCascade;
    flat.real_indexes.push_back(real);
    flat.logical_indexes.push_back(logical);
  }
  flat.columns = std::move(columns);
  // Moves the logical indexes only; number and real_index go with them, so the pairing with the
  // unsorted real indexes holds.
  std::stable_sort(flat.logical_indexes.begin(), flat.logical_indexes.end(),
                   [](const LogicalIndex& a, const LogicalIndex& b) { return NameLess(a.name, b.name); });
  return flat;
}

std::string AttachmentExtension(const std::string& file_name) {
  // "a.tar.gz" gives "gz", and a name ending in a dot gives an empty extension.
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
}

}  // namespace tabfix::jet
