// The last few pages a source handed out, to hand out again without reading
// or decrypting them anew: rows and their long values come from the same
// pages again and again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

class KeptPages {
 public:
  std::optional<Page> Find(uint32_t number) const {
    for (const Kept& kept : kept_)
      if (kept.number == number) return Page(number, kept.bytes);
    return std::nullopt;
  }
  // Takes the place of the page kept longest.
  void Keep(uint32_t number, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    kept_[next_] = Kept{number, std::move(bytes)};
    next_ = (next_ + 1) % kept_.size();
  }

 private:
  struct Kept {
    uint32_t number = UINT32_MAX;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
  };

  std::array<Kept, 8> kept_;
  size_t next_ = 0;
};

}  // namespace tabfix::jet
