/*
 * Decodes pages as they are read from the inner source, passing errors and page 0 on unchanged.
 */
#include "dbengine/pages/rc4_page_source.h"

#include "dbengine/pages/rc4.h"

namespace tabfix::jet {

Result<Page> Rc4PageSource::Read(uint32_t number) {
  Result<Page> page = inner_->Read(number);
  if (!page || number == 0) return page;
  // Page bytes are shared and immutable, so decoding works on its own copy.
  auto bytes = std::make_shared<std::vector<uint8_t>>(page->view().bytes().begin(),
                                                      page->view().bytes().end());
  Rc4Xor(PageKey(database_key_, number), *bytes);
  return Page(number, std::move(bytes));
}

}  // namespace tabfix::jet
