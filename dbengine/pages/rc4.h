// RC4, as Jet uses it to mask the header and to encode pages. Jet's use is
// obfuscation, not secrecy; applying the stream twice restores the bytes.
#pragma once

#include <cstdint>
#include <span>

namespace tabfix::jet {

// XORs `data` with the RC4 key stream of `key`.
void Rc4Xor(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace tabfix::jet
