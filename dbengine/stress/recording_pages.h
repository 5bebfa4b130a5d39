// A page source that notes every page read through it, so a test can learn
// which pages a row, a table definition or a usage map was read from.
#pragma once

#include <set>
#include <utility>

#include "dbengine/pages/page_source.h"

namespace tabfix::stress {

class RecordingPages : public jet::PageSource {
 public:
  explicit RecordingPages(jet::PageSource& pages) : pages_(pages) {}

  uint32_t PageSize() const override { return pages_.PageSize(); }
  uint32_t PageCount() const override { return pages_.PageCount(); }
  jet::Result<jet::Page> Read(uint32_t number) override {
    read_.insert(number);
    return pages_.Read(number);
  }

  // The pages read since the last call.
  std::set<uint32_t> Take() { return std::exchange(read_, {}); }

 private:
  jet::PageSource& pages_;
  std::set<uint32_t> read_;
};

}  // namespace tabfix::stress
