// Turning a table description into the definition Jet stores: column
// numbers in field order, variable indexes and fixed offsets in column
// order, Jet's flags, one real index per index, and columns and logical
// indexes in name order as Access stores them. Also the property data Access
// keeps for a new table (Required for every field, AllowZeroLength and
// UnicodeCompression for text) together with the description's own.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/catalog/property_blob.h"
#include "dbengine/pages/result.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/table_spec.h"

namespace tabfix::jet {

namespace table_limits {
inline constexpr size_t kMaxColumns = 255;
inline constexpr size_t kMaxIndexes = 32;
inline constexpr size_t kMaxNameLength = 64;
inline constexpr uint16_t kMaxTextChars = 255;
inline constexpr uint16_t kMaxBinaryBytes = 255;
}  // namespace table_limits

struct BuiltTable {
  TableDefinition definition;  // maps, roots and the TDEF page still unset
  PropertyBlob properties;
};

// What the file a new table goes into holds: its ACE format version (0 for
// a Jet 4 file), which decides the types it can store, and the sort-order
// version its text columns get.
struct FileFeatures {
  uint8_t ace_version = 0;
  uint8_t sort_version = 0;
};

// Fails with the error Jet gives for a bad name (3125), a name used twice
// (3191), no fields (3264), too many fields or indexes (3190, 3626), a type
// that cannot be stored or indexed (3259), a bad size (3001), an index on a
// missing field (3265) or a second primary key (3283); with 3259 for Large
// Number in a file older than ACE version 5 and Date/Time Extended older than
// version 6, for a complex field in a Jet 4 file or a multi-value field of
// a type no template holds, for a calculated field in a file older than ACE
// version 3, of a result type Access does not offer or indexed, and 3251 for
// an index whose keys cannot be built. A complex field gets the unique index Access gives it; its
// complex id is left 0 for the caller to set.
Result<BuiltTable> BuildTable(const TableSpec& spec, FileFeatures features = {});

// Variable indexes and fixed offsets of `columns` (in column-number order),
// and the table's column and variable slot counts. A fixed column records
// how many variable columns come before it, as Jet writes it.
void PlaceColumns(std::vector<Column>& columns, TableDefinition& table);

// Checks an object name as Jet does (3125).
Status CheckObjectName(const std::string& name);

// Orders names as Jet's General sort order does (letter case ignored).
bool NameLess(const std::string& a, const std::string& b);

}  // namespace tabfix::jet
