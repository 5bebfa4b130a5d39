/*
 * Cuts, shortens and counts up UTF-8 texts, with lengths measured in characters rather than bytes.
 * SplitToken changes the caller's text and relies on LeftChars to shorten the remainder without
 * splitting a character.
 */
#include "common/strings.h"

#include "common/cp1252.h"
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

std::string NextName(const std::string& name) {
  std::u32string s = DecodeUtf8(name);
  if (s.empty()) return {};
  char32_t last = s.back();
  std::string head = EncodeUtf8(std::u32string_view(s).substr(0, s.size() - 1));
  if (last >= '0' && last <= '9') {
    if (last != '9') return head + static_cast<char>(last + 1);
    // The carry recurses into the head: "Rel9" becomes NextName("Rel") + "0" = "Rem0", and "99"
    // becomes "10" + "0" = "100".
    return head.empty() ? "10" : NextName(head) + "0";
  }
  if (last == 'Z') return head.empty() ? "[" : NextName(head) + "A";
  std::string lastText = EncodeUtf8(std::u32string(1, last));
  std::optional<std::string> ansi = Utf8ToCp1252(lastText);
  if (!ansi) return head + EncodeUtf8(std::u32string(1, last + 1));
  // The successor is taken in byte order, not Unicode order: 0x7F is followed by byte 0x80, which
  // is "€".
  auto code = static_cast<unsigned char>((*ansi)[0]);
  if (code == 0xFF) throw Failure(kErrInvalidArgument, "Ungültiger Prozeduraufruf: kein Nachfolger für \"" + name + "\"");
  return head + Cp1252ToUtf8(std::string(1, static_cast<char>(code + 1)));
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
  // The token length plus one is the delimiter's position counted from 1. The check comes before
  // the assignment, so text is unchanged when it throws.
  if (CharCount(token) + 1 > 32767) throw Failure(kErrOverflow, "Überlauf: Trennzeichen hinter Position 32767");
  text = LeftChars(text.substr(at + delimiter.size()), 2000);
  return token;
}

}  // namespace tabfix
