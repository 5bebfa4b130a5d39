/*
 * Keeps key hashes in an open-addressing table with linear probing. Add makes room first and then
 * lets Place look up and store the hash in one pass.
 */
#include "dbengine/index/key_fingerprints.h"

#include <functional>
#include <string_view>

namespace tabfix::jet {

uint64_t KeyFingerprints::Fingerprint(std::span<const uint8_t> key) {
  if (key.empty()) return 1;
  uint64_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // Zero marks a free slot, so a hash of 0 becomes 1. Keys that share a fingerprint only cause a
  // "maybe".
  return hash == 0 ? 1 : hash;
}

bool KeyFingerprints::Place(uint64_t fingerprint) {
  // The size is 64 or a doubling of it, so the mask replaces a modulo. The loop ends because Add
  // always leaves free slots.
  const size_t mask = slots_.size() - 1;
  for (size_t at = fingerprint & mask;; at = (at + 1) & mask) {
    if (slots_[at] == fingerprint) return true;
    if (slots_[at] == 0) {
      slots_[at] = fingerprint;
      ++count_;
      return false;
    }
  }
}

bool KeyFingerprints::Add(std::span<const uint8_t> key) {
  // At most half full, so that probes stay short.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<uint64_t> old = std::move(slots_);
    // The 33rd fingerprint makes 66 > 64 and doubles the table to 128. Slots depend on the mask,
    // so all are placed anew and counted again from zero.
    slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
    count_ = 0;
    for (uint64_t fingerprint : old)
      if (fingerprint != 0) Place(fingerprint);
  }
  return Place(Fingerprint(key));
}

}  // namespace tabfix::jet
