// The column types of Access 2007 and later (ACE) that a Jet 4 target lacks,
// and the Jet 4 type that holds every value of each: a Large Number becomes
// a Decimal of 19 digits, which holds every 64-bit whole number; a Date/Time
// Extended becomes a text in ISO 8601 form, to the 100 ns its value has
// ("2021-06-14T22:45:12.3456789"), whose order is the order of the dates.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/rows/value.h"

namespace tabfix {

struct JetStandIn {
  int type;  // DAO type code
  int32_t size;
  uint8_t precision;
  uint8_t scale;
  const char* change;  // for the report: "Große Zahl als Dezimalzahl mit 19 Stellen"
};

// Null for a type that Jet 4 has.
const JetStandIn* StandInFor(int daoType);

// The field attributes of the stand-in of a column with `attributes`: a text
// is of variable length.
int32_t StandInAttributes(const JetStandIn& standIn, int32_t attributes);

// A value of such a type as its stand-in holds it: a Large Number as a
// Decimal, or as its digits for a text field; a Date/Time Extended as its
// ISO text for a text field. Any other value comes back as it is.
jet::Value CarriedValue(const jet::Value& value, int targetType);

}  // namespace tabfix
