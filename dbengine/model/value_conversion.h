// What Jet does with a value assigned to a field: it converts it to the
// field's type or refuses it.
#pragma once

#include <optional>

#include "dbengine/model/field.h"
#include "dbengine/rows/value.h"

namespace tabfix::dao {

// The number a value stands for (True is -1, a date its days); nullopt for
// text that is no number, bytes and GUIDs.
std::optional<double> NumberOf(const jet::Value& value);

// The value as the field stores it (payload of the field's type), or Null.
jet::Value ConvertForField(const FieldData& field, const jet::Value& value);

// The value a new row starts with: the field's default value when it is a
// literal (number, quoted text, True/False); Null for an expression that
// needs evaluating (Date(), Now()) or one that does not fit the field.
jet::Value DefaultValueOf(const FieldData& field);

}  // namespace tabfix::dao
