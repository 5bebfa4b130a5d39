/*
 * Decodes pages on their way from the inner source, passing page 0 and errors through unchanged.
 */
#include "dbengine/pages/rc4_page_source.h"

#include <array>

#include "dbengine/pages/rc4.h"

namespace tabfix::jet {

Result<Page> Rc4PageSource::Read(uint32_t number) {
  Result<Page> page = inner_->Read(number);
  if (!page || number == 0) return page;
  // Database key 0x01020304 and page 5 give 0x01020301, so the key bytes are 01 03 02 01.
  uint32_t key = database_key_ ^ number;
  std::array<uint8_t, 4> key_bytes = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                                      static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  // Decodes a copy, because the inner source may share its bytes with other holders.
  auto bytes = std::make_shared<std::vector<uint8_t>>(page->view().bytes().begin(),
                                                      page->view().bytes().end());
  Rc4Xor(key_bytes, *bytes);
  return Page(number, std::move(bytes));
}

}  // namespace tabfix::jet
