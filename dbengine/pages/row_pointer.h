// A row pointer ("RowId") as stored little-endian in table definitions,
// usage-map references, long-value references and overflow rows: the low
// byte is the slot number, the upper three bytes the page number.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace tabfix::jet {

inline constexpr size_t kRowPointerSize = 4;
// Overflow pointers may chain; more hops than this is a loop.
inline constexpr int kMaxOverflowHops = 8;

struct RowPointer {
  uint32_t page = 0;
  uint8_t slot = 0;

  static RowPointer FromStored(uint32_t stored) {
    return RowPointer{stored >> 8, static_cast<uint8_t>(stored & 0xFF)};
  }
  bool IsNull() const { return page == 0 && slot == 0; }
  auto operator<=>(const RowPointer&) const = default;
};

}  // namespace tabfix::jet
