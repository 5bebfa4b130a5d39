/*
 * Builds the in-memory definitions of the tables an ACE file has beyond those of Jet 4, and the
 * random hex names that go with them. Each table function lists its columns and indexes and hands
 * them to BuildSystemTable through Engine or Access, which differ only in the columns that carry
 * the sort version. An index names its columns by zero-based position in that list, so moving or
 * inserting a column means renumbering the indexes beside it. Decimal precision and the complex id
 * are filled in on the finished definition. Nothing is written to a file here; the definitions are
 * returned by value.
 */
#include "dbengine/writer/ace_system_tables.h"

#include <cstdio>
#include <random>

#include "dbengine/writer/system_tables.h"
#include "dbengine/writer/tdef_writer.h"

namespace tabfix::jet {
namespace {

namespace C = tdef_constants;
using Kind = LogicalIndex::Kind;

// The engine's own tables flag their columns as Jet's tables do.
constexpr uint8_t kEngineFixed = 0x13;
// An engine flag is the plain flag plus 0x10: 0x02 becomes 0x12 here, and 0x07 becomes 0x17 for
// the auto-number.
constexpr uint8_t kEngineVariable = 0x12;
constexpr uint8_t kEngineAutoNumber = 0x17;
constexpr uint8_t kFixed = 0x03;
constexpr uint8_t kVariable = 0x02;
constexpr uint8_t kVariableAutoNumber = 0x06;
constexpr uint8_t kComplex = 0x07;  // fixed, updatable, auto-number

// Extra flags: the attachment template's columns, and the two links of a
// hidden table (its own id, the parent's complex value id).
constexpr uint8_t kAttachmentColumn = 0x10;
constexpr uint8_t kOwnId = 0x04;
constexpr uint8_t kParentLink = 0x08;

// Real-index flags (0x80 set in every one).
constexpr uint8_t kPlain = 0x80;
// The values are sums of bits on top of 0x80: 0x01 unique, 0x08 required, 0x02 ignoring nulls. So
// 0x8B is 0x80 + 0x08 + 0x02 + 0x01.
constexpr uint8_t kUnique = 0x81;
constexpr uint8_t kRequired = 0x88;
constexpr uint8_t kUniqueRequired = 0x89;
constexpr uint8_t kRequiredIgnoringNulls = 0x8A;
constexpr uint8_t kUniqueRequiredIgnoringNulls = 0x8B;

// Lengths count bytes, and a character takes two: 128 * 2 = 256.
constexpr uint16_t kStorageName = 256;  // Text 128
constexpr uint8_t kDecimalPrecision = 18;
constexpr uint16_t kDecimalTemplateLength = 9;

// For tables that name the sort version in every column entry, numbers and dates included.
TableDefinition Engine(const std::vector<SystemColumn>& columns, const std::vector<SystemIndex>& indexes,
                       uint8_t sort_version) {
  return BuildSystemTable(C::kUserTable, columns, indexes, sort_version, SortVersionIn::kEveryColumn);
}

// Takes the same arguments as Engine, but only text columns get the sort version. Swapping the two
// helpers changes the column entries and not the layout of the table.
TableDefinition Access(const std::vector<SystemColumn>& columns, const std::vector<SystemIndex>& indexes,
                       uint8_t sort_version) {
  return BuildSystemTable(C::kUserTable, columns, indexes, sort_version, SortVersionIn::kTextColumns);
}

// Shared by the attachment template and the hidden table, so both have the same six columns with
// the same flags. AttachmentTable picks them by position; a change of order here must be carried
// over there.
std::vector<SystemColumn> AttachmentColumns() {
  return {{"FileURL", kJetMemo, kVariable, 0, kAttachmentColumn},  {"FileName", kJetText, kVariable, 0, kAttachmentColumn},
          {"FileType", kJetText, kVariable, 0, kAttachmentColumn}, {"FileData", kJetOle, kVariable, 0, kAttachmentColumn},
          {"FileTimeStamp", kJetDateTime, kFixed, 0, kAttachmentColumn},
          {"FileFlags", kJetLong, kFixed, 0, kAttachmentColumn}};
}

}  // namespace

// IdxID is on position 4, ComplexID, and is the only unique index. The other two, on
// ConceptualTableID (3) and FlatTableID (2), accept repeated values, so one table can occur in
// several rows.
TableDefinition ComplexColumnsTable(uint8_t sort_version) {
  return Engine({{"ColumnName", kJetText, kEngineVariable},
                 {"ComplexTypeObjectID", kJetLong, kEngineFixed},
                 {"FlatTableID", kJetLong, kEngineFixed},
                 {"ConceptualTableID", kJetLong, kEngineFixed},
                 {"ComplexID", kJetLong, kEngineAutoNumber}},
                {{"IdxID", {4}, kUniqueRequiredIgnoringNulls, Kind::kPrimaryKey},
                 {"IdxConceptualTableID", {3}, kRequiredIgnoringNulls, Kind::kOther},
                 {"IdxFlatTableID", {2}, kRequiredIgnoringNulls, Kind::kOther}},
                sort_version);
}

// The templates have no indexes, and their columns use the plain flags without 0x10, although they
// are built through Engine for the sort version in every column.
std::vector<NamedDefinition> ComplexTypeTables(uint8_t sort_version) {
  struct Single {
    const char* kind;
    uint8_t type;
  };
  std::vector<NamedDefinition> tables;
  // These six kinds differ only in name and type and are stored as fixed columns. Decimal and Text
  // follow separately because they are variable, and Decimal also needs a length and a precision.
  for (Single single : {Single{"UnsignedByte", kJetByte}, Single{"Short", kJetInteger}, Single{"Long", kJetLong},
                        Single{"IEEESingle", kJetSingle}, Single{"IEEEDouble", kJetDouble}, Single{"GUID", kJetGuid}})
    tables.push_back({std::string("MSysComplexType_") + single.kind, Engine({{"Value", single.type, kFixed}}, {}, sort_version)});
  TableDefinition decimal = Engine({{"Value", kJetDecimal, kVariable, kDecimalTemplateLength}}, {}, sort_version);
  // The column list passes only a length for Decimal, so the precision is set on the finished
  // definition, before it is copied into the result.
  decimal.columns[0].precision = kDecimalPrecision;
  tables.push_back({"MSysComplexType_Decimal", decimal});
  tables.push_back({"MSysComplexType_Text", Engine({{"Value", kJetText, kVariable}}, {}, sort_version)});
  tables.push_back({ace_names::kAttachmentTemplate, Engine(AttachmentColumns(), {}, sort_version)});
  return tables;
}

// The memo column takes the name of the field it belongs to. The date column ends in false, as the
// link columns of AttachmentTable do, so its entry names no sort order even though Engine gives
// one to the others.
TableDefinition VersionHistoryTemplate(uint8_t sort_version, const std::string& memo) {
  return Engine({{memo.c_str(), kJetMemo, kVariable}, {kVersionModified, kJetDateTime, kVariable, 0, 0, false}}, {}, sort_version);
}

// Both ParentId indexes are unique. {2, 1} is ParentId then Name, so two entries under one parent
// cannot share a name, while the same name may occur under different parents. {2, 0} is ParentId
// then Id.
TableDefinition AccessStorageTable(uint8_t sort_version) {
  return Access({{"Id", kJetLong, kVariableAutoNumber},
                 {"Name", kJetText, kVariable, kStorageName},
                 {"ParentId", kJetLong, kVariable},
                 {"Type", kJetLong, kVariable},
                 {"DateCreate", kJetDateTime, kVariable},
                 {"DateUpdate", kJetDateTime, kVariable},
                 {"Lv", kJetOle, kVariable}},
                {{"Id", {0}, kUniqueRequired, Kind::kPrimaryKey},
                 {"ParentIdName", {2, 1}, kUnique, Kind::kOther},
                 {"ParentIdId", {2, 0}, kUnique, Kind::kOther}},
                sort_version);
}

TableDefinition GroupCategoriesTable(uint8_t sort_version) {
  return Access({{"Id", kJetLong, kVariableAutoNumber},
                 {"Name", kJetText, kVariable},
                 {"Type", kJetLong, kVariable},
                 {"SelectedObjectID", kJetLong, kVariable},
                 {"Filter", kJetText, kVariable},
                 {"Position", kJetLong, kVariable},
                 {"Flags", kJetLong, kVariable}},
                {{"Id", {0}, kUniqueRequired, Kind::kPrimaryKey}}, sort_version);
}

// The index on GroupCategoryID (position 2) is not unique, since a category can hold many groups.
TableDefinition GroupsTable(uint8_t sort_version) {
  return Access({{"Id", kJetLong, kVariableAutoNumber},
                 {"Name", kJetText, kVariable},
                 {"GroupCategoryID", kJetLong, kVariable},
                 {"ObjectID", kJetLong, kVariable},
                 {"Position", kJetLong, kVariable},
                 {"Object Type Group", kJetLong, kVariable},
                 {"Flags", kJetLong, kVariable}},
                {{"Id", {0}, kUniqueRequired, Kind::kPrimaryKey}, {"GroupCategoryID", {2}, kPlain, Kind::kOther}},
                sort_version);
}

// GroupID is indexed without uniqueness, so a group can list many objects.
TableDefinition GroupToObjectsTable(uint8_t sort_version) {
  return Access({{"Id", kJetLong, kVariableAutoNumber},
                 {"ObjectID", kJetLong, kVariable},
                 {"GroupID", kJetLong, kVariable},
                 {"Name", kJetText, kVariable},
                 {"Position", kJetLong, kVariable},
                 {"Icon", kJetLong, kVariable},
                 {"Flags", kJetLong, kVariable}},
                {{"Id", {0}, kUniqueRequired, Kind::kPrimaryKey}, {"GroupID", {2}, kPlain, Kind::kOther}}, sort_version);
}

TableDefinition ResourcesTable(uint8_t sort_version, uint32_t complex_id, const std::string& index_suffix) {
  // Kept in a local so that the pointer from c_str() stays valid while Access runs. With the
  // suffix 0A1B... the name is Data_0A1B...
  const std::string index_name = std::string(ace_names::kResourcesColumn) + "_" + index_suffix;
  TableDefinition table = Access({{"Id", kJetLong, kVariableAutoNumber},
                                  {"Name", kJetText, kVariable},
                                  {"Type", kJetText, kVariable},
                                  {"Extension", kJetText, kVariable},
                                  {ace_names::kResourcesColumn, kJetComplex, kComplex}},
                                 {{index_name.c_str(), {4}, kUniqueRequired, Kind::kOther},
                                  {"Id", {0}, kUniqueRequired, Kind::kPrimaryKey}},
                                 sort_version);
  // The column list has no place for the complex id, so it is stored in the built definition. The
  // Data column is the only one of this type here.
  for (Column& column : table.columns)
    if (column.type == kJetComplex) column.complex_id = complex_id;
  return table;
}

// For table MSysResources and column Data, own_id is MSysResources_Data and link is _Data. Both
// strings are locals that outlive the Access call, which gets pointers into them.
TableDefinition AttachmentTable(uint8_t sort_version, const std::string& table, const std::string& column) {
  const std::string own_id = table + "_" + column, link = "_" + column;
  std::vector<SystemColumn> columns = AttachmentColumns();
  // Numbered in name order, as Access numbers them.
  std::vector<SystemColumn> numbered{columns[3], columns[5], columns[1], columns[4], columns[2], columns[0],
                                     {own_id.c_str(), kJetLong, kVariableAutoNumber, 0, kOwnId, false},
                                     {link.c_str(), kJetLong, kVariable, 0, kParentLink, false}};
  // Positions refer to the reordered list: 6 is the table's own id, 7 the link to the parent's
  // complex value and 2 FileName. The link index allows repeats, so one value can hold several
  // attachments, but {7, 2} keeps file names distinct within it.
  return Access(numbered,
                {{"MSysComplexPKIndex", {6}, kUniqueRequired, Kind::kPrimaryKey},
                 {link.c_str(), {7}, kRequired, Kind::kOther},
                 {"IdxFKPrimaryScalar", {7, 2}, kUniqueRequired, Kind::kOther}},
                sort_version);
}

// Sixteen random bytes become 32 digits without dashes or braces. The device is static, so it is
// opened on the first call and reused.
std::string RandomHexName() {
  static std::random_device device;
  uint8_t bytes[16];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(device());
  // The high half of byte 6 becomes 4 and the low half stays random: 0xA7 gives 0x07 | 0x40 =
  // 0x47.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, the standard GUID variant: 0xE5 gives 0x25 | 0x80 = 0xA5.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string name;
  // Two digits and the terminating null that snprintf writes.
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    name += digits;
  }
  return name;
}

}  // namespace tabfix::jet
