// Stored size of the fixed-size column types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

// Boolean gives 0: it lives in the null mask; so do the variable-length types.
inline size_t FixedTypeSize(uint8_t jet_type) {
  switch (jet_type) {
    case kJetByte: return 1;
    case kJetInteger: return 2;
    case kJetLong:
    case kJetSingle:
    case kJetComplex: return 4;
    case kJetCurrency:
    case kJetDouble:
    case kJetDateTime:
    case kJetBigInt: return 8;
    case kJetGuid: return 16;
    case kJetDecimal: return 17;
    case kJetDateTimeExtended: return 42;
    default: return 0;
  }
}

}  // namespace tabfix::jet
