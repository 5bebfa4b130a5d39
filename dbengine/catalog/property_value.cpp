/*
 * Converts the stored bytes of a property into a Value, choosing the reading by the type code.
 * Text and Memo go through the text encoding, fixed-size types through FixedValue, and whatever
 * remains is returned as Binary with its bytes unchanged.
 */
#include "dbengine/catalog/property_value.h"

#include <algorithm>

#include "dbengine/pages/byte_view.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {
namespace {

// A stored Boolean property takes a byte; Decimal properties are not read as
// fixed values.
size_t SizeOf(uint8_t type) {
  // A size of 0 tells DecodePropertyValue not to attempt a fixed reading.
  if (type == kJetBoolean) return 1;
  return type == kJetDecimal ? 0 : FixedTypeSize(type);
}

// Relies on the caller having checked that the value holds at least SizeOf(type) bytes.
Value FixedValue(const StoredProperty& p, DaoType dao) {
  const ByteView b(p.value);
  switch (p.type) {
    case kJetBoolean: return Value(dao, b.U8(0) != 0);
    case kJetByte: return Value(dao, b.U8(0));
    case kJetInteger: return Value(dao, b.I16(0));
    case kJetLong: return Value(dao, b.I32(0));
    case kJetSingle: return Value(dao, b.F32(0));
    case kJetCurrency: return Value(dao, Currency{b.I64(0)});
    case kJetDouble: return Value(dao, b.F64(0));
    case kJetDateTime: return Value(dao, DateTime{b.F64(0)});
    default: {
      Guid guid;
      std::copy_n(p.value.begin(), guid.bytes.size(), guid.bytes.begin());
      return Value(dao, guid);
    }
  }
}

}  // namespace

Value DecodePropertyValue(const StoredProperty& property, const TextEncoding& text) {
  const DaoType dao = DaoTypeOfJetType(property.type);
  if (property.type == kJetText || property.type == kJetMemo) return Value(dao, text.DecodeText(property.value));
  const size_t size = SizeOf(property.type);
  // Surplus bytes are ignored. An empty Boolean has 0 bytes where 1 is needed and so falls through
  // to Binary.
  if (size > 0 && property.value.size() >= size) return FixedValue(property, dao);
  return Value(DaoType::kBinary, property.value);
}

}  // namespace tabfix::jet
