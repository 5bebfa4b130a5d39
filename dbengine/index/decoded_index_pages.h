// Index pages decoded once. A decoded page is handed out again while the
// page's bytes are the same and decoded anew when they changed, so a reader
// never sees a stale page, whoever wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dbengine/index/index_page.h"
#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class DecodedIndexPages {
 public:
  // Fails as DecodeIndexPage does.
  Result<std::shared_ptr<const IndexPage>> Decode(const Page& page, JetVersion version);
  // A page about to be written as `bytes`, which encode `page`: its next
  // reader finds it decoded.
  void Remember(uint32_t number, const std::vector<uint8_t>& bytes, JetVersion version, IndexPage page);

 private:
  struct Decoded {
    std::vector<uint8_t> bytes;
    JetVersion version;
    std::shared_ptr<const IndexPage> page;
  };
  void Keep(uint32_t number, Decoded decoded);

  std::unordered_map<uint32_t, Decoded> pages_;
};

}  // namespace tabfix::jet
