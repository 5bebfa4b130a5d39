// Reading one index from its root page: every leaf entry in key order, or the
// rows of one key. A page is read at most once per call, so cycles in the page
// links end the call with an error instead of a hang.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dbengine/index/decoded_index_pages.h"
#include "dbengine/index/index_page.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class IndexTree {
 public:
  // `table_page` is the TDEF page every index page must name as its owner.
  // With `decoded`, pages are decoded through that cache.
  IndexTree(PageSource& pages, JetVersion version, uint32_t root_page, uint32_t table_page,
            DecodedIndexPages* decoded = nullptr)
      : pages_(pages), version_(version), root_page_(root_page), table_page_(table_page), decoded_(decoded) {}

  // Visits the leaf entries depth-first, children in order, the tail child
  // last. Fails on a damaged or foreign page, a page reached twice, or entries
  // out of order or above their node entry; the entries visited before the
  // damage stay delivered.
  Status Walk(const std::function<void(const IndexEntry&)>& visit) const;
  Result<std::vector<IndexEntry>> Entries() const;

  // The rows whose entry has exactly these key bytes, in index order; the
  // first `at_most` of them.
  Result<std::vector<RowPointer>> Find(std::span<const uint8_t> key, size_t at_most = SIZE_MAX) const;

 private:
  Result<std::shared_ptr<const IndexPage>> ReadPage(uint32_t number) const;

  PageSource& pages_;
  JetVersion version_;
  uint32_t root_page_;
  uint32_t table_page_;
  DecodedIndexPages* decoded_;
};

}  // namespace tabfix::jet
