// UTF-8 text as the programs hold it: positions count characters, and
// comparisons "without regard to letter case" use simple case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabfix {

std::u32string DecodeUtf8(std::string_view text);  // invalid bytes become U+FFFD
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 as Jet 4 stores text; characters above U+FFFF take surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);  // invalid bytes become U+FFFD
size_t Utf16Length(std::string_view text);         // Utf8ToUtf16(text).size()
bool IsValidUtf8(std::string_view text);

size_t CharCount(std::string_view text);

// Simple case folding of one character and of a whole text.
char32_t FoldCase(char32_t c);
std::string FoldCase(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace tabfix
