// The writing counterpart of ByteView: little-endian integers put into a
// page, row or definition being built. Callers size the buffer first; a
// write outside it is a programming error, checked in debug builds.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tabfix::jet {

inline void PutLe(std::span<uint8_t> bytes, size_t offset, uint64_t value, size_t width) {
  assert(offset + width <= bytes.size());
  for (size_t k = 0; k < width; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}
inline void PutU8(std::span<uint8_t> bytes, size_t offset, uint8_t value) { PutLe(bytes, offset, value, 1); }
inline void PutU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) { PutLe(bytes, offset, value, 2); }
inline void PutU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) { PutLe(bytes, offset, value, 4); }

// Appends to a growing byte string.
class ByteSink {
 public:
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }

  void U8(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value) { Le(value, 2); }
  void U32(uint32_t value) { Le(value, 4); }
  void U64(uint64_t value) { Le(value, 8); }
  void F64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Le(bits, 8);
  }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void Append(std::span<const uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }

 private:
  void Le(uint64_t value, size_t width) {
    for (size_t k = 0; k < width; ++k) bytes_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
  std::vector<uint8_t> bytes_;
};

// The stored form of a row pointer: slot in the low byte, page above it.
inline uint32_t StoredRowPointer(uint32_t page, uint8_t slot) { return page << 8 | slot; }

}  // namespace tabfix::jet
