// String helpers of the engine's start-up.
#pragma once

#include <optional>
#include <string>

namespace tabfix {

// Cuts the token before the first `delimiter` off the front of `text`; `text`
// keeps at most 2000 characters of what follows the delimiter. Without a
// delimiter the whole text is the token and `text` becomes empty. The only
// direction is "l".
std::string SplitToken(std::string& text, const std::string& delimiter, const std::string& direction);

// The larger of two optional numbers; an absent one does not count.
template <typename T>
std::optional<T> MaxOfTwo(std::optional<T> first, std::optional<T> second) {
  if (!first) return second;
  if (!second) return first;
  return *first < *second ? second : first;
}

// The successor of a name, counting up its last character: "Rel1" gives
// "Rel2", "Rel9" gives "Rem0", "AZ" gives "BA", "z" gives "{". Only "9" and
// "Z" carry. Characters count in Windows-1252; one that code page lacks takes
// the next Unicode character. Fails with 5 after the character 0xFF.
std::string NextName(const std::string& name);

// The first `count` characters of a UTF-8 text.
std::string LeftChars(const std::string& text, size_t count);

}  // namespace tabfix
