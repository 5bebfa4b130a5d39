// Encoding the property data of a catalog object (MSysObjects.LvProp, layout:
// catalog/property_blob.h) for a Jet 4 file: the names block, the object's
// own block, then one block per column that has properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/catalog/property_blob.h"
#include "dbengine/rows/value.h"

namespace tabfix::jet {

// The stored form of a property value: its column type code and bytes, as a
// column of that type stores it (text uncompressed UTF-16LE, Memo for
// expressions such as DefaultValue and ValidationRule).
StoredProperty MakeProperty(const std::string& name, const Value& value, bool ddl);

// An empty blob (no property at all) encodes to no bytes: the object then
// has a null LvProp, as Jet leaves it.
std::vector<uint8_t> EncodePropertyBlob(const PropertyBlob& blob);

}  // namespace tabfix::jet
