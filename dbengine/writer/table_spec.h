// A new table as the object model describes it before TableDefs.Append: its
// fields, indexes and properties. TableBuilder turns it into a stored
// definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/property_blob.h"
#include "dbengine/rows/value.h"

namespace tabfix::jet {

struct FieldSpec {
  std::string name;
  DaoType type = DaoType::kText;
  uint16_t size = 0;             // Text: characters (0 = 255); Binary: bytes (0 = 255)
  bool auto_increment = false;   // Long: auto-number; GUID: replication auto-number
  bool fixed = false;            // Text/Binary kept in the fixed area (dbFixedField)
  bool hyperlink = false;        // Memo only
  bool compress_unicode = true;  // Text/Memo: the UnicodeCompression property
  uint8_t precision = 18;        // Decimal
  uint8_t scale = 0;
  bool required = false;
  bool allow_zero_length = false;
  // Every other property (Format, Caption, DefaultValue, ValidationRule...).
  std::vector<StoredProperty> properties{};
};

struct IndexFieldSpec {
  std::string name;
  bool ascending = true;
};

struct IndexSpec {
  std::string name;
  std::vector<IndexFieldSpec> fields{};
  bool primary = false;
  bool unique = false;
  bool ignore_nulls = false;
  bool required = false;
};

struct TableSpec {
  std::string name;
  std::vector<FieldSpec> fields{};
  std::vector<IndexSpec> indexes{};
  std::vector<StoredProperty> properties{};  // the table's own
};

}  // namespace tabfix::jet
