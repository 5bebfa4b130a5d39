// SHA-256 (FIPS 180-4), for the hashed form of long binary values in dumps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tabfix::jetdump {

std::string Sha256Hex(std::span<const uint8_t> data);  // lower-case hex digest

}  // namespace tabfix::jetdump
