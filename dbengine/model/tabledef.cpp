#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

void TableDef::CheckReadable() const {
  if (data_->damage) {
    throw Failure(data_->damage->number, "Tabelle '" + data_->name + "': " + data_->damage->text);
  }
}

const Collection<Field>& TableDef::Fields() const {
  CheckReadable();
  return data_->fields;
}

const Collection<Index>& TableDef::Indexes() const {
  CheckReadable();
  return data_->indexes;
}

const jet::TableDefinition& TableDef::Definition() const { return *SharedDefinition(); }

std::shared_ptr<const jet::TableDefinition> TableDef::SharedDefinition() const {
  CheckReadable();
  return data_->definition;
}

}  // namespace tabfix::dao
