// The column types of Access 2016 and later (ACE) that a Jet 4 target, or an
// ACE target of an earlier version, lacks, and the Jet 4 type that holds
// every value of each: a Large Number becomes
// a Decimal of 19 digits, which holds every 64-bit whole number; a Date/Time
// Extended becomes a text in ISO 8601 form, to the 100 ns its value has
// ("2021-06-14T22:45:12.3456789"), whose order is the order of the dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dbengine/model/complex_tables.h"
#include "dbengine/model/database.h"
#include "dbengine/rows/value.h"

namespace tabfix {

// The tables of complex values are the model's (complex_tables.h).
using dao::FlatTableOf;
using dao::IsComplexValueTable;

struct JetStandIn {
  int type;  // DAO type code
  int32_t size;
  uint8_t precision;
  uint8_t scale;
  const char* change;  // for the report: "Große Zahl als Dezimalzahl mit 19 Stellen"
};

// Null for a type that a target of `targetVersion` (Database::Version:
// "4.0", "12.0" ... "17.0") has: Large Number from Access 2016 ("16.0") on,
// Date/Time Extended from Access 2019 ("17.0") on.
const JetStandIn* StandInFor(int daoType, const std::string& targetVersion);

// The field attributes of the stand-in of a column with `attributes`: a text
// is of variable length.
int32_t StandInAttributes(const JetStandIn& standIn, int32_t attributes);

// A value of such a type as its stand-in holds it: a Large Number as a
// Decimal, or as its digits for a text field; a Date/Time Extended as its
// ISO text for a text field. Any other value comes back as it is.
jet::Value CarriedValue(const jet::Value& value, int targetType);

// The expression of a calculated field; none for any other field.
std::optional<std::string> CalculationOf(const dao::Field& field);

// True for a target of `targetVersion` (Database::Version) that takes
// complex columns as such: an ACE one.
bool TakesComplexColumns(const std::string& targetVersion);

// The expression a copy of `field` keeps in a target of `targetVersion`:
// an ACE target of Access 2010 ("14.0") or later holds calculated fields of
// the result types Access offers (a text result of up to 243 characters).
// None for any other field or target: the copy then holds the stored
// results as plain values.
std::optional<std::string> KeptCalculation(const dao::Field& field, const std::string& targetVersion);

}  // namespace tabfix
