// Rows of the system tables as the writer adds them: catalog objects
// (MSysObjects), access control entries (MSysACEs) and relationship column
// pairs (MSysRelationships), and the SIDs a new database gets.
//
// SIDs: Jet stores 2-byte SIDs for the built-in accounts, with a per-file
// pattern: Users = Admin ^ 01 00, the Jet objects' owner = Admin ^ 01 02,
// Admins = Admin ^ 02 00 (Access writes a long group SID there). A new file
// takes its Admin SID from its creation time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

namespace object_types {
inline constexpr int16_t kTable = 1;
inline constexpr int16_t kDatabase = 2;
inline constexpr int16_t kContainer = 3;
inline constexpr int16_t kRelationship = 8;
}  // namespace object_types

namespace access_masks {
inline constexpr int32_t kUserTable = 0xFFEFF;      // every SID, on tables Access creates
inline constexpr int32_t kRelationshipOwner = 0xF00FE;
inline constexpr int32_t kFullAccess = 0xFFFFF;
}  // namespace access_masks

struct DatabaseSids {
  Bytes admin;      // owner of MSysDb and of the user's objects
  Bytes users;
  Bytes admins;
  Bytes jet_owner;  // owner of the containers and system tables

  static DatabaseSids ForNewFile(double creation_date);
};

struct CatalogObjectRow {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string name;
  int16_t type = 0;
  double created = 0;
  Bytes owner;  // empty for none
  uint32_t flags = 0;
  Bytes properties;  // LvProp; empty for none
};

struct AceRow {
  int32_t object_id = 0;
  Bytes sid;
  int32_t mask = 0;
  bool inheritable = false;
};

struct RelationshipCatalogRow {
  std::string name;
  int32_t flags = 0;
  int32_t count = 0;
  int32_t position = 0;
  std::string table;
  std::string column;
  std::string referenced_table;
  std::string referenced_column;
};

// Now, as an OLE date in local time: Jet stores dates as typed, without zone.
double OleDateNow();

// Values in the stored column order of the system table's definition.
std::vector<Value> ObjectRowValues(const TableDefinition& objects, const CatalogObjectRow& row);
std::vector<Value> AceRowValues(const TableDefinition& aces, const AceRow& row);
std::vector<Value> RelationshipRowValues(const TableDefinition& relationships, const RelationshipCatalogRow& row);

// The catalog rows and ACEs of a new database (the Jet objects and MSysDb).
std::vector<CatalogObjectRow> NewDatabaseObjects(double created, const DatabaseSids& sids);
std::vector<AceRow> NewDatabaseAces(const DatabaseSids& sids);

// A value by column name from a row of `table` (letter case ignored); a
// null value when the table has no such column.
Value ColumnValue(const TableDefinition& table, const std::vector<Value>& row, const std::string& name);

}  // namespace tabfix::jet
