// All page I/O of the engine goes through PageSource: the file, the RC4 page
// decoding on top of it, and in tests sources that inject damage. A page is
// handed out as shared immutable bytes, so a row or view taken from it stays
// valid while the caller holds the page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/format.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

class Page {
 public:
  Page(uint32_t number, std::shared_ptr<const std::vector<uint8_t>> bytes)
      : number_(number), bytes_(std::move(bytes)) {}

  uint32_t number() const { return number_; }
  ByteView view() const { return ByteView(*bytes_); }
  PageType type() const { return static_cast<PageType>(bytes_->empty() ? 0xFF : (*bytes_)[0]); }

 private:
  uint32_t number_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual uint32_t PageSize() const = 0;
  // Whole pages in the file; a partial last page is not counted.
  virtual uint32_t PageCount() const = 0;
  // Fails for a page number outside the file and on I/O errors.
  virtual Result<Page> Read(uint32_t number) = 0;

  bool Contains(uint32_t number) const { return number < PageCount(); }
};

}  // namespace tabfix::jet
