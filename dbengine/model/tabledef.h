// A DAO TableDef. Its name and properties come from the catalog; its fields
// and indexes from its table definition. A definition that cannot be read
// fails only this table: Fields, Indexes and recordsets then throw.
//
// A TableDef made by Database::CreateTableDef lives in memory until
// TableDefs.Append stores it; until then its fields and indexes can be
// appended and changed. Copies of a handle share one table definition.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dbengine/model/collection.h"
#include "dbengine/model/field.h"
#include "dbengine/model/index.h"
#include "dbengine/model/property.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::dao {

// DAO's TableDef.Attributes bits.
enum TableDefAttribute : int32_t {
  kHiddenObject = 0x1,
  kSystemObject = static_cast<int32_t>(0x80000002),
};

struct TableDefData {
  std::string name;
  int32_t attributes = 0;
  Collection<Property> properties;
  std::shared_ptr<const jet::TableDefinition> definition;  // null when damaged
  std::optional<jet::Error> damage;
  Collection<Field> fields;  // in column-number order
  Collection<Index> indexes;  // in stored order
  bool stored = false;
};

class TableDef {
 public:
  explicit TableDef(std::shared_ptr<TableDefData> data) : data_(std::move(data)) {}
  // A new table definition, not yet stored.
  static TableDef Unattached(std::string name);

  const std::string& Name() const { return data_->name; }
  int32_t Attributes() const { return data_->attributes; }
  // A table not yet stored takes new properties (Append); a stored one
  // refuses them with 3219.
  Collection<Property>& Properties() const { return data_->properties; }
  const Collection<Field>& Fields() const;
  const Collection<Index>& Indexes() const;
  Collection<Field>& Fields();
  Collection<Index>& Indexes();
  bool Stored() const { return data_->stored; }

  // Throws 3219 once stored.
  void SetName(std::string name) const;
  // A new field or index, to be filled and appended to Fields or Indexes.
  Field CreateField(const std::string& name = "", int type = 0, int32_t size = 0) const;
  Index CreateIndex(const std::string& name = "") const;
  // Fixes the definition and its fields and indexes once stored.
  void MarkStored() const;

  // The stored definition behind it, for readers below the object model.
  const jet::TableDefinition& Definition() const;
  std::shared_ptr<const jet::TableDefinition> SharedDefinition() const;

 private:
  void CheckReadable() const;

  std::shared_ptr<TableDefData> data_;
};

}  // namespace tabfix::dao
