// The one bounds-checked view through which every byte of a page, row or
// table definition is read. A read outside the view returns 0 and marks the
// view as overrun; decoders check overrun() (or Contains() beforehand) and
// turn it into an error, so a bad offset from the file never becomes a wild
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tabfix::jet {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const uint8_t> bytes() const { return bytes_; }

  bool Contains(size_t offset, size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  bool overrun() const { return overrun_; }

  uint8_t U8(size_t offset) const { return static_cast<uint8_t>(Read(offset, 1)); }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Read(offset, 2)); }
  uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Read(offset, 4)); }
  uint64_t U64(size_t offset) const { return Read(offset, 8); }
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  int64_t I64(size_t offset) const { return static_cast<int64_t>(U64(offset)); }
  float F32(size_t offset) const {
    uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double F64(size_t offset) const {
    uint64_t bits = U64(offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // The bytes [offset, offset + length); empty and overrun when outside.
  ByteView Slice(size_t offset, size_t length) const {
    if (!Contains(offset, length)) {
      overrun_ = true;
      return ByteView();
    }
    return ByteView(bytes_.subspan(offset, length));
  }

 private:
  // Little-endian, as every integer of the format outside index keys.
  uint64_t Read(size_t offset, size_t width) const {
    if (!Contains(offset, width)) {
      overrun_ = true;
      return 0;
    }
    uint64_t value = 0;
    for (size_t k = 0; k < width; ++k) value |= uint64_t{bytes_[offset + k]} << (8 * k);
    return value;
  }

  std::span<const uint8_t> bytes_;
  mutable bool overrun_ = false;
};

}  // namespace tabfix::jet
