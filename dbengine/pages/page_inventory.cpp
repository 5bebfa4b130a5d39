/*
 * Builds an owner-to-pages map on the first query and answers later ones from it, so pages changed
 * after that scan go unnoticed.
 */
#include "dbengine/pages/page_inventory.h"

#include "dbengine/pages/data_page.h"

namespace tabfix::jet {

const std::vector<uint32_t>& PageInventory::DataPagesOwnedBy(uint32_t tdef_page) {
  static const std::vector<uint32_t> kNone;
  if (!owned_) Scan();
  auto found = owned_->find(tdef_page);
  return found == owned_->end() ? kNone : found->second;
}

void PageInventory::Scan() {
  // Set before the loop, so a file without data pages also counts as scanned.
  owned_.emplace();
  for (uint32_t number = 1; number < pages_.PageCount(); ++number) {
    Result<Page> page = pages_.Read(number);
    if (!page || page->type() != PageType::kData) continue;
    (*owned_)[page->view().U32(data_page_layout::kOwner)].push_back(number);
  }
}

}  // namespace tabfix::jet
