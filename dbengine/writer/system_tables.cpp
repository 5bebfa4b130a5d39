/*
 * Builds the definitions of the four catalog tables in memory from literal column and index lists.
 * One function per table hands its lists to Build, which numbers the columns by list position,
 * lets PlaceColumns assign offsets and variable indexes, pairs each logical index with a real one
 * and sorts by name last. SystemTableDefinition picks the function by page and then stamps the
 * page number on the result. No page is read or written here.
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

// The three values share the bits 0x12; kFixed adds 0x01 and kSid adds 0x20.
constexpr uint8_t kFixed = 0x13;
constexpr uint8_t kVariable = 0x12;
constexpr uint8_t kSid = 0x32;
constexpr uint16_t kLongText = 510;  // Text 255 and the binary SID columns

struct ColumnSpec {
  const char* name;
  uint8_t type;
  uint8_t flags;
};

// Columns are named by their number, which is their position in the ColumnSpec list, not their
// place after sorting by name.
struct IndexSpec {
  const char* name;
  std::vector<uint16_t> columns;
  uint8_t flags;
  uint8_t kind;
};

Column MakeColumn(const ColumnSpec& spec, uint16_t number) {
  Column column;
  column.name = spec.name;
  column.type = spec.type;
  column.number = number;
  column.flags = spec.flags;
  column.collation = C::kGeneralSortOrder;
  size_t fixed = FixedTypeSize(spec.type);
  bool long_value = spec.type == kJetMemo || spec.type == kJetOle;
  // Length in bytes: a Long such as Id gets 4, a memo or OLE column 0 because its data lies
  // outside the row, and text or binary 510. Boolean is tested first, so its length is 1 whatever
  // FixedTypeSize reports for it.
  column.length = static_cast<uint16_t>(spec.type == kJetBoolean ? 1 : fixed > 0 ? fixed : long_value ? 0 : kLongText);
  return column;
}

TableDefinition Build(std::vector<ColumnSpec> columns, std::vector<IndexSpec> indexes) {
  TableDefinition table;
  table.table_type = C::kSystemTable;
  std::vector<Column> placed;
  for (size_t k = 0; k < columns.size(); ++k) placed.push_back(MakeColumn(columns[k], static_cast<uint16_t>(k)));
  // Placement has to come before the name sort, because offsets follow list order. In Objects, Id
  // takes 0, ParentId 4 and Type 8, while Name between them takes variable index 0 and no fixed
  // room.
  PlaceColumns(placed, table);
  // Runs over the unsorted list, so the map entries come out in column-number order.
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
    // The link is the position in real_indexes, which is never sorted. ParentIdName therefore
    // keeps real index 0 even after Id moves ahead of it in name order.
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

TableDefinition Objects() {
  return Build({{"Id", kJetLong, kFixed}, {"ParentId", kJetLong, kFixed}, {"Name", kJetText, kVariable},
                {"Type", kJetInteger, kFixed}, {"DateCreate", kJetDateTime, kFixed},
                {"DateUpdate", kJetDateTime, kFixed}, {"Owner", kJetBinary, kSid}, {"Flags", kJetLong, kFixed},
                {"Database", kJetMemo, kVariable}, {"Connect", kJetMemo, kVariable},
                {"ForeignName", kJetText, kVariable}, {"RmtInfoShort", kJetBinary, kVariable},
                {"RmtInfoLong", kJetOle, kVariable}, {"Lv", kJetOle, kVariable}, {"LvProp", kJetOle, kVariable},
                {"LvModule", kJetOle, kVariable}, {"LvExtra", kJetOle, kVariable}},
               {{"ParentIdName", {1, 2}, 0x81, LogicalIndex::kOther}, {"Id", {0}, 0x81, LogicalIndex::kPrimaryKey}});
}

TableDefinition Aces() {
  return Build({{"ObjectId", kJetLong, kFixed}, {"SID", kJetBinary, kSid}, {"ACM", kJetLong, kFixed},
                {"FInheritable", kJetBoolean, kFixed}},
               {{"ObjectId", {0}, 0x88, LogicalIndex::kOther}});
}

// LvExtra is a plain Long here, unlike the OLE column of that name in Objects, so only Expression
// gets long-value maps.
TableDefinition Queries() {
  return Build({{"ObjectId", kJetLong, kFixed}, {"Attribute", kJetByte, kFixed}, {"Order", kJetBinary, kVariable},
                {"Name1", kJetText, kVariable}, {"Name2", kJetText, kVariable}, {"Expression", kJetMemo, kVariable},
                {"Flag", kJetInteger, kFixed}, {"LvExtra", kJetLong, kFixed}},
               {{"ObjectIdAttribute", {0, 1, 2}, 0x81, LogicalIndex::kPrimaryKey}});
}

TableDefinition Relationships() {
  return Build({{"szRelationship", kJetText, kVariable}, {"grbit", kJetLong, kFixed}, {"ccolumn", kJetLong, kFixed},
                {"icolumn", kJetLong, kFixed}, {"szObject", kJetText, kVariable}, {"szColumn", kJetText, kVariable},
                {"szReferencedObject", kJetText, kVariable}, {"szReferencedColumn", kJetText, kVariable}},
               {{"szRelationship", {0}, 0x82, LogicalIndex::kOther},
                {"szObject", {4}, 0x82, LogicalIndex::kOther},
                {"szReferencedObject", {6}, 0x82, LogicalIndex::kOther}});
}

}  // namespace

// A value outside the enumeration matches no case and gives an empty definition that carries only
// the page number.
TableDefinition SystemTableDefinition(SystemTablePage page) {
  TableDefinition table;
  switch (page) {
    case kObjectsPage: table = Objects(); break;
    case kAcesPage: table = Aces(); break;
    case kQueriesPage: table = Queries(); break;
    case kRelationshipsPage: table = Relationships(); break;
  }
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
