// Relationships as MSysRelationships stores them: one row per column pair.
//
//   szRelationship      Text  relationship name
//   grbit               Long  attributes (0x1 one-to-one, 0x2 integrity not
//                             enforced, 0x100 cascade updates, 0x1000 cascade
//                             deletes, 0x1000000 / 0x2000000 outer joins)
//   ccolumn             Long  number of column pairs
//   icolumn             Long  0-based position of this pair
//   szObject            Text  foreign (referencing, "many") table
//   szColumn            Text  its column
//   szReferencedObject  Text  primary (referenced, "one") table
//   szReferencedColumn  Text  its column
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/catalog.h"

namespace tabfix::jet {

struct StoredRelationship {
  struct ColumnPair {
    std::string column;             // in the foreign table
    std::string referenced_column;  // in the primary table
  };
  std::string name;
  std::string table;             // foreign side
  std::string referenced_table;  // primary side
  int32_t flags = 0;
  std::vector<ColumnPair> columns;  // in icolumn order
};

// One MSysRelationships row.
struct RelationshipRow {
  std::string name;
  int32_t flags = 0;
  int64_t position = -1;  // icolumn
  std::string table;
  std::string column;
  std::string referenced_table;
  std::string referenced_column;
};

// Rows of one relationship (same name and tables) become one relationship,
// its column pairs in icolumn order, relationships in the order of their
// first row.
std::vector<StoredRelationship> GroupRelationshipRows(const std::vector<RelationshipRow>& rows);

struct Relationships {
  std::vector<StoredRelationship> list;  // in the order of their first row
  std::vector<Error> damage;
};

// A database without MSysRelationships has no relationships. Fails when its
// definition cannot be read.
Result<Relationships> ReadRelationships(DatabaseFile& file, PageInventory& inventory, const Catalog& catalog);

}  // namespace tabfix::jet
