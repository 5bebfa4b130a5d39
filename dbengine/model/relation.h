// A DAO Relation: Table is the primary ("one") side, ForeignTable the
// referencing side; each field names a column of Table, its ForeignName the
// matching column of ForeignTable.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/model/collection.h"
#include "dbengine/model/field.h"

namespace tabfix::dao {

// DAO's Relation.Attributes bits (as MSysRelationships stores them).
enum RelationAttribute : int32_t {
  kRelationUnique = 0x1,
  kRelationDontEnforce = 0x2,
  kRelationUpdateCascade = 0x100,
  kRelationDeleteCascade = 0x1000,
  kRelationLeft = 0x1000000,
  kRelationRight = 0x2000000,
};

class Relation {
 public:
  Relation(std::string name, std::string table, std::string foreign_table, int32_t attributes,
           Collection<Field> fields)
      : name_(std::move(name)),
        table_(std::move(table)),
        foreign_table_(std::move(foreign_table)),
        attributes_(attributes),
        fields_(std::move(fields)) {}

  const std::string& Name() const { return name_; }
  const std::string& Table() const { return table_; }
  const std::string& ForeignTable() const { return foreign_table_; }
  int32_t Attributes() const { return attributes_; }
  const Collection<Field>& Fields() const { return fields_; }

 private:
  std::string name_;
  std::string table_;
  std::string foreign_table_;
  int32_t attributes_;
  Collection<Field> fields_;
};

}  // namespace tabfix::dao
