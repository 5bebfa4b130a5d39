// One pass over all pages, recording which data pages name which table as
// their owner. Used when a table's usage map cannot be read: its rows are
// then found on the pages that name its definition page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class PageInventory {
 public:
  explicit PageInventory(PageSource& pages) : pages_(pages) {}

  // Data pages whose owner field is `tdef_page`, in page order. The first
  // call reads every page of the file once; unreadable pages are left out.
  const std::vector<uint32_t>& DataPagesOwnedBy(uint32_t tdef_page);

 private:
  void Scan();

  PageSource& pages_;
  std::optional<std::map<uint32_t, std::vector<uint32_t>>> owned_;
};

}  // namespace tabfix::jet
