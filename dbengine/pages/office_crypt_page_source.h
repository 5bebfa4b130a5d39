// Pages of an encrypted ACE database. Page 0 is stored in clear and holds the
// encryption info; every other page is encrypted as a whole with a key (RC4)
// or IV (AES-CBC) derived for its block key: the database key at 0x3E XOR the
// page number, both little-endian. The password (UTF-16LE, at most 255
// characters) is checked against the info's verifier before any page is read.
// The last few pages decrypted are kept (KeptPages).
//
// A new file is encrypted in the agile scheme as Access 2010 and later
// write it: AES-256-CBC, SHA-512, 100 000 spins, random salts and key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/kept_pages.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

// Decrypts or encrypts one whole page in place for its block key.
class OfficePageCipher {
 public:
  using BlockKey = std::array<uint8_t, 4>;
  virtual ~OfficePageCipher() = default;
  virtual Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const = 0;
  virtual Status Encrypt(BlockKey block_key, std::span<uint8_t> page) const = 0;
};

// The cipher of the encrypted file whose page 0 (as stored) is given, its
// key derived from `password` and checked; failures as Open's.
Result<std::unique_ptr<const OfficePageCipher>> OpenOfficePageCipher(std::span<const uint8_t> page0,
                                                                     const std::string& password);

// A new agile encryption for `password`: the EncryptionInfo to store on
// page 0 (office_encryption_info.h), the database key for 0x3E (random, not
// 0) and the cipher of the pages.
struct NewOfficeEncryption {
  std::vector<uint8_t> info;
  uint32_t database_key = 0;
  std::unique_ptr<const OfficePageCipher> cipher;
};
Result<NewOfficeEncryption> NewAgileEncryption(const std::string& password);

class OfficeCryptPageSource : public PageSource {
 public:
  // Reads the encryption info from the inner source's page 0, derives the key
  // from `password` (UTF-8, never logged) and checks it. Fails with 3031 when
  // it is not the password, 3049 when the info is damaged, 3343 for a scheme
  // this engine cannot decrypt.
  static Result<std::unique_ptr<PageSource>> Open(std::unique_ptr<PageSource> inner, uint32_t database_key,
                                                  const std::string& password);

  ~OfficeCryptPageSource() override;

  uint32_t PageSize() const override { return inner_->PageSize(); }
  uint32_t PageCount() const override { return inner_->PageCount(); }
  Result<Page> Read(uint32_t number) override;

 private:
  OfficeCryptPageSource(std::unique_ptr<PageSource> inner, uint32_t database_key,
                        std::unique_ptr<const OfficePageCipher> cipher);

  std::unique_ptr<PageSource> inner_;
  uint32_t database_key_;
  std::unique_ptr<const OfficePageCipher> cipher_;
  KeptPages kept_;
};

}  // namespace tabfix::jet
