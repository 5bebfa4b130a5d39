// A DAO Relation: Table is the primary ("one") side, ForeignTable the
// referencing side; each field names a column of Table, its ForeignName the
// matching column of ForeignTable.
#pragma once

#include <cstdint>
#include <memory>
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

// A relation read from the database is stored and fixed; one made by
// Database::CreateRelation takes fields until Relations.Append stores it.
// Copies of a handle share one relation.
class Relation {
 public:
  Relation(std::string name, std::string table, std::string foreign_table, int32_t attributes,
           Collection<Field> fields)
      : data_(std::make_shared<Data>(Data{std::move(name), std::move(table), std::move(foreign_table), attributes,
                                          std::move(fields)})) {}

  const std::string& Name() const { return data_->name; }
  const std::string& Table() const { return data_->table; }
  const std::string& ForeignTable() const { return data_->foreign_table; }
  int32_t Attributes() const { return data_->attributes; }
  const Collection<Field>& Fields() const { return data_->fields; }
  Collection<Field>& Fields() { return data_->fields; }

  // A field naming a column of Table; its ForeignName names the column of
  // ForeignTable.
  Field CreateField(const std::string& name) const {
    auto data = std::make_shared<FieldData>();
    data->name = name;
    return Field(std::move(data));
  }

 private:
  struct Data {
    std::string name;
    std::string table;
    std::string foreign_table;
    int32_t attributes;
    Collection<Field> fields;
  };
  std::shared_ptr<Data> data_;
};

}  // namespace tabfix::dao
