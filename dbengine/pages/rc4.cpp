/*
 * Encodes or decodes bytes in place with the RC4 key stream, and builds the four-byte key for a
 * page.
 */
#include "dbengine/pages/rc4.h"

#include <array>
#include <utility>

namespace tabfix::jet {

void Rc4Xor(std::span<const uint8_t> key, std::span<uint8_t> data) {
  // An empty key would divide by zero in i % key.size(); the data stays as it is.
  if (key.empty()) return;
  std::array<uint8_t, 256> state;
  for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + state[i] + key[i % key.size()]);
    std::swap(state[i], state[j]);
  }
  uint8_t a = 0;
  uint8_t b = 0;
  for (uint8_t& byte : data) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + state[a]);
    std::swap(state[a], state[b]);
    byte ^= state[static_cast<uint8_t>(state[a] + state[b])];
  }
}

std::array<uint8_t, 4> PageKey(uint32_t database_key, uint32_t page) {
  // Key 0x01020304 with page 5 gives 0x01020301, stored as 01 03 02 01.
  const uint32_t key = database_key ^ page;
  return {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key >> 16),
          static_cast<uint8_t>(key >> 24)};
}

}  // namespace tabfix::jet
