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

// An ACE field whose values live in a hidden table of their own, one row per
// value, linked to the row by the complex value id the row holds. A version
// history is the hidden field of an append-only memo: one row per version.
enum class ComplexField : uint8_t { kNone, kAttachment, kMultiValue, kVersionHistory };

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
  // Attachment: `type` is ignored. Multi-value: `type` is the values' type
  // (Byte, Integer, Long, Single, Double, GUID, Decimal or Text; Text 255).
  ComplexField complex = ComplexField::kNone;
  // Version history: the memo field of the same table whose versions it
  // keeps; that memo gets AppendOnly = True.
  std::string history_of{};
  // An ACE calculated field: the expression Access evaluates when a row
  // changes; `type` is its result type and `size` a text result's length.
  // The row holds the result as given: this engine evaluates no expression.
  // Empty for any other field.
  std::string expression{};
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
