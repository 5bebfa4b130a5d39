// Windows-1252, the ANSI code page of the journals.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabfix {

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the C1 controls of the same
// number, as Windows does, so every byte string round-trips.
std::string Cp1252ToUtf8(std::string_view bytes);
// Empty when a character has no Windows-1252 byte.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

}  // namespace tabfix
