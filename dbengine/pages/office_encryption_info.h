// The encryption info of an encrypted ACE database, stored in clear on page 0
// at 0x299: u16 length N, then N bytes laid out as Office's EncryptionInfo.
//
//   0  u16 major version, u16 minor version
//   4.4            u32 reserved (0x40), then an XML descriptor ("agile")
//   2.2, 3.2, 4.2  u32 flags, u32 header size, the header, the verifier
//                  (CryptoAPI: RC4, AES, or AES without the AES flag)
//   1.1            16-byte salt, 16-byte verifier, 16-byte verifier hash
//                  (Office binary RC4; the salt follows the version)
//
// Every size and length is checked against the N bytes and against what the
// scheme allows, so a damaged header is an error, never a wild read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/office_ciphers.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

namespace office_info_layout {
inline constexpr size_t kLength = 0x299;  // u16, the info follows
inline constexpr size_t kInfo = 0x29B;
}  // namespace office_info_layout

enum class OfficeScheme : uint8_t {
  kAgile,           // AES-CBC, key from an XML key encryptor
  kStandardAes,     // CryptoAPI AES-ECB, SHA-1 iterated 50 000 times
  kNonStandardAes,  // CryptoAPI AES-ECB without the AES flag, not iterated
  kRc4CryptoApi,    // RC4, SHA-1 not iterated
  kBinaryRc4,       // RC4, MD5
};

// The attributes an agile keyData or password key encryptor carries.
struct AgileKeyParameters {
  HashAlgorithm hash = HashAlgorithm::kSha1;
  uint32_t key_bits = 0;
  uint32_t block_size = 0;
  std::vector<uint8_t> salt;
};

struct OfficeEncryptionInfo {
  OfficeScheme scheme = OfficeScheme::kAgile;

  // Agile: the data's parameters and the password key encryptor.
  AgileKeyParameters key_data;
  AgileKeyParameters password_key;
  uint32_t spin_count = 0;
  std::vector<uint8_t> encrypted_verifier_input;
  std::vector<uint8_t> encrypted_verifier_hash_value;
  std::vector<uint8_t> encrypted_key_value;

  // The other schemes: key size, salt and the encrypted verifier and its hash.
  uint32_t key_bits = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> encrypted_verifier;
  std::vector<uint8_t> encrypted_verifier_hash;
};

// Reads the encryption info from page 0 (the whole page as stored). Fails
// with 3049 when it is damaged, 3343 for a scheme this engine cannot decrypt.
Result<OfficeEncryptionInfo> ReadOfficeEncryptionInfo(std::span<const uint8_t> page0);

// The N bytes of an agile info (version 4.4, its XML descriptor as Access
// writes it: one keyData, one password key encryptor, no dataIntegrity).
// The parameters are AES-CBC ones; SHA-1 to SHA-512 are named as Office
// names them.
std::vector<uint8_t> AgileEncryptionInfoBytes(const OfficeEncryptionInfo& info);

}  // namespace tabfix::jet
