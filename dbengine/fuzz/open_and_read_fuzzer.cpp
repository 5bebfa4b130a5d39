// libFuzzer target: the input is a database file, opened and read in full.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dbengine/fuzz/full_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tabfix::fuzz::ReadWholeDatabase(std::span<const uint8_t>(data, size));
  return 0;
}
