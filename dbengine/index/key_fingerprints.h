// Fingerprints of the keys a unique index holds: a set that may answer "maybe"
// for a key it never saw but never "no" for one it did. New keys of a table
// being filled are mostly absent; the fingerprints spare the index pages the
// question. Keys leaving the index keep their fingerprints.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tabfix::jet {

class KeyFingerprints {
 public:
  // Adds the key's fingerprint; false when it was not there yet, so the
  // key is surely new. A key added for a row then refused only costs a
  // "maybe" later.
  bool Add(std::span<const uint8_t> key);

 private:
  static uint64_t Fingerprint(std::span<const uint8_t> key);
  // True when the fingerprint was there already.
  bool Place(uint64_t fingerprint);

  std::vector<uint64_t> slots_;  // open addressing, 0 marks a free slot
  size_t count_ = 0;
};

}  // namespace tabfix::jet
