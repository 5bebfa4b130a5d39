/*
 * Checks a table description and turns it into a table definition plus the property blocks of its
 * columns. BuildTable drives the work: each field becomes a Column numbered by its position,
 * version histories are checked against their memo fields, properties are collected, storage is
 * placed, and indexes are added last because they look columns up by name. Columns and logical
 * indexes are then sorted by name, which is harmless since everything refers to columns by number.
 * The first failed check ends the build with a Jet error number and a German message, and no
 * partial table is returned. PlaceColumns, NameLess and CheckObjectName are also available to
 * other writers; the first two serve the system tables.
 */
#include "dbengine/writer/table_builder.h"

#include <algorithm>
#include <set>

#include "common/utf8.h"
#include "dbengine/index/index_key.h"
#include "dbengine/index/key_value.h"
#include "dbengine/index/text_key.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/ace_system_tables.h"
#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/row_encoder.h"
#include "dbengine/writer/tdef_writer.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

namespace C = tdef_constants;
namespace F = column_flags;
namespace T = table_limits;

Error Refused(int number, std::string text) { return Error{number, std::move(text)}; }

// The sort key of a name, in the same form as General Legacy text keys, so that names compare by
// collation and not by their UTF-8 bytes.
std::vector<uint8_t> NameKey(const std::string& name) {
  std::vector<uint8_t> key;
  AppendGeneralLegacyText(Utf8ToUtf16(name), true, key);
  return key;
}

// The ACE format version that first stores a type, and its name in Access.
struct NewerType {
  uint8_t version;
  const char* name;
};

// Passes `type` through when the file's format version is at least the one required; otherwise the
// message names the field, the type and that version.
Result<uint8_t> AceType(const FieldSpec& field, uint8_t type, NewerType needs, FileFeatures features) {
  if (features.ace_version >= needs.version) return type;
  return Refused(kJetInvalidFieldType, "Das Feld '" + field.name + "' hat den Datentyp " + needs.name +
                                           ", den erst das ACE-Dateiformat Version " + std::to_string(needs.version) +
                                           " speichert.");
}

Result<uint8_t> JetTypeOfField(const FieldSpec& field, FileFeatures features) {
  switch (field.type) {
    case DaoType::kBigInt: return AceType(field, kJetBigInt, {C::kFirstBigIntVersion, "Große Zahl"}, features);
    case DaoType::kDateTimeExtended:
      return AceType(field, kJetDateTimeExtended, {C::kFirstDateTimeExtendedVersion, "Datum/Uhrzeit erweitert"}, features);
    case DaoType::kBoolean: return uint8_t{kJetBoolean};
    case DaoType::kByte: return uint8_t{kJetByte};
    case DaoType::kInteger: return uint8_t{kJetInteger};
    case DaoType::kLong: return uint8_t{kJetLong};
    case DaoType::kCurrency: return uint8_t{kJetCurrency};
    case DaoType::kSingle: return uint8_t{kJetSingle};
    case DaoType::kDouble: return uint8_t{kJetDouble};
    case DaoType::kDate: return uint8_t{kJetDateTime};
    case DaoType::kBinary: return uint8_t{kJetBinary};
    case DaoType::kText: return uint8_t{kJetText};
    case DaoType::kLongBinary: return uint8_t{kJetOle};
    case DaoType::kMemo: return uint8_t{kJetMemo};
    case DaoType::kGuid: return uint8_t{kJetGuid};
    case DaoType::kDecimal: return uint8_t{kJetDecimal};
  }
  // Reached only when the type is a value outside the cases above, such as a number cast to
  // DaoType.
  return Refused(kJetInvalidFieldType, "Das Feld '" + field.name + "' hat einen ungültigen Datentyp.");
}

// The column length in bytes. A size of 0 means the largest allowed for text and binary; sizes
// given for other types are ignored.
Result<uint16_t> LengthOf(const FieldSpec& field, uint8_t type) {
  auto bad = [&] { return Refused(kJetInvalidArgument, "Ungültige Größe " + std::to_string(field.size) + " des Feldes '" + field.name + "'."); };
  switch (type) {
    case kJetText:
      if (field.size > T::kMaxTextChars) return bad();
      // Sizes count characters, stored lengths count bytes of UTF-16: a size of 50 gives 100.
      return static_cast<uint16_t>(2 * (field.size == 0 ? T::kMaxTextChars : field.size));
    case kJetBinary:
      if (field.size > T::kMaxBinaryBytes) return bad();
      return field.size == 0 ? T::kMaxBinaryBytes : field.size;
    case kJetMemo:
    // Long values lie outside the row, so the column entry states no length.
    case kJetOle: return uint16_t{0};
    case kJetBoolean: return uint16_t{1};
    case kJetDecimal:
      // Precision 18 with scale 4 passes; precision 4 with scale 5 fails, as the scale may not
      // exceed the precision. The length does not depend on either.
      if (field.precision < 1 || field.precision > 28 || field.scale > field.precision) return bad();
      return static_cast<uint16_t>(FixedTypeSize(type));
    default: return static_cast<uint16_t>(FixedTypeSize(type));
  }
}

// Auto-number needs Long or GUID, fixed width applies only to text and binary, which are otherwise
// variable, and a hyperlink must be a memo.
Status CheckFieldFlags(const FieldSpec& field, uint8_t type) {
  bool auto_ok = type == kJetLong || type == kJetGuid;
  bool fixed_ok = type == kJetText || type == kJetBinary;
  if ((field.auto_increment && !auto_ok) || (field.fixed && !fixed_ok) || (field.hyperlink && type != kJetMemo))
    return Refused(kJetInvalidArgument, "Ungültige Attribute des Feldes '" + field.name + "'.");
  return Status();
}

// The types a multi-value field can hold: those of the complex templates.
bool MultiValueType(DaoType type) {
  switch (type) {
    case DaoType::kByte:
    case DaoType::kInteger:
    case DaoType::kLong:
    case DaoType::kSingle:
    case DaoType::kDouble:
    case DaoType::kGuid:
    case DaoType::kDecimal:
    case DaoType::kText: return true;
    default: return false;
  }
}

// Fixed, updatable, auto-number: the complex value id the row holds.
constexpr uint8_t kComplexFlags = F::kFixedLength | F::kUpdatable | F::kAutoNumber;
constexpr uint16_t kComplexValueIdSize = 4;
constexpr uint8_t kVersionHistoryFlag = 0x20;  // extra flags of a version history

// The row holds only a 4-byte id whatever the field's own type, so that type matters only for
// multi-value fields, where it must be one the templates offer. Size, precision and the field's
// own flags play no part in the column.
Result<Column> BuildComplexColumn(const FieldSpec& field, uint16_t number, FileFeatures features) {
  if (features.ace_version < C::kFirstComplexVersion)
    return Refused(kJetInvalidFieldType, "Das Feld '" + field.name +
                                             "' ist ein Anlage- oder mehrwertiges Feld, das erst das ACE-Dateiformat speichert.");
  if (field.complex == ComplexField::kMultiValue && !MultiValueType(field.type))
    return Refused(kJetInvalidFieldType, "Das mehrwertige Feld '" + field.name + "' kann Werte dieses Datentyps nicht halten.");
  // The id is already an auto-number of fixed length, so the field may not ask for such attributes
  // itself.
  if (field.auto_increment || field.fixed || field.hyperlink)
    return Refused(kJetInvalidArgument, "Ungültige Attribute des Feldes '" + field.name + "'.");
  Column column;
  column.name = field.name;
  column.type = kJetComplex;
  column.number = number;
  column.length = kComplexValueIdSize;
  column.flags = kComplexFlags;
  if (field.complex == ComplexField::kVersionHistory) column.extra_flags = kVersionHistoryFlag;
  return column;
}

// The result types Access offers a calculated field.
bool CalculableType(DaoType type) {
  switch (type) {
    case DaoType::kBoolean:
    case DaoType::kByte:
    case DaoType::kInteger:
    case DaoType::kLong:
    case DaoType::kCurrency:
    case DaoType::kSingle:
    case DaoType::kDouble:
    case DaoType::kDate:
    case DaoType::kText:
    case DaoType::kMemo:
    case DaoType::kGuid:
    case DaoType::kDecimal: return true;
    default: return false;
  }
}

// A calculated column is variable whatever its result, its length 39 (a
// text result's characters and the wrapper; 0 for memo), and its type byte
// the result type's, but for Yes/No and memo results: Access stores those as
// Integer (no reader then takes a Yes/No from the null mask) and Text.
Result<Column> BuildCalculatedColumn(const FieldSpec& field, uint16_t number, FileFeatures features) {
  if (features.ace_version < C::kFirstCalculatedVersion)
    return Refused(kJetInvalidFieldType, "Das Feld '" + field.name + "' ist ein berechnetes Feld, das erst das ACE-Dateiformat Version " +
                                             std::to_string(C::kFirstCalculatedVersion) + " speichert.");
  // A field with both an expression and a complex kind ends here, because BuildColumn tests the
  // expression first.
  if (field.complex != ComplexField::kNone || !CalculableType(field.type))
    return Refused(kJetInvalidFieldType, "Das berechnete Feld '" + field.name + "' kann kein Ergebnis dieses Datentyps haben.");
  if (field.auto_increment || field.fixed || field.hyperlink)
    return Refused(kJetInvalidArgument, "Ungültige Attribute des Feldes '" + field.name + "'.");
  namespace V = calculated_values;
  if (field.type == DaoType::kText && field.size > V::kMaxTextChars)
    return Refused(kJetInvalidArgument, "Ungültige Größe " + std::to_string(field.size) + " des Feldes '" + field.name + "'.");
  Result<uint8_t> result = JetTypeOfField(field, features);
  if (!result) return result.error();
  Column column;
  column.name = field.name;
  // Keeps the true result type, since the type byte below loses it for Yes/No and memo.
  // FieldProperties writes this value as ResultType.
  column.result_type = *result;
  column.type = *result == kJetBoolean ? uint8_t{kJetInteger} : *result == kJetMemo ? uint8_t{kJetText} : *result;
  column.number = number;
  const uint16_t chars = field.size == 0 ? V::kMaxTextChars : field.size;
  // The tests use the result type, not column.type, because a memo result also has the type byte
  // of text. A text result of 50 characters gives 2 * 50 + 23 = 123 bytes; size 0 means 243
  // characters and gives 509.
  column.length = *result == kJetMemo   ? uint16_t{0}
                  : *result == kJetText ? static_cast<uint16_t>(2 * chars + V::kWrapperSize)
                                        : V::kFixedResultLength;
  // Without the fixed-length flag PlaceColumns counts the column as variable, even for a numeric
  // result.
  column.flags = F::kUpdatable;
  column.extra_flags = F::kCalculated;
  column.collation = C::kGeneralSortOrder;
  if (*result == kJetText || *result == kJetMemo) column.collation_version = features.sort_version;
  column.precision = field.precision;
  column.scale = field.scale;
  return column;
}

// Dispatches one field. The name is checked for every kind; an expression takes precedence over a
// complex kind, and only plain fields go through LengthOf and CheckFieldFlags.
Result<Column> BuildColumn(const FieldSpec& field, uint16_t number, FileFeatures features) {
  if (Status name = CheckObjectName(field.name); !name) return name.error();
  if (!field.expression.empty()) return BuildCalculatedColumn(field, number, features);
  if (field.complex != ComplexField::kNone) return BuildComplexColumn(field, number, features);
  Result<uint8_t> type = JetTypeOfField(field, features);
  if (!type) return type.error();
  Result<uint16_t> length = LengthOf(field, *type);
  if (!length) return length.error();
  if (Status flags = CheckFieldFlags(field, *type); !flags) return flags.error();
  Column column;
  column.name = field.name;
  column.type = *type;
  column.number = number;
  column.length = *length;
  // Types with a size of their own and Yes/No are fixed by nature. Text and binary become fixed
  // only on request and then occupy their full length in every row.
  bool fixed = FixedTypeSize(*type) > 0 || *type == kJetBoolean || field.fixed;
  column.flags = F::kUpdatable | (fixed ? F::kFixedLength : 0);
  // CheckFieldFlags has let only Long and GUID through, so whatever is not Long here is a GUID.
  if (field.auto_increment) column.flags |= *type == kJetLong ? F::kAutoNumber : F::kReplicationAutoNumber;
  if (field.hyperlink) column.flags |= F::kHyperlink;
  bool text = *type == kJetText || *type == kJetMemo;
  if (text && field.compress_unicode) column.extra_flags = F::kCompressedUnicode;
  // Numeric columns name the general sort order too, but only text and memo carry its version. The
  // system tables differ: there every collated column may carry it.
  column.collation = *type == kJetDateTimeExtended ? C::kDateTimeExtendedMark : C::kGeneralSortOrder;
  if (text) column.collation_version = features.sort_version;
  column.precision = field.precision;
  column.scale = field.scale;
  return column;
}

bool SameName(const std::string& a, const std::string& b) { return EqualsIgnoreCase(a, b); }

// Jet names the indexes it keeps for relations ".rB", ".rC"...: a copy of a
// table keeps them under their names.
Status CheckIndexName(const std::string& name) {
  // For ".rB" the part "rB" is checked, since a point is refused in object names. A lone "." goes
  // to the full check and fails there.
  return name.size() > 1 && name[0] == '.' ? CheckObjectName(name.substr(1)) : CheckObjectName(name);
}

// Adds one real index and the logical index that names it. Both are appended only after every
// field has passed, so a refused index leaves the table as it was. `table.columns` must be filled
// beforehand.
Status AddIndex(const IndexSpec& spec, TableDefinition& table) {
  if (Status name = CheckIndexName(spec.name); !name) return name;
  if (spec.fields.empty() || spec.fields.size() > kIndexColumnSlots)
    return Refused(kJetInvalidArgument, "Der Index '" + spec.name + "' hat keine oder zu viele Felder.");
  RealIndex real;
  for (const IndexFieldSpec& field : spec.fields) {
    auto column = std::find_if(table.columns.begin(), table.columns.end(),
                               [&](const Column& c) { return SameName(c.name, field.name); });
    if (column == table.columns.end())
      return Refused(kJetItemNotFound, "Das Feld '" + field.name + "' des Index '" + spec.name + "' fehlt.");
    // A memo passes this test and is left to CheckKeyColumn, which decides on the remaining types.
    if (column->type == kJetOle || column->IsCalculated())
      return Refused(kJetInvalidFieldType, "Das Feld '" + field.name + "' kann nicht indiziert werden.");
    if (Status keys = CheckKeyColumn(JetVersion::kJet4, KeyColumnOf(*column, field.ascending)); !keys)
      return Refused(keys.error().number, "Der Index '" + spec.name + "' auf dem Feld '" + field.name +
                                              "' kann nicht angelegt werden: " + keys.error().text);
    // Stores the column's number, not its position in table.columns, which changes when BuildTable
    // sorts them.
    real.columns.push_back(IndexColumn{column->number, field.ascending});
  }
  // A primary key is unique and required even when the description sets neither.
  bool required = spec.required || spec.primary;
  real.flags = C::kIndexFlagsJet4 | (spec.unique || spec.primary ? index_flags::kUnique : 0) |
               (spec.ignore_nulls ? index_flags::kIgnoreNulls : 0) | (required ? index_flags::kRequired : 0);
  LogicalIndex logical;
  logical.name = spec.name;
  logical.number = static_cast<uint32_t>(table.logical_indexes.size());
  // Both numbers are taken before the push_back calls below, so they are the positions the new
  // entries will have: 0 and 0 for the first index.
  logical.real_index = static_cast<uint32_t>(table.real_indexes.size());
  logical.kind = spec.primary ? LogicalIndex::kPrimaryKey : LogicalIndex::kOther;
  logical.cascade_update = C::kNoCascade;
  logical.cascade_delete = C::kNoCascade;
  table.real_indexes.push_back(real);
  table.logical_indexes.push_back(logical);
  return Status();
}

Status AddIndexes(const TableSpec& spec, TableDefinition& table) {
  // The list already includes the indexes added for complex columns, so these count towards the
  // limit as well.
  if (spec.indexes.size() > T::kMaxIndexes) return Refused(kJetTooManyIndexes, "Die Tabelle '" + spec.name + "' hat zu viele Indizes.");
  std::vector<std::string> names;
  bool primary = false;
  for (const IndexSpec& index : spec.indexes) {
    for (const std::string& name : names)
      if (SameName(name, index.name)) return Refused(kJetFieldDefinedTwice, "Der Index '" + index.name + "' ist doppelt definiert.");
    if (index.primary && primary) return Refused(kJetPrimaryKeyExists, "Die Tabelle '" + spec.name + "' hat schon einen Primärschlüssel.");
    primary = primary || index.primary;
    names.push_back(index.name);
    if (Status added = AddIndex(index, table); !added) return added;
  }
  return Status();
}

// These properties come from members of FieldSpec. Copies among the description's own properties
// are dropped, so that they can't contradict or duplicate what FieldProperties writes, or reappear
// on a calculated column.
bool IsRuleProperty(const StoredProperty& property) {
  return SameName(property.name, "Required") || SameName(property.name, "AllowZeroLength") ||
         SameName(property.name, "UnicodeCompression");
}

// An append-only memo's AppendOnly comes first. A calculated column's
// expression and result type come first, without
// Required, AllowZeroLength or UnicodeCompression; in a table with
// calculated columns the others have a ResultType of 0 after their rules.
// The description's own properties follow but for those written already.
PropertyBlock FieldProperties(const FieldSpec& field, const Column& column, bool calculated_table, bool append_only) {
  PropertyBlock block{field.name, {}};
  auto add = [&](const char* name, Value value) { block.properties.push_back(MakeProperty(name, value, true)); };
  if (append_only) {
    // Access stores this Yes/No in four bytes.
    StoredProperty property = MakeProperty("AppendOnly", Value(DaoType::kBoolean, true), true);
    property.value = {1, 0, 0, 0};
    block.properties.push_back(std::move(property));
  }
  if (column.IsCalculated()) {
    add("Expression", Value(DaoType::kMemo, field.expression));
    add("ResultType", Value(DaoType::kByte, column.result_type));
  } else {
    bool text = column.type == kJetText || column.type == kJetMemo;
    if (text) add("AllowZeroLength", Value(DaoType::kBoolean, field.allow_zero_length));
    add("Required", Value(DaoType::kBoolean, field.required));
    if (text) add("UnicodeCompression", Value(DaoType::kBoolean, field.compress_unicode));
    if (field.complex == ComplexField::kMultiValue) add("AllowMultipleValues", Value(DaoType::kBoolean, true));
    if (calculated_table) add("ResultType", Value(DaoType::kByte, uint8_t{0}));
  }
  // A count rather than an iterator, because the push_back below may reallocate the vector. It
  // also limits the comparison to the properties written above, not those copied from the
  // description.
  const size_t written = block.properties.size();
  auto known = [&](const StoredProperty& property) {
    return std::any_of(block.properties.begin(), block.properties.begin() + static_cast<std::ptrdiff_t>(written),
                       [&](const StoredProperty& p) { return SameName(p.name, property.name); });
  };
  // A ResultType in the description is skipped when one was written above, for example, while a
  // property with a new name is copied unchanged and in order.
  for (const StoredProperty& property : field.properties)
    if (!IsRuleProperty(property) && !known(property)) block.properties.push_back(property);
  return block;
}

// Each version history keeps the versions of a memo field of its table, no
// memo two.
Status CheckVersionHistories(const TableSpec& spec) {
  std::vector<std::string> kept;
  for (const FieldSpec& field : spec.fields) {
    if (field.complex != ComplexField::kVersionHistory) continue;
    auto memo = std::find_if(spec.fields.begin(), spec.fields.end(), [&](const FieldSpec& f) { return SameName(f.name, field.history_of); });
    // The target must be a plain memo: a missing field, another type, a complex field and a
    // calculated memo are all refused.
    if (memo == spec.fields.end() || memo->type != DaoType::kMemo || memo->complex != ComplexField::kNone ||
        !memo->expression.empty())
      return Refused(kJetInvalidArgument, "Der Versionsverlauf '" + field.name + "' nennt kein Memofeld der Tabelle '" +
                                              spec.name + "' ('" + field.history_of + "').");
    if (std::any_of(kept.begin(), kept.end(), [&](const std::string& name) { return SameName(name, memo->name); }))
      return Refused(kJetInvalidArgument, "Das Memofeld '" + memo->name + "' hat zwei Versionsverläufe.");
    // Stores the memo's own name. Two histories that spell it in different case find the same
    // field and are caught by the test above.
    kept.push_back(memo->name);
  }
  return Status();
}

// Access gives every complex column a unique index of its own, named after
// the column (cut to leave room) and a GUID.
TableSpec WithComplexIndexes(const TableSpec& spec) {
  // Works on a copy, so the caller's description keeps only the indexes it listed.
  TableSpec indexed = spec;
  for (const FieldSpec& field : spec.fields) {
    if (field.complex == ComplexField::kNone) continue;
    const std::string suffix = "_" + RandomHexName();
    std::u32string name = DecodeUtf8(field.name);
    // Cuts by code points, not bytes, so a multi-byte character is never split. With a limit of L
    // and a suffix of S characters at most L - S of the field name remain, and the whole name
    // still passes CheckObjectName.
    name.resize(std::min(name.size(), T::kMaxNameLength - suffix.size()));
    // The index goes through AddIndex like any other. `required` is set along with `unique`, as a
    // complex column's index is not the primary key, which would imply both.
    indexed.indexes.push_back(IndexSpec{.name = EncodeUtf8(name) + suffix, .fields = {{field.name}}, .unique = true, .required = true});
  }
  return indexed;
}

}  // namespace

// Hands out fixed offsets and variable indexes in the order of `columns`, which must be number
// order, before any sort by name. Each column's flags, type and length must already be set.
void PlaceColumns(std::vector<Column>& columns, TableDefinition& table) {
  uint16_t variable = 0;
  uint16_t offset = 0;
  for (Column& column : columns) {
    // Fixed columns get this too: the number of variable columns before them. For fixed, variable,
    // fixed the values are 0, 0 and 1.
    column.var_index = variable;
    if (!column.IsFixedLength()) {
      // A Yes/No column takes no bytes in the fixed area, so it neither gets an offset nor moves
      // the next one. Two Longs with a Yes/No between them lie at 0 and 4.
      ++variable;
    } else if (column.type != kJetBoolean) {
      column.fixed_offset = offset;
      offset = static_cast<uint16_t>(offset + column.length);
    }
  }
  table.max_columns = static_cast<uint16_t>(columns.size());
  table.variable_columns = variable;
}

bool NameLess(const std::string& a, const std::string& b) {
  std::vector<uint8_t> ka = NameKey(a), kb = NameKey(b);
  // Names with equal keys are ordered by their bytes, so different names never tie and the result
  // doesn't depend on the order they came in.
  return ka != kb ? ka < kb : a < b;
}

Status CheckObjectName(const std::string& name) {
  std::u32string chars = DecodeUtf8(name);
  // The length counts characters after decoding, so "ä" counts as one. A space is refused only at
  // the front; control characters and . ! ` [ ] are refused anywhere.
  bool bad = chars.empty() || chars.size() > T::kMaxNameLength || chars.front() == U' ' ||
             std::any_of(chars.begin(), chars.end(), [](char32_t c) {
               return c < 0x20 || c == U'.' || c == U'!' || c == U'`' || c == U'[' || c == U']';
             });
  if (bad) return Refused(kJetInvalidName, "'" + name + "' ist kein gültiger Name.");
  return Status();
}

Result<BuiltTable> BuildTable(const TableSpec& spec, FileFeatures features) {
  if (Status name = CheckObjectName(spec.name); !name) return name.error();
  if (spec.fields.empty()) return Refused(kJetNoFields, "Die Tabelle '" + spec.name + "' hat keine Felder.");
  if (spec.fields.size() > T::kMaxColumns) return Refused(kJetTooManyFields, "Die Tabelle '" + spec.name + "' hat zu viele Felder.");
  BuiltTable built;
  TableDefinition& table = built.definition;
  table.table_type = C::kUserTable;
  std::vector<Column> columns;
  for (size_t k = 0; k < spec.fields.size(); ++k) {
    // Compares each field with those before it, ignoring case, so "Id" and "ID" clash.
    for (size_t j = 0; j < k; ++j)
      if (SameName(spec.fields[j].name, spec.fields[k].name))
        return Refused(kJetFieldDefinedTwice, "Das Feld '" + spec.fields[k].name + "' ist doppelt definiert.");
    Result<Column> column = BuildColumn(spec.fields[k], static_cast<uint16_t>(k), features);
    if (!column) return column.error();
    columns.push_back(*column);
  }
  if (Status histories = CheckVersionHistories(spec); !histories) return histories.error();
  // Needed before any block is written, because one calculated column changes the properties of
  // all the plain ones.
  const bool calculated = std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.IsCalculated(); });
  for (size_t k = 0; k < columns.size(); ++k) {
    // Access writes no properties for a version history.
    if (spec.fields[k].complex == ComplexField::kVersionHistory) continue;
    // True for the memo that some version history names; CheckVersionHistories has made sure that
    // such a name leads to a plain memo.
    const bool append_only = std::any_of(spec.fields.begin(), spec.fields.end(), [&](const FieldSpec& f) {
      return f.complex == ComplexField::kVersionHistory && SameName(f.history_of, spec.fields[k].name);
    });
    // Relies on spec.fields[k] and columns[k] being the same field, which holds only until the
    // columns are sorted. The blocks therefore stay in the order of the description.
    built.properties.columns.push_back(FieldProperties(spec.fields[k], columns[k], calculated, append_only));
  }
  PlaceColumns(columns, table);
  table.columns = columns;
  // Must follow the assignment above, since AddIndex searches table.columns. Real indexes keep the
  // order in which they are added here; only the logical ones are sorted below.
  if (Status indexes = AddIndexes(WithComplexIndexes(spec), table); !indexes) return indexes.error();
  std::stable_sort(table.columns.begin(), table.columns.end(), [](const Column& a, const Column& b) { return NameLess(a.name, b.name); });
  std::stable_sort(table.logical_indexes.begin(), table.logical_indexes.end(),
                   [](const LogicalIndex& a, const LogicalIndex& b) { return NameLess(a.name, b.name); });
  built.properties.object = spec.properties;
  return built;
}

}  // namespace tabfix::jet
