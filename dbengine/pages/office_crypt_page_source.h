// Pages of an encrypted ACE database. Page 0 is stored in clear and holds the
// encryption info; every other page is encrypted as a whole with a key (RC4)
// or IV (AES-CBC) derived for its block key: the database key at 0x3E XOR the
// page number, both little-endian. The password (UTF-16LE, at most 255
// characters) is checked against the info's verifier before any page is read.
// The last few pages decrypted are kept (KeptPages).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/pages/kept_pages.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class OfficePageCipher;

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
