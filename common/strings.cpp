#include "common/strings.h"

#include "common/failure.h"
#include "common/utf8.h"

namespace tabfix {

std::string LeftChars(const std::string& text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::string SplitToken(std::string& text, const std::string& delimiter, const std::string& direction) {
  if (direction != "l") throw Failure(kErrInvalidArgument, "Ungültiges Argument: Richtung \"" + direction + "\"");
  auto at = text.find(delimiter);
  if (at == std::string::npos) {
    std::string token = std::move(text);
    text.clear();
    return token;
  }
  std::string token = text.substr(0, at);
  if (CharCount(token) + 1 > 32767) throw Failure(kErrOverflow, "Überlauf: Trennzeichen hinter Position 32767");
  text = LeftChars(text.substr(at + delimiter.size()), 2000);
  return token;
}

}  // namespace tabfix
