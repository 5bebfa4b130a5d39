/*
 * Composes the initial contents of a new ACE database in memory: its system tables, security ids
 * and permission entries, container objects, database properties and the first rows of the
 * navigation-pane and storage tables. Nothing is written here; the functions return definitions
 * and rows for their caller to store. The file version passed in decides what is included, and
 * IsLaterGeneration separates two layouts of the same data. The ids made by AceSids have to be the
 * ones handed to AceDatabaseAces and AceContainers, or the entries would name different accounts.
 * Several row lists number their rows by position, so their order is part of the data.
 */
#include "dbengine/writer/ace_new_file.h"

#include "dbengine/pages/byte_writer.h"
#include "dbengine/writer/property_blob_writer.h"
#include "dbengine/writer/system_tables.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

namespace ids = catalog_ids;
namespace F = ace_object_flags;
namespace V = ace_versions;

// AceContainers also tests for this type to tell the two documents from the containers, which get
// other permission entries.
constexpr int16_t kDocument = -32757;  // SummaryInfo, UserDefined
constexpr int32_t kReadDefinitions = 0x60000;
constexpr int32_t kReadData = 0x14;
constexpr int32_t kNavPaneUsers = 0xF4;
constexpr int32_t kFirstDocumentMask = 0x10000;
constexpr uint32_t kFirstComplexId = 1;

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
// A null still carries its column's type, so a row has a typed value in every place.
Value NoLong() { return Value::Null(DaoType::kLong); }
Value Text(const char* text) { return Value(DaoType::kText, std::string(text)); }
Value NoText() { return Value::Null(DaoType::kText); }

// Engine tables share one fixed pair of masks, the admins' before the users', where AccessTable
// takes both from its caller. The initialiser is positional and depends on the field order of
// AceSystemTable.
AceSystemTable EngineTable(NamedDefinition table, uint32_t flags) {
  return AceSystemTable{std::move(table), flags, false, kReadDefinitions, kReadData, false, {}};
}

AceSystemTable AccessTable(NamedDefinition table, uint32_t flags, int32_t admin, int32_t users) {
  return AceSystemTable{std::move(table), flags, true, admin, users, false, {}};
}

// "KeepLocal" = "T" on the navigation-pane tables of the first generation.
PropertyBlob KeptLocal() {
  PropertyBlob blob;
  blob.object.push_back(MakeProperty("KeepLocal", Value(DaoType::kText, std::string("T")), true));
  return blob;
}

// A storage stream of Access's: after four zero bytes, records of a kind
// byte and their data.
Bytes PropData(uint16_t code_page, bool later) {
  ByteSink out;
  out.U32(0);
  // Property 0x69 = 4 and 0x6A = the code page, one after the other in the
  // order each generation writes them.
  auto record = [&](uint32_t id, uint32_t value) {
    // Each record takes 1 + 4 + 4 = 9 bytes, so the whole stream is 4 + 2 * 9 = 22 bytes long.
    out.U8(0x02);
    out.U32(id);
    out.U32(value);
  };
  if (later) {
    record(0x69, 4);
    record(0x6A, code_page);
  } else {
    record(0x6A, code_page);
    record(0x69, 4);
  }
  return std::move(out.bytes());
}

// The folder Databases lists the database object MSysDb in its folder "0":
// kind 4, the entry's length, its name, the folder's number.
Bytes DirData() {
  ByteSink out;
  out.U32(0);
  std::vector<uint8_t> name = Utf16LeBytes(Utf8ToUtf16("MSysDb"));
  out.U8(0x04);
  // The length counts the bytes after itself: "MSysDb" is 12 bytes in UTF-16, and with the four
  // bytes of the folder's number that makes 16. It has to fit in one byte.
  out.U8(static_cast<uint8_t>(name.size() + 4));
  out.Append(name);
  out.U32(0);
  return std::move(out.bytes());
}

}  // namespace

NewAceTables AceSystemTables(uint8_t ace_version, uint8_t sort_version) {
  NewAceTables made;
  made.tables.push_back(EngineTable({ace_names::kComplexColumns, ComplexColumnsTable(sort_version)}, F::kEngineTable));
  for (NamedDefinition& template_table : ComplexTypeTables(sort_version))
    made.tables.push_back(EngineTable(std::move(template_table), F::kComplexTemplate));
  // Below this version the file gets neither the resources table nor its flat table, and
  // complex_columns stays empty.
  const bool resources = ace_version >= V::kAccess2010;
  // The flat table's name holds random digits, so it is made once and kept here. The table's
  // definition and the complex column's record must carry the same name.
  AceComplexColumn data{ace_names::kResources, ace_names::kResourcesColumn, ace_names::kAttachmentTemplate,
                        "f_" + RandomHexName() + "_" + ace_names::kResourcesColumn};
  if (resources) {
    AceSystemTable flat = AccessTable({data.flat_table, AttachmentTable(sort_version, data.table, data.column)},
                                      F::kAttachmentTable, access_masks::kUserTable, access_masks::kUserTable);
    flat.inheritable = true;
    made.tables.push_back(std::move(flat));
  }
  made.tables.push_back(AccessTable({ace_names::kAccessStorage, AccessStorageTable(sort_version)}, F::kAccessTable,
                                    access_masks::kFullAccess, access_masks::kFullAccess));
  const bool later = IsLaterGeneration(ace_version);
  // The loop variable is a copy because the elements of an initializer list are const; only a copy
  // can be moved from below.
  for (NamedDefinition table : {NamedDefinition{ace_names::kGroupCategories, GroupCategoriesTable(sort_version)},
                                NamedDefinition{ace_names::kGroups, GroupsTable(sort_version)},
                                NamedDefinition{ace_names::kGroupToObjects, GroupToObjectsTable(sort_version)}}) {
    AceSystemTable navigation = AccessTable(std::move(table), F::kAccessTable, kReadDefinitions, kNavPaneUsers);
    if (!later) navigation.properties = KeptLocal();
    made.tables.push_back(std::move(navigation));
  }
  if (resources) {
    made.tables.push_back(AccessTable({data.table, ResourcesTable(sort_version, kFirstComplexId, RandomHexName())},
                                      F::kAccessTable | F::kHasComplexColumn, access_masks::kUserTable,
                                      access_masks::kUserTable));
    // Moving data away has to come last, since the definitions above still read its table and
    // column names.
    made.complex_columns.push_back(std::move(data));
  }
  return made;
}

DatabaseSids AceSids(double creation_date) {
  DatabaseSids sids = DatabaseSids::ForNewFile(creation_date);
  // The admins' id is two bytes long and derived from the first two of the admin's, which must
  // therefore exist: an admin id starting 12 34 (hex) gives 13 31.
  sids.admins = Bytes{static_cast<uint8_t>(sids.admin[0] ^ 0x01), static_cast<uint8_t>(sids.admin[1] ^ 0x05)};
  return sids;
}

std::vector<AceRow> AceDatabaseAces(const DatabaseSids& sids) {
  std::vector<AceRow> aces = NewDatabaseAces(sids);
  for (AceRow& ace : aces) {
    // Only the admin's own entry on the tables container changes; all others stay as
    // NewDatabaseAces made them.
    if (ace.object_id == ids::kTables && ace.sid == sids.admin) {
      ace.mask = access_masks::kUserTable;
      ace.inheritable = true;
    }
  }
  return aces;
}

// Ids run on from first_id in list order, so the eight objects take first_id to first_id + 7, and
// the caller must have that range free. The entries come to 2 * 1 for the documents and 6 * 3 for
// the containers, 20 in all.
AceObjects AceContainers(uint8_t ace_version, double created, const DatabaseSids& sids, int32_t first_id) {
  struct Object {
    const char* name;
    int32_t parent;
    int16_t type;
  };
  const Object objects[] = {{"SummaryInfo", ids::kDatabases, kDocument},
                            {"UserDefined", ids::kDatabases, kDocument},
                            {"Forms", ids::kRoot, object_types::kContainer},
                            {"Reports", ids::kRoot, object_types::kContainer},
                            {"Scripts", ids::kRoot, object_types::kContainer},
                            {"Modules", ids::kRoot, object_types::kContainer},
                            {"SysRel", ids::kRoot, object_types::kContainer},
                            {"DataAccessPages", ids::kRoot, object_types::kContainer}};
  AceObjects made;
  int32_t id = first_id;
  for (const Object& object : objects) {
    made.objects.push_back(CatalogObjectRow{id, object.parent, object.name, object.type, created, sids.admin, 0, {}});
    if (object.type == kDocument) {
      const int32_t mask = IsLaterGeneration(ace_version) ? access_masks::kFullAccess : kFirstDocumentMask;
      made.aces.push_back(AceRow{id, sids.users, mask, false});
    } else {
      for (const Bytes& sid : {sids.admin, sids.admins, sids.users})
        made.aces.push_back(AceRow{id, sid, access_masks::kFullAccess, true});
    }
    ++id;
  }
  return made;
}

PropertyBlob AceDatabaseProperties(uint8_t ace_version) {
  // The newest version is tested first, because it would also pass the test for the one before it.
  const uint32_t project_version = ace_version >= V::kAccess2019 ? 0x8E : ace_version >= V::kAccess2016 ? 0x8C : 0x77;
  // Access stores ProjVer as an Integer of four bytes.
  StoredProperty project{"ProjVer", kJetInteger, false, std::vector<uint8_t>(4)};
  // Filled in by hand as four little-endian bytes, for example 8E 00 00 00, to keep the width
  // noted above.
  PutLe(project.value, 0, project_version, 4);
  PropertyBlob blob;
  blob.object = {MakeProperty("AccessVersion", Value(DaoType::kText, std::string("09.50")), false),
                 project,
                 MakeProperty("HasOfflineLists", Value(DaoType::kInteger, int16_t{70}), false),
                 MakeProperty("NavPane Closed", Long(0), true),
                 MakeProperty("NavPane Width", Long(215), true),
                 MakeProperty("NavPane Category", Long(0), true),
                 MakeProperty("NavPane View By", Long(0), true),
                 MakeProperty("NavPane Sort By", Long(1), true)};
  // The two additions build on each other: a file of the 2019 version gets both properties, one of
  // the 2016 version only the first.
  if (ace_version >= V::kAccess2016)
    blob.object.push_back(MakeProperty("Use BigInt for linking and importing data", Long(1), true));
  if (ace_version >= V::kAccess2019)
    blob.object.push_back(MakeProperty("Use DateTime2 for linking and importing data", Long(1), true));
  return blob;
}

// Id, Name, Type, SelectedObjectID, Filter, Position, Flags.
std::vector<std::vector<Value>> GroupCategoryRows(uint8_t ace_version) {
  const int32_t first_flags = IsLaterGeneration(ace_version) ? 0 : 16;
  return {{Long(1), NoText(), Long(1), NoLong(), NoText(), Long(1), Long(first_flags)},
          {Long(2), NoText(), Long(0), NoLong(), NoText(), Long(2), Long(0)},
          {Long(3), Text("Custom"), Long(4), NoLong(), NoText(), Long(3), Long(0)}};
}

// Id, Name, GroupCategoryID, ObjectID, Position, Object Type Group, Flags:
// the groups of the object types in category 2, the first custom group and
// the unassigned objects in category 3; the later generation starts with a
// group in category 1.
std::vector<std::vector<Value>> GroupRows(uint8_t ace_version) {
  std::vector<std::vector<Value>> rows;
  auto group = [&](Value name, int32_t category, int32_t position, int32_t type_group, int32_t flags) {
    // The Id is the number of rows so far plus one, so the extra first group of the later
    // generation shifts all that follow: "Custom Group 1" is row 8 without it and row 9 with it.
    rows.push_back({Long(static_cast<int32_t>(rows.size()) + 1), std::move(name), Long(category), Long(0), Long(position),
                    Long(type_group), Long(flags)});
  };
  if (IsLaterGeneration(ace_version)) group(NoText(), 1, 1, -1, 4);
  // Pairs of position and object type group. Type groups 6 and 7 share position 5, so the position
  // does not identify a group.
  const std::pair<int32_t, int32_t> by_type[] = {{1, 0}, {2, 1}, {3, 4}, {4, 5}, {5, 6}, {5, 7}, {6, 8}};
  for (auto [position, type_group] : by_type) group(NoText(), 2, position, type_group, 0);
  group(Text("Custom Group 1"), 3, 2, -1, 0);
  group(NoText(), 3, 3, -1, 4);
  return rows;
}

// Id, Name, ParentId, Type, DateCreate, DateUpdate, Lv.
std::vector<std::vector<Value>> AccessStorageRows(double created, uint16_t code_page, uint8_t ace_version) {
  struct Node {
    int32_t parent;
    const char* name;
    int32_t type;
  };
  // A parent is the Id of another row, which is its place in this list counted from 1: "0" is row
  // 12 under Databases, row 11, and Blob lies under 12. The first two rows are their own parents.
  // A row inserted in the middle would shift the Ids and leave these numbers pointing at the wrong
  // rows.
  const Node nodes[] = {{1, "MSysAccessStorage_ROOT", 1},
                        {2, "MSysAccessStorage_SCRATCH", 1},
                        {1, "PropData", 2},
                        {1, "Forms", 1},
                        {1, "Reports", 1},
                        {1, "Modules", 1},
                        {1, "Scripts", 1},
                        {1, "VBA", 1},
                        {1, "Cmdbars", 1},
                        {1, "DataAccessPages", 1},
                        {1, "Databases", 1},
                        {11, "0", 1},
                        {12, "Blob", 2},
                        {1, "CustomGroups", 1},
                        {1, "ImExSpecs", 1},
                        {11, "\x03" "DirData", 2},
                        {8, "VBAProject", 1},
                        {17, "VBA", 1}};
  std::vector<std::vector<Value>> rows;
  const Value date(DaoType::kDate, DateTime{created});
  for (const Node& node : nodes) {
    const std::string name = node.name;
    // Data stays null except in the two rows matched by name below; Blob, though of type 2 like
    // them, keeps its null.
    Value data = Value::Null(DaoType::kLongBinary);
    if (name == "PropData") data = Value(DaoType::kLongBinary, PropData(code_page, IsLaterGeneration(ace_version)));
    // The literal is split because a hex escape takes in every hex digit that follows, and the D
    // of DirData is one. The control character is part of the stored name.
    if (name == "\x03" "DirData") data = Value(DaoType::kLongBinary, DirData());
    rows.push_back({Long(static_cast<int32_t>(rows.size()) + 1), Value(DaoType::kText, name), Long(node.parent),
                    Long(node.type), date, date, data});
  }
  return rows;
}

}  // namespace tabfix::jet
