/*
 * Turns compact column and index lists into full table definitions, for the four catalog tables
 * and for callers of BuildSystemTable. The order of a column list matters: a column's position
 * becomes its number, index lists refer to columns by that number, and storage offsets are handed
 * out in the same order. Only afterwards are columns and logical indexes sorted by name. The lists
 * are not validated, so they must be right as written. SystemTableDefinition picks a list by page
 * and stamps the page on the result.
 */
#include "dbengine/writer/system_tables.h"

#include <algorithm>
#include <vector>

#include "dbengine/writer/row_encoder.h"
#include "dbengine/writer/table_builder.h"
#include "dbengine/writer/tdef_writer.h"

namespace tabfix::jet {
namespace {

namespace C = tdef_constants;

// kFixed and kVariable differ only in the lowest bit; kSid is kVariable with 0x20 added, so SID
// columns take a variable index, not a fixed offset.
constexpr uint8_t kFixed = 0x13;
constexpr uint8_t kVariable = 0x12;
constexpr uint8_t kSid = 0x32;
constexpr uint16_t kLongText = 510;  // Text 255 and the binary SID columns

Column MakeColumn(const SystemColumn& spec, uint16_t number, uint8_t sort_version, SortVersionIn sort_version_in) {
  Column column;
  column.name = spec.name;
  column.type = spec.type;
  column.number = number;
  column.flags = spec.flags;
  column.extra_flags = spec.extra_flags;
  bool text = spec.type == kJetText || spec.type == kJetMemo;
  // With `collated` false, both the sort order and its version keep the defaults of Column.
  if (spec.collated) {
    column.collation = C::kGeneralSortOrder;
    if (text || sort_version_in == SortVersionIn::kEveryColumn) column.collation_version = sort_version;
  }
  size_t fixed = FixedTypeSize(spec.type);
  bool long_value = spec.type == kJetMemo || spec.type == kJetOle;
  // An explicit length wins. Otherwise Yes/No is settled before the type's size is asked, long
  // values get 0, and what remains (text, binary) gets 510 bytes, which is 255 two-byte
  // characters.
  column.length = spec.length != 0 ? spec.length
                  : static_cast<uint16_t>(spec.type == kJetBoolean ? 1 : fixed > 0 ? fixed : long_value ? 0 : kLongText);
  return column;
}

}  // namespace

TableDefinition BuildSystemTable(uint8_t table_type, const std::vector<SystemColumn>& columns,
                                 const std::vector<SystemIndex>& indexes, uint8_t sort_version,
                                 SortVersionIn sort_version_in) {
  TableDefinition table;
  table.table_type = table_type;
  std::vector<Column> placed;
  for (size_t k = 0; k < columns.size(); ++k)
    placed.push_back(MakeColumn(columns[k], static_cast<uint16_t>(k), sort_version, sort_version_in));
  // Must run before the sort below: offsets follow the order given. In MSysQueries, Attribute
  // takes one byte at 4, so Flag lands at 5 and LvExtra at 7.
  PlaceColumns(placed, table);
  // Each memo and OLE column gets an entry keyed by column number, which stays valid when the
  // columns are reordered.
  for (const Column& column : placed)
    if (column.type == kJetMemo || column.type == kJetOle) table.long_value_maps.push_back(LongValueMaps{column.number, {}, {}});
  for (size_t k = 0; k < indexes.size(); ++k) {
    RealIndex real;
    for (uint16_t number : indexes[k].columns) real.columns.push_back(IndexColumn{number, true});
    real.flags = indexes[k].flags;
    table.real_indexes.push_back(real);
    LogicalIndex logical;
    logical.name = indexes[k].name;
    logical.number = static_cast<uint32_t>(k);
    // Real index k belongs to logical index k. Sorting moves only the logical entries, so this
    // field keeps the link: in MSysObjects "Id" comes to stand before "ParentIdName" but still
    // points to real index 1.
    logical.real_index = static_cast<uint32_t>(k);
    logical.kind = indexes[k].kind;
    logical.cascade_update = C::kNoCascade;
    logical.cascade_delete = C::kNoCascade;
    table.logical_indexes.push_back(logical);
  }
  table.columns = std::move(placed);
  std::stable_sort(table.columns.begin(), table.columns.end(), [](const Column& a, const Column& b) { return NameLess(a.name, b.name); });
  std::stable_sort(table.logical_indexes.begin(), table.logical_indexes.end(),
                   [](const LogicalIndex& a, const LogicalIndex& b) { return NameLess(a.name, b.name); });
  return table;
}

namespace {

TableDefinition Build(const std::vector<SystemColumn>& columns, const std::vector<SystemIndex>& indexes,
                      uint8_t sort_version) {
  return BuildSystemTable(C::kSystemTable, columns, indexes, sort_version, SortVersionIn::kEveryColumn);
}

// The numbers in the index entries are positions in this list: {1, 2} is ParentId and Name.
// Inserting or moving a column shifts both these numbers and the offsets.
TableDefinition Objects(uint8_t v) {
  return Build({{"Id", kJetLong, kFixed}, {"ParentId", kJetLong, kFixed}, {"Name", kJetText, kVariable},
                {"Type", kJetInteger, kFixed}, {"DateCreate", kJetDateTime, kFixed},
                {"DateUpdate", kJetDateTime, kFixed}, {"Owner", kJetBinary, kSid}, {"Flags", kJetLong, kFixed},
                {"Database", kJetMemo, kVariable}, {"Connect", kJetMemo, kVariable},
                {"ForeignName", kJetText, kVariable}, {"RmtInfoShort", kJetBinary, kVariable},
                {"RmtInfoLong", kJetOle, kVariable}, {"Lv", kJetOle, kVariable}, {"LvProp", kJetOle, kVariable},
                {"LvModule", kJetOle, kVariable}, {"LvExtra", kJetOle, kVariable}},
               {{"ParentIdName", {1, 2}, 0x81, LogicalIndex::kOther}, {"Id", {0}, 0x81, LogicalIndex::kPrimaryKey}},
               v);
}

TableDefinition Aces(uint8_t v) {
  return Build({{"ObjectId", kJetLong, kFixed}, {"SID", kJetBinary, kSid}, {"ACM", kJetLong, kFixed},
                {"FInheritable", kJetBoolean, kFixed}},
               {{"ObjectId", {0}, 0x88, LogicalIndex::kOther}}, v);
}

TableDefinition Queries(uint8_t v) {
  // LvExtra is a fixed Long here, unlike the OLE column of that name in MSysObjects, so only
  // Expression gets a long value map.
  return Build({{"ObjectId", kJetLong, kFixed}, {"Attribute", kJetByte, kFixed}, {"Order", kJetBinary, kVariable},
                {"Name1", kJetText, kVariable}, {"Name2", kJetText, kVariable}, {"Expression", kJetMemo, kVariable},
                {"Flag", kJetInteger, kFixed}, {"LvExtra", kJetLong, kFixed}},
               {{"ObjectIdAttribute", {0, 1, 2}, 0x81, LogicalIndex::kPrimaryKey}}, v);
}

TableDefinition Relationships(uint8_t v) {
  return Build({{"szRelationship", kJetText, kVariable}, {"grbit", kJetLong, kFixed}, {"ccolumn", kJetLong, kFixed},
                {"icolumn", kJetLong, kFixed}, {"szObject", kJetText, kVariable}, {"szColumn", kJetText, kVariable},
                {"szReferencedObject", kJetText, kVariable}, {"szReferencedColumn", kJetText, kVariable}},
               {{"szRelationship", {0}, 0x82, LogicalIndex::kOther},
                {"szObject", {4}, 0x82, LogicalIndex::kOther},
                {"szReferencedObject", {6}, 0x82, LogicalIndex::kOther}},
               v);
}

}  // namespace

TableDefinition SystemTableDefinition(SystemTablePage page, uint8_t sort_version) {
  TableDefinition table;
  switch (page) {
    case kObjectsPage: table = Objects(sort_version); break;
    case kAcesPage: table = Aces(sort_version); break;
    case kQueriesPage: table = Queries(sort_version); break;
    case kRelationshipsPage: table = Relationships(sort_version); break;
  }
  // Set for whatever page is passed; a value outside the enumerators gets an otherwise default
  // definition.
  table.tdef_page = page;
  return table;
}

const char* SystemTableName(SystemTablePage page) {
  switch (page) {
    case kObjectsPage: return "MSysObjects";
    case kAcesPage: return "MSysACEs";
    case kQueriesPage: return "MSysQueries";
    case kRelationshipsPage: return "MSysRelationships";
  }
  return "";
}

}  // namespace tabfix::jet
