// What Jet does with a value assigned to a field: it converts it to the
// field's type or refuses it.
#pragma once

#include <optional>

#include "dbengine/model/field.h"
#include "dbengine/rows/value.h"

namespace tabfix::dao {

enum ConversionError : int {
  kErrFieldTooSmall = 3163,      // text or binary longer than the field
  kErrZeroLength = 3315,         // zero-length text where the field forbids it
  kErrNumericOverflow = 3349,    // number or date outside the type's range
  kErrConversion = 3421,         // value that cannot become the field's type
};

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
