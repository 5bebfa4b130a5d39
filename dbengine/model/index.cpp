#include "dbengine/model/index.h"

#include "common/failure.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

const std::string& Index::Fields() const {
  // Only the field list fails for a damaged index; its name and flags can still be read, so a
  // listing need not stop there.
  if (data_->damage) throw Failure(data_->damage->number, "Index '" + data_->name + "': " + data_->damage->text);
  return data_->fields;
}

IndexData& Index::Changeable() const {
  if (data_->stored) {
    throw Failure(jet::kJetInvalidOperation,
                  "Der Index '" + data_->name + "' ist bereits gespeichert; seine Beschreibung kann nicht geändert werden.");
  }
  return *data_;
}

void Index::SetName(std::string name) const { Changeable().name = std::move(name); }
void Index::SetFields(std::string fields) const { Changeable().fields = std::move(fields); }
void Index::SetUnique(bool unique) const { Changeable().unique = unique; }
void Index::SetPrimary(bool primary) const { Changeable().primary = primary; }
void Index::SetIgnoreNulls(bool ignore_nulls) const { Changeable().ignore_nulls = ignore_nulls; }
void Index::SetRequired(bool required) const { Changeable().required = required; }

}  // namespace tabfix::dao
