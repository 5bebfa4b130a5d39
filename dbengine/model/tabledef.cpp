#include "dbengine/model/tabledef.h"

#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

TableDef TableDef::Unattached(std::string name) {
  auto data = std::make_shared<TableDefData>();
  data->name = std::move(name);
  data->fields = Collection<Field>::Unattached(jet::kJetFieldDefinedTwice);
  data->indexes = Collection<Index>::Unattached(jet::kJetIndexExists);
  data->properties = Collection<Property>::Unattached(jet::kJetPropertyExists);
  return TableDef(std::move(data));
}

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

Collection<Field>& TableDef::Fields() {
  CheckReadable();
  return data_->fields;
}

Collection<Index>& TableDef::Indexes() {
  CheckReadable();
  return data_->indexes;
}

// The reference outlives the temporary pointer because data_ still holds the definition.
const jet::TableDefinition& TableDef::Definition() const { return *SharedDefinition(); }

std::shared_ptr<const jet::TableDefinition> TableDef::SharedDefinition() const {
  CheckReadable();
  if (!data_->definition) {
    throw Failure(jet::kJetInvalidOperation, "Die Tabelle '" + data_->name + "' ist noch nicht gespeichert.");
  }
  return data_->definition;
}

void TableDef::SetName(std::string name) const {
  if (data_->stored) {
    throw Failure(jet::kJetInvalidOperation, "Die Tabelle '" + data_->name + "' ist gespeichert; ihr Name bleibt.");
  }
  data_->name = std::move(name);
}

Field TableDef::CreateField(const std::string& name, int type, int32_t size) const {
  auto data = std::make_shared<FieldData>();
  data->name = name;
  data->type = type;
  data->size = size;
  data->properties = Collection<Property>::Unattached(jet::kJetPropertyExists);
  return Field(std::move(data));
}

Index TableDef::CreateIndex(const std::string& name) const {
  IndexData data;
  data.name = name;
  return Index(std::move(data));
}

// The change goes through data_, so it reaches every copy of this handle although the method is
// const.
void TableDef::MarkStored() const {
  data_->stored = true;
  for (const Field& field : data_->fields) field.MarkStored();
  for (const Index& index : data_->indexes) index.MarkStored();
  data_->fields.Seal();
  data_->indexes.Seal();
  data_->properties.Seal();
}

}  // namespace tabfix::dao
