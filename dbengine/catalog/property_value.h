// The value of a stored property, as a Value of its DAO type. Property values
// are encoded like column values of their type, but their stored length need
// not be the type's size (Access stores Integer properties in 4 bytes): the
// value is read from the first bytes.
#pragma once

#include "dbengine/catalog/property_blob.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/rows/value.h"

namespace tabfix::jet {

// A value too short for its type keeps its bytes as a Binary value.
Value DecodePropertyValue(const StoredProperty& property, const TextEncoding& text);

}  // namespace tabfix::jet
