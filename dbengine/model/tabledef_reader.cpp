#include "dbengine/model/tabledef_reader.h"

#include <algorithm>

#include "dbengine/catalog/catalog_definition.h"
#include "dbengine/catalog/property_blob.h"
#include "dbengine/catalog/property_value.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::dao {
namespace {

using jet::Column;
using jet::StoredProperty;

Collection<Property> ToProperties(const std::vector<StoredProperty>& stored, const jet::TextEncoding& text) {
  std::vector<Property> out;
  for (const StoredProperty& p : stored) out.emplace_back(p.name, jet::DecodePropertyValue(p, text));
  return Collection<Property>(std::move(out));
}

// A property that is missing or holds a value of another type counts as false instead of failing.
bool BoolProperty(const Collection<Property>& properties, std::string_view name) {
  if (!properties.Contains(name)) return false;
  const jet::Value& value = properties[name].Value();
  if (const auto* b = std::get_if<bool>(&value.payload())) return *b;
  return false;
}

// As with BoolProperty, a missing property and one of another type give the same result, here an
// empty text.
std::string TextProperty(const Collection<Property>& properties, std::string_view name) {
  if (!properties.Contains(name)) return "";
  const jet::Value& value = properties[name].Value();
  if (const auto* s = std::get_if<std::string>(&value.payload())) return *s;
  return "";
}

// A calculated column's size is its result's: its length less the wrapper
// for text, the result type's size otherwise.
int32_t CalculatedSizeOf(const Column& column) {
  constexpr int32_t kWrapperSize = 23;
  switch (column.ValueType()) {
    case jet::kJetText: return std::max(0, column.length - kWrapperSize) / 2;
    case jet::kJetMemo:
    case jet::kJetOle: return 0;
    case jet::kJetBoolean: return 1;
    case jet::kJetDecimal: return 16;
    default: return static_cast<int32_t>(jet::FixedTypeSize(column.ValueType()));
  }
}

int32_t SizeOf(const Column& column, jet::JetVersion version) {
  if (column.IsCalculated()) return CalculatedSizeOf(column);
  switch (column.type) {
    case jet::kJetText: return version == jet::JetVersion::kJet4 ? column.length / 2 : column.length;
    case jet::kJetMemo:
    case jet::kJetOle: return 0;
    case jet::kJetBoolean: return 1;
    case jet::kJetDecimal: return 16;
    default: return column.length;
  }
}

int32_t AttributesOf(const Column& column) {
  int32_t attributes = column.IsFixedLength() ? kFixedField : kVariableField;
  if (column.IsAutoNumber()) attributes |= kAutoIncrField;
  if (column.IsHyperlink()) attributes |= kHyperlinkField;
  return attributes;
}

Field ToField(const Column& column, jet::JetVersion version, const jet::PropertyBlob& blob,
              const jet::TextEncoding& text) {
  auto data = std::make_shared<FieldData>();
  data->name = column.name;
  data->type = static_cast<int>(jet::DaoTypeOfJetType(column.ValueType()));
  data->size = SizeOf(column, version);
  data->attributes = AttributesOf(column);
  data->complex = column.type == jet::kJetComplex;
  // A damaged precision leaves the default, so that the field can be made again.
  if (column.type == jet::kJetDecimal && column.precision >= 1 && column.precision <= 28 &&
      column.scale <= column.precision) {
    data->precision = column.precision;
    data->scale = column.scale;
  }
  if (const jet::PropertyBlock* block = blob.Column(column.name)) data->properties = ToProperties(block->properties, text);
  data->allow_zero_length = BoolProperty(data->properties, "AllowZeroLength");
  data->required = BoolProperty(data->properties, "Required");
  data->default_value = TextProperty(data->properties, "DefaultValue");
  if (column.IsCalculated()) data->expression = TextProperty(data->properties, "Expression");
  data->stored = true;
  return Field(std::move(data));
}

bool ReadableResultType(uint8_t type) {
  return (type >= jet::kJetBoolean && type <= jet::kJetMemo) || type == jet::kJetGuid || type == jet::kJetDecimal ||
         type == jet::kJetBigInt || type == jet::kJetDateTimeExtended;
}

// A calculated column's stored values have the type its ResultType property
// names; without a readable one they are read as the column's own type.
void SetResultTypes(jet::TableDefinition& def, const jet::PropertyBlob& blob) {
  for (Column& column : def.columns) {
    const jet::PropertyBlock* block = column.IsCalculated() ? blob.Column(column.name) : nullptr;
    if (block == nullptr) continue;
    for (const StoredProperty& property : block->properties) {
      if (property.name == "ResultType" && property.value.size() == 1 && ReadableResultType(property.value[0]))
        column.result_type = property.value[0];
    }
  }
}

// Fields in column-number order, as DAO lists them.
Collection<Field> ToFields(const jet::TableDefinition& def, const jet::PropertyBlob& blob,
                           const jet::TextEncoding& text) {
  // Sorts pointers, so the definition keeps its stored column order and no Column is copied. They
  // point into def.columns, which must not change until the fields are built.
  std::vector<const Column*> columns;
  for (const Column& column : def.columns) columns.push_back(&column);
  std::stable_sort(columns.begin(), columns.end(), [](const Column* a, const Column* b) { return a->number < b->number; });
  std::vector<Field> fields;
  for (const Column* column : columns) fields.push_back(ToField(*column, def.version, blob, text));
  return Collection<Field>(std::move(fields));
}

IndexData ToIndexData(const jet::TableDefinition& def, const jet::LogicalIndex& logical) {
  IndexData index;
  index.name = logical.name;
  index.primary = logical.IsPrimaryKey();
  index.foreign = logical.IsForeignKey();
  index.stored = true;
  // Checked before real_indexes is accessed. Name, primary and foreign are set by then, so a
  // damaged index can still be identified.
  if (logical.real_index >= def.real_indexes.size()) {
    index.damage = jet::Corrupt("verweist auf den nicht vorhandenen Index Nr. " + std::to_string(logical.real_index));
    return index;
  }
  const jet::RealIndex& real = def.real_indexes[logical.real_index];
  // A primary key counts as unique even when its real index does not carry the flag.
  index.unique = real.IsUnique() || index.primary;
  index.ignore_nulls = real.IgnoresNulls();
  index.required = real.IsRequired();
  for (const jet::IndexColumn& key : real.columns) {
    const Column* column = def.ColumnByNumber(key.column_number);
    if (column == nullptr) {
      index.damage = jet::Corrupt("verweist auf die nicht vorhandene Spalte Nr. " + std::to_string(key.column_number));
      // The keys before the bad one stay in index.fields, next to the damage.
      return index;
    }
    // Ascending Name followed by descending Datum gives "+Name;-Datum".
    if (!index.fields.empty()) index.fields += ';';
    index.fields += (key.ascending ? "+" : "-") + column->name;
  }
  return index;
}

Collection<Index> ToIndexes(const jet::TableDefinition& def) {
  std::vector<Index> indexes;
  for (const jet::LogicalIndex& logical : def.logical_indexes) indexes.emplace_back(ToIndexData(def, logical));
  return Collection<Index>(std::move(indexes));
}

// The catalog's own definition stands in with its known layout when damaged.
jet::Result<jet::TableDefinition> DefinitionOf(jet::DatabaseFile& file, jet::PageSource& pages,
                                               const jet::CatalogObject& object) {
  if (object.TdefPage() == jet::kCatalogTdefPage) return jet::ReadCatalogDefinition(file, {}).table;
  return jet::ReadTableDefinition(pages, object.TdefPage(), file.version(), file.text());
}

// The system bits keep their positions, so flags of 0x2 give 0x2, while the catalog's hidden flag
// is translated to DAO's 0x1. The work is done unsigned because the top system bit is the sign bit
// of int32_t.
int32_t AttributesOf(const jet::CatalogObject& object) {
  const uint32_t system = object.flags & static_cast<uint32_t>(kSystemObject);
  const uint32_t hidden = (object.flags & jet::catalog_flags::kHidden) != 0 ? kHiddenObject : 0;
  return static_cast<int32_t>(system | hidden);
}

}  // namespace

TableDef ReadTableDef(jet::DatabaseFile& file, const jet::CatalogObject& object) {
  return ReadTableDef(file, file.pages(), object);
}

TableDef ReadTableDef(jet::DatabaseFile& file, jet::PageSource& pages, const jet::CatalogObject& object) {
  auto data = std::make_shared<TableDefData>();
  data->name = object.name;
  data->attributes = AttributesOf(object);
  data->stored = true;
  // Damaged property data costs only the properties after the damage: the
  // table's fields, indexes and rows do not depend on them.
  const jet::PropertyBlob blob = jet::DecodePropertyBlob(object.properties, file.text());
  data->properties = ToProperties(blob.object, file.text());
  jet::Result<jet::TableDefinition> def = DefinitionOf(file, pages, object);
  if (!def) {
    data->damage = def.error();
    return TableDef(std::move(data));
  }
  SetResultTypes(*def, blob);
  data->definition = std::make_shared<const jet::TableDefinition>(std::move(def).value());
  data->fields = ToFields(*data->definition, blob, file.text());
  data->indexes = ToIndexes(*data->definition);
  return TableDef(std::move(data));
}

}  // namespace tabfix::dao
