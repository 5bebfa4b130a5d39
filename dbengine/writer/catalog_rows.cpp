/*
 * Turns catalog objects, access entries and relationship columns into rows of values, and supplies
 * the objects, entries and SIDs a new database starts with. The row functions start from a row of
 * nulls shaped by the table definition and fill fields by name, so they follow the stored column
 * order whatever it is. NewDatabaseObjects and NewDatabaseAces use the same ids, which ties an
 * access entry to its object, and both should get the same DatabaseSids.
 */
#include "dbengine/writer/catalog_rows.h"

#include <cmath>
#include <ctime>

#include "common/utf8.h"
#include "dbengine/writer/system_tables.h"

namespace tabfix::jet {
namespace {

namespace ids = catalog_ids;

// One null per column, typed as the column is, so a field that is never set still has its place
// and type.
std::vector<Value> Nulls(const TableDefinition& table) {
  std::vector<Value> values;
  for (const Column& column : table.columns) values.push_back(Value::Null(DaoTypeOfJetType(column.type)));
  return values;
}

// Letter case is ignored. A name the table lacks changes nothing and raises no error, so a
// misspelt name leaves its field null.
void Set(const TableDefinition& table, std::vector<Value>& values, const std::string& name, Value value) {
  for (size_t k = 0; k < table.columns.size(); ++k)
    if (EqualsIgnoreCase(table.columns[k].name, name)) values[k] = std::move(value);
}

// Reads the first two bytes of `sid`, which must therefore have at least two.
Bytes Xor(const Bytes& sid, uint8_t first, uint8_t second) {
  return Bytes{static_cast<uint8_t>(sid[0] ^ first), static_cast<uint8_t>(sid[1] ^ second)};
}

}  // namespace

double OleDateNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // 25569 is the OLE date of 1 January 1970. Passing the local clock fields to timegm as if they
  // were UTC keeps the local time: 06:00 on 2 January 1970 gives 25569 + 1.25 = 25570.25.
  return 25569.0 + static_cast<double>(timegm(&local)) / 86400.0;
}

DatabaseSids DatabaseSids::ForNewFile(double creation_date) {
  // Only the low 16 bits of the seconds are used. For the date 2.5 they are 216000 = 0x34BC0, so
  // Admin is 4B C0, Users 4A C0, Admins 49 C0 and the Jet owner 4A C2.
  auto seconds = static_cast<uint64_t>(std::fabs(creation_date) * 86400.0);
  Bytes admin{static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds)};
  return DatabaseSids{admin, Xor(admin, 0x01, 0x00), Xor(admin, 0x02, 0x00), Xor(admin, 0x01, 0x02)};
}

// The row may be shorter than the table; a column beyond its end also gives the null, which is
// typed as text whatever the column's type.
Value ColumnValue(const TableDefinition& table, const std::vector<Value>& row, const std::string& name) {
  for (size_t k = 0; k < table.columns.size() && k < row.size(); ++k)
    if (EqualsIgnoreCase(table.columns[k].name, name)) return row[k];
  return Value::Null(DaoType::kText);
}

std::vector<Value> ObjectRowValues(const TableDefinition& objects, const CatalogObjectRow& row) {
  std::vector<Value> values = Nulls(objects);
  Set(objects, values, "Id", Value(DaoType::kLong, row.id));
  Set(objects, values, "ParentId", Value(DaoType::kLong, row.parent_id));
  Set(objects, values, "Name", Value(DaoType::kText, row.name));
  Set(objects, values, "Type", Value(DaoType::kInteger, row.type));
  Set(objects, values, "DateCreate", Value(DaoType::kDate, DateTime{row.created}));
  // A new object has not been changed yet, so both dates are the creation time.
  Set(objects, values, "DateUpdate", Value(DaoType::kDate, DateTime{row.created}));
  // An empty owner or property blob leaves the field null instead of storing a binary value of
  // length zero.
  if (!row.owner.empty()) Set(objects, values, "Owner", Value(DaoType::kBinary, row.owner));
  // The column is a signed Long, so the cast keeps the bits: 0x80000000 is stored as -2147483648.
  Set(objects, values, "Flags", Value(DaoType::kLong, static_cast<int32_t>(row.flags)));
  if (!row.properties.empty()) Set(objects, values, "LvProp", Value(DaoType::kLongBinary, row.properties));
  return values;
}

std::vector<Value> AceRowValues(const TableDefinition& aces, const AceRow& row) {
  std::vector<Value> values = Nulls(aces);
  Set(aces, values, "ObjectId", Value(DaoType::kLong, row.object_id));
  Set(aces, values, "SID", Value(DaoType::kBinary, row.sid));
  Set(aces, values, "ACM", Value(DaoType::kLong, row.mask));
  Set(aces, values, "FInheritable", Value(DaoType::kBoolean, row.inheritable));
  return values;
}

// Each row describes one column pair, with the number of pairs in ccolumn and the place of this
// pair in icolumn.
std::vector<Value> RelationshipRowValues(const TableDefinition& relationships, const RelationshipCatalogRow& row) {
  std::vector<Value> values = Nulls(relationships);
  Set(relationships, values, "szRelationship", Value(DaoType::kText, row.name));
  Set(relationships, values, "grbit", Value(DaoType::kLong, row.flags));
  Set(relationships, values, "ccolumn", Value(DaoType::kLong, row.count));
  Set(relationships, values, "icolumn", Value(DaoType::kLong, row.position));
  Set(relationships, values, "szObject", Value(DaoType::kText, row.table));
  Set(relationships, values, "szColumn", Value(DaoType::kText, row.column));
  Set(relationships, values, "szReferencedObject", Value(DaoType::kText, row.referenced_table));
  Set(relationships, values, "szReferencedColumn", Value(DaoType::kText, row.referenced_column));
  return values;
}

std::vector<CatalogObjectRow> NewDatabaseObjects(double created, const DatabaseSids& sids) {
  constexpr uint32_t kJetSystem = 0x80000000;
  auto jet = [&](int32_t id, int32_t parent, const char* name, int16_t type) {
    return CatalogObjectRow{id, parent, name, type, created, sids.jet_owner, kJetSystem, {}};
  };
  std::vector<CatalogObjectRow> rows{
      jet(ids::kTables, ids::kRoot, "Tables", object_types::kContainer),
      jet(ids::kDatabases, ids::kRoot, "Databases", object_types::kContainer),
      jet(ids::kRelationships, ids::kRoot, "Relationships", object_types::kContainer),
      jet(ids::kDatabaseObject, ids::kDatabases, "MSysDb", object_types::kDatabase)};
  // MSysDb belongs to Admin, unlike the other rows. This relies on its being last in the list and
  // must come before the system tables are added.
  rows.back().owner = sids.admin;
  // A system table's object id is the number of its page, which is also what NewDatabaseAces uses
  // for it.
  for (SystemTablePage page : {kObjectsPage, kAcesPage, kQueriesPage, kRelationshipsPage})
    rows.push_back(jet(static_cast<int32_t>(page), ids::kTables, SystemTableName(page), object_types::kTable));
  return rows;
}

// As in a database Jet creates: the system tables readable by Admin and
// Users, the containers open to the Users group for new objects.
std::vector<AceRow> NewDatabaseAces(const DatabaseSids& s) {
  // MSysACEs and the Databases container have an entry for Admin only. The inheritable entries are
  // those of Admins and Users on Tables and Relationships. On Tables, Users get 0xFFEFF, which is
  // full access, 0xFFFFF, without the bit 0x100.
  return {{kObjectsPage, s.admin, 0x60000, false},           {kObjectsPage, s.users, 0x14, false},
          {kQueriesPage, s.admin, 0x60000, false},           {kQueriesPage, s.users, 0x14, false},
          {kAcesPage, s.admin, 0x60000, false},              {kRelationshipsPage, s.admin, 0xE0000, false},
          {kRelationshipsPage, s.users, 0x14, false},        {ids::kTables, s.admins, 0xF00FE, true},
          {ids::kTables, s.admin, 0x60001, false},           {ids::kTables, s.users, 0xFFEFF, true},
          {ids::kRelationships, s.admins, 0xF00FE, true},    {ids::kRelationships, s.admin, 0x60001, false},
          {ids::kRelationships, s.users, 0xFFFFF, true},     {ids::kDatabases, s.admin, 0x60000, false},
          {ids::kDatabaseObject, s.admin, 0x6000E, false},   {ids::kDatabaseObject, s.users, 0x0E, false}};
}

}  // namespace tabfix::jet
