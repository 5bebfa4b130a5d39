/*
 * Checks Rc4Xor against a known key stream and against its own inverse, since XOR with the same
 * stream undoes itself.
 */
#include "dbengine/pages/rc4.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tabfix::jet {
namespace {

TEST(Rc4, HeaderMaskKeyStreamStartsWithTheKnownBytes) {
  const std::array<uint8_t, 4> key = {0xC7, 0xDA, 0x39, 0x6B};
  // XOR with zeros leaves the key stream itself in the buffer.
  std::vector<uint8_t> stream(16, 0);
  Rc4Xor(key, stream);
  EXPECT_EQ(stream, (std::vector<uint8_t>{0xB5, 0x6F, 0x03, 0x62, 0x61, 0x08, 0xC2, 0x55, 0xEB, 0xA9, 0x67, 0x72,
                                          0x43, 0x3F, 0x00, 0x9C}));
}

TEST(Rc4, ApplyingTheStreamTwiceRestoresTheBytes) {
  const std::array<uint8_t, 4> key = {1, 2, 3, 4};
  std::vector<uint8_t> bytes = {10, 20, 30, 40, 50};
  Rc4Xor(key, bytes);
  // Without this check, an Rc4Xor that changed nothing would pass.
  EXPECT_NE(bytes, (std::vector<uint8_t>{10, 20, 30, 40, 50}));
  Rc4Xor(key, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{10, 20, 30, 40, 50}));
}

}  // namespace
}  // namespace tabfix::jet
