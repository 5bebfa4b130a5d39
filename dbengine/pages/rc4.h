// RC4, as Jet uses it to mask the header and to encode pages. Jet's use is
// obfuscation, not secrecy; applying the stream twice restores the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tabfix::jet {

// XORs `data` with the RC4 key stream of `key`.
void Rc4Xor(std::span<const uint8_t> key, std::span<uint8_t> data);

// The key of page `page` of an encoded file: the database key XOR the page
// number, little-endian (Jet's RC4 page encoding and the Office ciphers'
// block key alike).
std::array<uint8_t, 4> PageKey(uint32_t database_key, uint32_t page);

}  // namespace tabfix::jet
