// Decoding definition bytes (layout: tdef_layout.h) with given counts of
// columns and indexes, part by part in stored order, as far as the bytes
// reach. Never fails: the result says how far it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dbengine/pages/text_encoding.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

struct DefinitionCounts {
  uint16_t columns = 0;
  uint32_t real_indexes = 0;
  uint32_t logical_indexes = 0;
};

// The parts in stored order: each one reached is complete and inside the bytes.
enum class DecodedPart : uint8_t {
  kNone,            // the head runs past the bytes
  kHead,
  kColumns,         // with their names
  kRealIndexes,
  kLogicalIndexes,  // with their names; the long-value list is read as far as it goes
  kTerminator,      // the long-value list ended with its terminator
};

struct DecodedDefinition {
  TableDefinition table;  // the parts reached; columns by number
  DecodedPart reached = DecodedPart::kNone;
  size_t columns_at = 0;  // where the column entries, real and logical index entries begin
  size_t real_indexes_at = 0;
  size_t logical_indexes_at = 0;
  size_t end = 0;         // just after the terminator
};

// The counts as the head states them; zero when the head runs past the bytes.
DefinitionCounts StoredCounts(std::span<const uint8_t> bytes, JetVersion version);

DecodedDefinition DecodeParts(std::span<const uint8_t> bytes, uint32_t tdef_page, JetVersion version,
                              const TextEncoding& text, const DefinitionCounts& counts);

}  // namespace tabfix::jet
