// The hashes and ciphers of Office encryption, all through OpenSSL's
// libcrypto: MD5 and the SHA family, AES (ECB and CBC, whole blocks, no
// padding), RC4 and the random bytes of new keys and salts. RC4 OpenSSL 3
// keeps in its "legacy" provider; that provider is loaded into a library
// context of its own, so the process's default context stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "dbengine/pages/result.h"

namespace tabfix::jet {

enum class HashAlgorithm : uint8_t { kMd5, kSha1, kSha256, kSha384, kSha512 };

size_t HashSize(HashAlgorithm algorithm);

// The hash of the parts, one after the other.
std::vector<uint8_t> Hash(HashAlgorithm algorithm, std::initializer_list<std::span<const uint8_t>> parts);

// H(LE32(i) + H) for i = 0 .. count-1, starting from `hash`.
std::vector<uint8_t> IterateHash(HashAlgorithm algorithm, std::vector<uint8_t> hash, uint32_t count);

// Decrypts `data` in place with AES (key of 16, 24 or 32 bytes). An empty `iv`
// means ECB, otherwise CBC with that 16-byte IV. `data` is whole blocks.
Status AesDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data);

// Encrypts `data` in place, the reverse of AesDecrypt with the same key and IV.
Status AesEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data);

// `count` bytes from OpenSSL's cryptographically strong generator.
Result<std::vector<uint8_t>> RandomBytes(size_t count);

// XORs `data` with the RC4 key stream of `key` (1 to 256 bytes).
Status Rc4Crypt(std::span<const uint8_t> key, std::span<uint8_t> data);

}  // namespace tabfix::jet
