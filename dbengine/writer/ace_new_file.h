// What Access writes into a new ACE file besides the four Jet tables: the
// catalog rows, owners, access rights and properties of its system objects,
// and the rows its own tables start with. Two generations differ: the files
// of Access 2007 and 2010 (format versions 2 and 3) and those of Access 2016
// and 2019 (5 and 6).
//
// The tables, their MSysObjects flags and the ACEs of the Admin user (A) and
// the Users group (U); every ACE not inheritable unless marked "i":
//   MSysComplexColumns, the nine templates  0x80000000 / 0x80030000, no owner;
//                                           A 0x60000, U 0x14
//   MSysAccessStorage                       0x0A; A, U 0xFFFFF
//   the three MSysNavPane tables            0x0A; A 0x60000, U 0xF4
//   MSysResources (format 3 and later)      0x0004000A; A, U 0xFFEFF
//   its hidden attachment table             0x800A0000; A, U 0xFFEFF i
// and the containers Forms, Reports, Scripts, Modules, SysRel and
// DataAccessPages (A, U and the SID with 0xF00FE on Tables: 0xFFFFF i), the
// documents SummaryInfo and UserDefined (U 0xFFFFF; 0x10000 in the first
// generation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/property_blob.h"
#include "dbengine/rows/value.h"
#include "dbengine/writer/ace_system_tables.h"
#include "dbengine/writer/catalog_rows.h"

namespace tabfix::jet {

namespace ace_versions {
inline constexpr uint8_t kAccess2007 = 2;
inline constexpr uint8_t kAccess2010 = 3;
inline constexpr uint8_t kAccess2016 = 5;
inline constexpr uint8_t kAccess2019 = 6;
}  // namespace ace_versions

// True for the files of Access 2016 and later.
inline bool IsLaterGeneration(uint8_t ace_version) { return ace_version >= ace_versions::kAccess2016; }

namespace ace_object_flags {
inline constexpr uint32_t kEngineTable = 0x80000000;
inline constexpr uint32_t kComplexTemplate = 0x80030000;
inline constexpr uint32_t kAccessTable = 0x0000000A;
inline constexpr uint32_t kHasComplexColumn = 0x00040000;
inline constexpr uint32_t kAttachmentTable = 0x800A0000;
}  // namespace ace_object_flags

struct AceSystemTable {
  NamedDefinition table;
  uint32_t flags = 0;
  bool owned = true;  // false: no owner SID, as the engine leaves its tables
  int32_t admin_mask = 0;
  int32_t users_mask = 0;
  bool inheritable = false;
  PropertyBlob properties{};
};

// An attachment column a new file has: MSysResources' Data.
struct AceComplexColumn {
  std::string table;
  std::string column;
  std::string template_table;
  std::string flat_table;
};

struct NewAceTables {
  std::vector<AceSystemTable> tables;  // in the order Access makes them
  std::vector<AceComplexColumn> complex_columns;
};

NewAceTables AceSystemTables(uint8_t ace_version, uint8_t sort_version);

// The SIDs of a new ACE file: those of a Jet 4 file (catalog_rows.h), but
// the SID that holds 0xF00FE on the Tables and Relationships containers is
// Admin ^ 01 05; Access adds its workgroup's Admins SID, which has no
// derivation and is left out.
DatabaseSids AceSids(double creation_date);

// The ACEs of the Jet objects and MSysDb: as in a Jet 4 file, but Admin has
// 0xFFEFF (inheritable) on Tables.
std::vector<AceRow> AceDatabaseAces(const DatabaseSids& sids);

// The containers and documents Access adds, their ids counted on from
// `first_id`, with their ACEs.
struct AceObjects {
  std::vector<CatalogObjectRow> objects;
  std::vector<AceRow> aces;
};
AceObjects AceContainers(uint8_t ace_version, double created, const DatabaseSids& sids, int32_t first_id);

// MSysDb's properties in a new file.
PropertyBlob AceDatabaseProperties(uint8_t ace_version);

// The rows a new file's tables start with, each in field order.
std::vector<std::vector<Value>> GroupCategoryRows(uint8_t ace_version);
std::vector<std::vector<Value>> GroupRows(uint8_t ace_version);
// The storage tree of an empty database: folders (type 1) and the two
// streams (type 2) that Access writes before any object exists.
std::vector<std::vector<Value>> AccessStorageRows(double created, uint16_t code_page, uint8_t ace_version);

}  // namespace tabfix::jet
