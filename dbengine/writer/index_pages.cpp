/*
 * Passes page requests to the allocator and file while keeping map_ equal to the set of pages the
 * index holds.
 */
#include "dbengine/writer/index_pages.h"

namespace tabfix::jet {

uint32_t IndexPages::AllocatePage() {
  uint32_t page = allocator_.Allocate();
  map_.pages.insert(page);
  return page;
}

void IndexPages::WritePage(uint32_t number, std::vector<uint8_t> bytes) { file_.Modify(number) = std::move(bytes); }

void IndexPages::FreePage(uint32_t number) {
  allocator_.Free(number);
  map_.pages.erase(number);
}

}  // namespace tabfix::jet
