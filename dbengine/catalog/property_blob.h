// The property data of a catalog object (MSysObjects.LvProp): the table's
// own properties and those of each column, as Access and DAO stored them.
//
//  offset  size  field
//  0       4     "KKD\0" (Jet3) or "MR2\0" (Jet4)
//  4       ...   blocks until the end:
//    0     4     block length, these 6 bytes included
//    4     2     block type: 0x0080 names, 0x0000 the object, 0x0001 a column
//   names block: repeated (u16 byte length, name)
//   object / column block:
//    6     4     header length, itself included
//    10    2     byte length of the column name (0 in the object's block)
//    12    ...   column name
//    6+hl  ...   property records until the block's end:
//      0   2     record length, itself included
//      2   1     1 = defined through DDL (the engine), 0 = by the user interface
//      3   1     value type (column type code)
//      4   2     index into the names block
//      6   2     value length
//      8   ...   value, encoded as a column value of that type (text uncompressed)
//
// Names are in the database's text encoding (Jet3 code page, Jet4 UTF-16LE).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/result.h"
#include "dbengine/pages/text_encoding.h"

namespace tabfix::jet {

struct StoredProperty {
  std::string name;
  uint8_t type = 0;
  bool ddl = false;
  std::vector<uint8_t> value;  // as stored; its length need not be the type's size
};

struct PropertyBlock {
  std::string column;  // empty for the object's own properties
  std::vector<StoredProperty> properties;
};

struct PropertyBlob {
  std::vector<StoredProperty> object;
  std::vector<PropertyBlock> columns;  // in stored order
  // Set when part of the blob could not be decoded; what came before the
  // damage is kept, so one bad record does not cost the others.
  std::optional<Error> damage;

  const PropertyBlock* Column(std::string_view name) const;  // letter case ignored
};

// An empty blob (no property data) decodes to no properties.
PropertyBlob DecodePropertyBlob(std::span<const uint8_t> blob, const TextEncoding& text);

}  // namespace tabfix::jet
