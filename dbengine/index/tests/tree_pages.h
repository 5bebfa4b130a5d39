// Index pages held in memory, for tests that build trees by hand or let the
// editor write them.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dbengine/index/index_editor.h"
#include "dbengine/index/index_page.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet::index_testing {

// Serves as both the source trees are read from and the sink the editor writes to, so edits are
// visible to the next Read. A null buffer marks a number that is reserved but has no content yet.
class TreePages : public PageSource, public IndexPageSink {
 public:
  explicit TreePages(JetVersion version) : version_(version) {}

  void Put(uint32_t number, const IndexPage& page) {
    pages_[number] = std::make_shared<const std::vector<uint8_t>>(EncodeIndexPage(page, version_).value());
  }
  void PutBytes(uint32_t number, std::vector<uint8_t> bytes) {
    pages_[number] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  }

  uint32_t PageSize() const override { return PageSizeOf(version_); }
  // One past the highest number, not the number of pages held: pages 3 and 7 give 8.
  uint32_t PageCount() const override { return pages_.empty() ? 0 : pages_.rbegin()->first + 1; }
  Result<Page> Read(uint32_t number) override {
    auto found = pages_.find(number);
    if (found == pages_.end() || !found->second) return Corrupt("Seite " + std::to_string(number) + " fehlt");
    // Only successful reads are counted.
    ++reads_;
    return Page(number, found->second);
  }
  size_t reads() const { return reads_; }

  uint32_t AllocatePage() override {
    // Leaves a gap above the highest page: with 7 as the highest, the next numbers are 108 and
    // 209.
    const uint32_t number = PageCount() + 100;
    // The placeholder raises PageCount, so a second allocation before any write gets a different
    // number. Until WritePage fills it, Read fails.
    pages_[number] = nullptr;
    return number;
  }
  void WritePage(uint32_t number, std::vector<uint8_t> bytes) override { PutBytes(number, std::move(bytes)); }
  void FreePage(uint32_t number) override { pages_.erase(number); }
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> numbers;
    for (const auto& [number, bytes] : pages_) numbers.push_back(number);
    return numbers;
  }

 private:
  JetVersion version_;
  std::map<uint32_t, std::shared_ptr<const std::vector<uint8_t>>> pages_;
  size_t reads_ = 0;
};

}  // namespace tabfix::jet::index_testing
