// Seeded damage on a copy of a database file's bytes, aimed at one kind of
// page (found by its type byte, intact_database.h).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/stress/intact_database.h"

namespace tabfix::stress {

enum class DamageKind {
  kTruncation,       // the file cut at a random byte
  kZeroedPage,       // one page of any kind zeroed
  kDefinitionBytes,  // random bytes flipped in a TDEF page
  kDataBytes,        // ... in a data page of a table's rows
  kLongValueBytes,   // ... in a long-value page
  kPageMapBytes,     // ... in a usage-map page
};

inline constexpr DamageKind kAllDamageKinds[] = {DamageKind::kTruncation,      DamageKind::kZeroedPage,
                                                 DamageKind::kDefinitionBytes, DamageKind::kDataBytes,
                                                 DamageKind::kLongValueBytes,  DamageKind::kPageMapBytes};

std::string NameOf(DamageKind kind);

struct Damage {
  std::vector<uint8_t> bytes;   // the damaged copy
  std::set<uint32_t> pages;     // pages changed or cut off
  std::string description;
};

// Nothing when the file has no page of the kind aimed at.
std::optional<Damage> MakeDamage(const std::vector<uint8_t>& intact, const IntactDatabase& layout, DamageKind kind,
                                 unsigned seed);

}  // namespace tabfix::stress
