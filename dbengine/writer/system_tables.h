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
#include <vector>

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
// pointers and index roots. An ACE file whose text sorts in General (sort
// version 1) has that version in every column entry of these tables.
TableDefinition SystemTableDefinition(SystemTablePage page, uint8_t sort_version = 0);
const char* SystemTableName(SystemTablePage page);

// A column of a table the engine or Access makes for itself, numbered in the
// order given.
struct SystemColumn {
  const char* name;
  uint8_t type;
  uint8_t flags;
  uint16_t length = 0;  // 0: the type's size; Text 255 and the binary SIDs 510 bytes
  uint8_t extra_flags = 0;
  bool collated = true;  // false: the entry names no sort order at all
};

struct SystemIndex {
  const char* name;
  std::vector<uint16_t> columns;  // column numbers, ascending
  uint8_t flags;
  uint8_t kind;  // LogicalIndex::Kind
};

// Which column entries carry the file's sort-order version: every one in the
// tables the engine makes, only text and memo in those Access makes.
enum class SortVersionIn { kEveryColumn, kTextColumns };

// One real and one logical index per index, in that order; columns and
// logical indexes then stored in name order.
TableDefinition BuildSystemTable(uint8_t table_type, const std::vector<SystemColumn>& columns,
                                 const std::vector<SystemIndex>& indexes, uint8_t sort_version,
                                 SortVersionIn sort_version_in);

}  // namespace tabfix::jet
