// The two file formats this engine reads and what follows from the version
// byte of the header.
#pragma once

#include <cstdint>

namespace tabfix::jet {

enum class JetVersion : uint8_t { kJet3 = 0, kJet4 = 1 };

inline constexpr uint32_t kJet3PageSize = 2048;
inline constexpr uint32_t kJet4PageSize = 4096;

constexpr uint32_t PageSizeOf(JetVersion version) {
  return version == JetVersion::kJet3 ? kJet3PageSize : kJet4PageSize;
}

// Page type = first byte of every page.
enum class PageType : uint8_t {
  kHeader = 0x00,
  kData = 0x01,
  kTableDefinition = 0x02,
  kIndexNode = 0x03,
  kIndexLeaf = 0x04,
  kUsageBitmap = 0x05,
};

}  // namespace tabfix::jet
