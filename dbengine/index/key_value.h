// From the row layer's column values and definitions to the key encoder's
// input.
#pragma once

#include "dbengine/index/index_key.h"
#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

KeyColumn KeyColumnOf(const Column& column, bool ascending);

// Jet 3 text goes back to its Windows-1252 bytes; a character without one
// fails with 3251 (other code pages have no key table here).
Result<KeyValue> KeyValueOf(const Value& value, JetVersion version);

}  // namespace tabfix::jet
