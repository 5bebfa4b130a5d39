/*
 * Looks a page up by number and trusts the stored result only if the version and every byte match;
 * otherwise it decodes the page and replaces the entry. Remember fills the same map from the
 * writing side, and both go through Keep, which bounds it.
 */
#include "dbengine/index/decoded_index_pages.h"

#include <algorithm>

namespace tabfix::jet {
namespace {

// About 16 MB of page copies; beyond it the cache starts afresh.
constexpr size_t kMaxPages = 4096;

}  // namespace

Result<std::shared_ptr<const IndexPage>> DecodedIndexPages::Decode(const Page& page, JetVersion version) {
  const std::span<const uint8_t> bytes = page.view().bytes();
  if (auto known = pages_.find(page.number()); known != pages_.end()) {
    const Decoded& decoded = known->second;
    if (decoded.version == version && std::equal(bytes.begin(), bytes.end(), decoded.bytes.begin(), decoded.bytes.end()))
      return decoded.page;
  }
  Result<IndexPage> fresh = DecodeIndexPage(page.view(), version);
  if (!fresh) return fresh.error();
  auto shared = std::make_shared<const IndexPage>(std::move(*fresh));
  Keep(page.number(), Decoded{std::vector<uint8_t>(bytes.begin(), bytes.end()), version, shared});
  return shared;
}

void DecodedIndexPages::Remember(uint32_t number, const std::vector<uint8_t>& bytes, JetVersion version,
                                 IndexPage page) {
  Keep(number, Decoded{bytes, version, std::make_shared<const IndexPage>(std::move(page))});
}

void DecodedIndexPages::Keep(uint32_t number, Decoded decoded) {
  // Clearing drops only the map's references; pages handed out live on through their shared_ptr.
  // Replacing an entry in a full map clears it too.
  if (pages_.size() >= kMaxPages) pages_.clear();
  pages_[number] = std::move(decoded);
}

}  // namespace tabfix::jet
