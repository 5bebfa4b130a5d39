// Pages of an "encrypted" database: when the header's database key is not
// zero, every page but page 0 is RC4-encoded with the key (database key XOR
// page number), little-endian.
#pragma once

#include <memory>

#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class Rc4PageSource : public PageSource {
 public:
  Rc4PageSource(std::unique_ptr<PageSource> inner, uint32_t database_key)
      : inner_(std::move(inner)), database_key_(database_key) {}

  uint32_t PageSize() const override { return inner_->PageSize(); }
  uint32_t PageCount() const override { return inner_->PageCount(); }
  Result<Page> Read(uint32_t number) override;

 private:
  std::unique_ptr<PageSource> inner_;
  uint32_t database_key_;
};

}  // namespace tabfix::jet
