// The system catalog MSysObjects (its definition on page 2): one row per
// object of the database. Columns read here:
//
//   Id        Long     object id; for a local table its TDEF page (low 24 bits)
//   ParentId  Long     container: 0x0F000001 "Tables", 0x0F000003 "Relationships"
//   Name      Text     object name
//   Type      Integer  1 local table, 4 / 6 linked table, 5 query, 8 relationship, ...
//   Flags     Long     0x80000000 Jet system object, 0x00000002 Access system
//                      object, 0x00000008 hidden
//   LvProp    OLE      the object's properties (property_blob.h)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/page_inventory.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

inline constexpr uint32_t kCatalogTdefPage = 2;

namespace catalog_flags {
inline constexpr uint32_t kJetSystem = 0x80000000;
inline constexpr uint32_t kAccessSystem = 0x00000002;
inline constexpr uint32_t kHidden = 0x00000008;
}  // namespace catalog_flags

enum ObjectType : int16_t {
  kObjectLocalTable = 1,
  kObjectLinkedOdbcTable = 4,
  kObjectQuery = 5,
  kObjectLinkedTable = 6,
  kObjectRelationship = 8,
};

struct CatalogObject {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string name;
  int16_t type = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> properties;     // LvProp; empty when the object has none
  std::optional<Error> properties_damage;  // LvProp could not be read

  bool IsLocalTable() const { return type == kObjectLocalTable; }
  bool IsSystem() const { return (flags & (catalog_flags::kJetSystem | catalog_flags::kAccessSystem)) != 0; }
  uint32_t TdefPage() const { return static_cast<uint32_t>(id) & 0x00FFFFFF; }
};

struct Catalog {
  std::vector<CatalogObject> objects;  // in the order the rows were found
  std::vector<Error> damage;           // catalog rows that could not be read

  // The local table of this name, letter case ignored; null when none.
  const CatalogObject* FindTable(std::string_view name) const;
};

// A damaged definition of the catalog itself is read with the layout Jet
// gives every catalog (catalog_definition.h); damaged rows are recorded and
// skipped, and the tables they may have named come back under generated
// names (lost_tables.h). Does not fail.
Result<Catalog> ReadCatalog(DatabaseFile& file, PageInventory& inventory);

}  // namespace tabfix::jet
