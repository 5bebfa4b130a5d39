// Pages read from a database file, opened read-only. The last few pages read
// are kept (KeptPages).
#pragma once

#include <string>
#include <vector>

#include "dbengine/pages/kept_pages.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class FilePageSource : public PageSource {
 public:
  // Throws Failure 3024 when the file does not exist, 3051 when it cannot be
  // read, 3043 on other I/O errors.
  FilePageSource(const std::string& path, uint32_t page_size);
  ~FilePageSource() override;
  FilePageSource(const FilePageSource&) = delete;
  FilePageSource& operator=(const FilePageSource&) = delete;

  uint32_t PageSize() const override { return page_size_; }
  uint32_t PageCount() const override { return page_count_; }
  uint64_t FileSize() const { return file_size_; }
  Result<Page> Read(uint32_t number) override;

  // Up to `length` bytes from the start of the file: the header, before the
  // page size is known.
  static std::vector<uint8_t> ReadPrefix(const std::string& path, size_t length);

 private:
  int fd_ = -1;
  KeptPages kept_;
  uint32_t page_size_;
  uint32_t page_count_ = 0;
  uint64_t file_size_ = 0;
};

}  // namespace tabfix::jet
