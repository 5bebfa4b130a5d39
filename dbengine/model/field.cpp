/*
 * Reads and assigns recordset values through the handle's RowSource and guards changes to a
 * field's description. Reading goes through Source, or for complex values through Complex, which
 * checks the field before the row; the setters of the description go through Changeable. Since
 * copies of a handle share one FieldData, a change shows in all of them, and once MarkStored has
 * run each setter of the description throws 3219.
 */
#include "dbengine/model/field.h"

#include "dbengine/model/recordset.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

const RowSource& Field::Source() const {
  if (!row_) {
    throw Failure(jet::kJetInvalidOperation,
                  "Feld '" + data_->name + "' gehört zu keiner Datensatzgruppe und hat keinen Wert.");
  }
  return *row_;
}

jet::Value Field::Value() const { return Source().ValueAt(position_); }

const RowSource& Field::Complex() const {
  if (!data_->complex)
    throw Failure(jet::kJetInvalidOperation, "Feld '" + data_->name + "' ist kein komplexes Feld.");
  return Source();
}

Recordset Field::ComplexValue() const { return Complex().ComplexValueAt(position_); }

jet::ComplexKind Field::ComplexKind() const { return Complex().ComplexKindAt(position_); }

size_t Field::UnlinkedComplexValues() const { return Complex().UnlinkedComplexValuesAt(position_); }

void Field::SetValue(const jet::Value& value) const {
  // The row is tested here again because Source returns a const RowSource and Assign is not const.
  // Whether a row is pending is left to Assign, which throws 3020 without one.
  if (!row_) {
    throw Failure(jet::kJetInvalidOperation,
                  "Feld '" + data_->name + "' gehört zu keiner Datensatzgruppe; ihm kann kein Wert zugewiesen werden.");
  }
  row_->Assign(position_, value);
}

void Field::SetComplexValue(ComplexEntries entries) const {
  if (!data_->complex)
    throw Failure(jet::kJetInvalidOperation, "Feld '" + data_->name + "' ist kein komplexes Feld.");
  if (!row_) {
    throw Failure(jet::kJetInvalidOperation,
                  "Feld '" + data_->name + "' gehört zu keiner Datensatzgruppe; ihm kann kein Wert zugewiesen werden.");
  }
  row_->AssignComplex(position_, std::move(entries));
}

// Const although it returns a changeable FieldData, because the shared pointer's constness does
// not reach what it points to. A new setter must come through here, or it could alter a stored
// description.
FieldData& Field::Changeable() const {
  if (data_->stored) {
    throw Failure(jet::kJetInvalidOperation,
                  "Das Feld '" + data_->name + "' ist bereits gespeichert; seine Beschreibung kann nicht geändert werden.");
  }
  return *data_;
}

void Field::SetName(std::string name) const { Changeable().name = std::move(name); }
void Field::SetType(int type) const { Changeable().type = type; }
void Field::SetSize(int32_t size) const { Changeable().size = size; }
void Field::SetAllowZeroLength(bool allow) const { Changeable().allow_zero_length = allow; }
void Field::SetRequired(bool required) const { Changeable().required = required; }
void Field::SetDefaultValue(std::string expression) const { Changeable().default_value = std::move(expression); }
void Field::SetAttributes(int32_t attributes) const { Changeable().attributes = attributes; }
void Field::SetPrecision(uint8_t precision, uint8_t scale) const {
  FieldData& data = Changeable();
  data.precision = precision;
  data.scale = scale;
}
void Field::SetForeignName(std::string name) const { Changeable().foreign_name = std::move(name); }
void Field::SetComplex(jet::ComplexKind kind) const {
  FieldData& data = Changeable();
  data.complex = true;
  data.complex_kind = kind;
}
void Field::SetVersionHistory(std::string memo) const {
  // Kind and memo are set together: FieldSpecOf refuses a version history whose history_of is
  // empty.
  FieldData& data = Changeable();
  data.complex = true;
  data.complex_kind = jet::ComplexKind::kVersionHistory;
  data.history_of = std::move(memo);
}
void Field::SetExpression(std::string expression) const { Changeable().expression = std::move(expression); }

}  // namespace tabfix::dao
