// The four system tables Jet creates in every new database, with their TDEF
// pages, columns and indexes as Jet defines them (all columns carry flag
// 0x10, SID columns 0x20 too; text uncompressed; table type 'S').
//
//  page  table              columns (fixed offset / variable index)
//  2     MSysObjects        Id 0, ParentId 4, Name v0, Type 8, DateCreate 10,
//                           DateUpdate 18, Owner v1 (SID), Flags 26, Database
//                           v2, Connect v3, ForeignName v4, RmtInfoShort v5,
//                           RmtInfoLong v6, Lv v7, LvProp v8, LvModule v9,
//                           LvExtra v10; indexes ParentIdName (ParentId, Name),
//                           Id (primary)
//  3     MSysACEs           ObjectId 0, SID v0, ACM 4, FInheritable; index
//                           ObjectId
//  4     MSysQueries        ObjectId 0, Attribute 4, Order v0, Name1 v1, Name2
//                           v2, Expression v3, Flag 5, LvExtra 7; index
//                           ObjectIdAttribute (ObjectId, Attribute, Order)
//  5     MSysRelationships  szRelationship v0, grbit 0, ccolumn 4, icolumn 8,
//                           szObject v1, szColumn v2, szReferencedObject v3,
//                           szReferencedColumn v4; indexes on szRelationship,
//                           szObject, szReferencedObject
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

namespace catalog_ids {
inline constexpr int32_t kRoot = 0x0F000000;
inline constexpr int32_t kTables = 0x0F000001;
inline constexpr int32_t kDatabases = 0x0F000002;
inline constexpr int32_t kRelationships = 0x0F000003;
inline constexpr int32_t kDatabaseObject = 0x10000000;  // MSysDb
inline constexpr uint32_t kFirstSynthetic = 0x80000000;
}  // namespace catalog_ids

enum SystemTablePage : uint32_t {
  kObjectsPage = 2,
  kAcesPage = 3,
  kQueriesPage = 4,
  kRelationshipsPage = 5,
};

// The definition of the system table on `page` (2..5), without its map
// pointers and index roots.
TableDefinition SystemTableDefinition(SystemTablePage page);
const char* SystemTableName(SystemTablePage page);

}  // namespace tabfix::jet
