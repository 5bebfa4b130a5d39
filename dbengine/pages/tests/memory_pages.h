// Pages held in memory, for tests that build or damage pages by hand: a
// whole corpus file copied in, or pages assembled byte by byte.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/pages/data_page.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet::testing {

class MemoryPages : public PageSource {
 public:
  explicit MemoryPages(uint32_t page_size, uint32_t page_count = 0)
      : page_size_(page_size), bytes_(size_t{page_size} * page_count, 0) {}

  // The file's pages as stored (no RC4 decoding).
  static MemoryPages FromFile(const std::string& path, uint32_t page_size) {
    std::ifstream in(path, std::ios::binary);
    MemoryPages pages(page_size);
    pages.bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    pages.bytes_.resize(pages.bytes_.size() / page_size * page_size);
    return pages;
  }

  uint32_t PageSize() const override { return page_size_; }
  uint32_t PageCount() const override { return static_cast<uint32_t>(bytes_.size() / page_size_); }
  Result<Page> Read(uint32_t number) override {
    if (number >= PageCount()) return Corrupt("page " + std::to_string(number) + " outside the test pages");
    auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(size_t{number} * page_size_);
    return Page(number, std::make_shared<std::vector<uint8_t>>(first, first + page_size_));
  }

  uint8_t* page(uint32_t number) { return bytes_.data() + size_t{number} * page_size_; }
  uint16_t Get16(uint32_t number, size_t offset) { return static_cast<uint16_t>(page(number)[offset] | (page(number)[offset + 1] << 8)); }
  void Put16(uint32_t number, size_t offset, uint16_t value) {
    page(number)[offset] = static_cast<uint8_t>(value);
    page(number)[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Put32(uint32_t number, size_t offset, uint32_t value) {
    Put16(number, offset, static_cast<uint16_t>(value));
    Put16(number, offset + 2, static_cast<uint16_t>(value >> 16));
  }

 private:
  uint32_t page_size_;
  std::vector<uint8_t> bytes_;
};

struct TestRow {
  std::vector<uint8_t> bytes;
  uint16_t flags = 0;  // 0x8000 / 0x4000 as stored in the offset word
};

// Lays out a data page: rows packed from the page end down, slot 0 first.
inline void WriteDataPage(MemoryPages& pages, uint32_t number, JetVersion version, uint32_t owner,
                          const std::vector<TestRow>& rows) {
  namespace L = data_page_layout;
  uint8_t* page = pages.page(number);
  std::fill(page, page + pages.PageSize(), uint8_t{0});
  page[0] = 0x01;
  page[1] = 0x01;
  pages.Put32(number, L::kOwner, owner);
  pages.Put16(number, L::SlotCountOffset(version), static_cast<uint16_t>(rows.size()));
  size_t end = pages.PageSize();
  for (size_t k = 0; k < rows.size(); ++k) {
    size_t start = end - rows[k].bytes.size();
    std::copy(rows[k].bytes.begin(), rows[k].bytes.end(), page + start);
    pages.Put16(number, L::FirstSlotOffset(version) + 2 * k, static_cast<uint16_t>(start | rows[k].flags));
    end = start;
  }
}

}  // namespace tabfix::jet::testing
