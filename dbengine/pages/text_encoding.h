// How a database stores text, turned into the UTF-8 the programs hold.
// Jet4: UTF-16LE, Text and Memo values optionally in "Unicode compression"
// (marker FF FE, then runs of one byte per character U+0000..U+00FF; a 0x00
// byte toggles to two bytes per character and back). Jet3: single or double
// bytes in the code page of the database.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "dbengine/pages/database_header.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

// Copies share one iconv state: use an encoding from one thread at a time.
class TextEncoding {
 public:
  static TextEncoding Jet4();
  // Code page 1252 is decoded here; any other through iconv. Fails when the
  // system does not know the code page.
  static Result<TextEncoding> Jet3(uint16_t code_page);
  // The encoding of the database: Jet3 text in the header's code page (1252
  // when it names none) unless TABFIXER_JET3_CODEPAGE names another.
  // Throws Failure when the override or the code page cannot be used.
  static TextEncoding ForDatabase(const DatabaseHeader& header);

  bool jet4() const { return jet4_; }
  uint16_t code_page() const { return code_page_; }

  // Text and Memo values (Jet4: compressed or plain). Undecodable bytes
  // become U+FFFD: text is never a reason to lose a row.
  std::string DecodeText(std::span<const uint8_t> stored) const;
  // Names in table definitions (Jet4: plain UTF-16LE, never compressed).
  std::string DecodeName(std::span<const uint8_t> stored) const;

 private:
  class Iconv;
  TextEncoding(bool jet4, uint16_t code_page, std::shared_ptr<Iconv> iconv)
      : jet4_(jet4), code_page_(code_page), iconv_(std::move(iconv)) {}
  std::string DecodeCodePage(std::span<const uint8_t> stored) const;

  bool jet4_;
  uint16_t code_page_;
  std::shared_ptr<Iconv> iconv_;  // null for Jet4 and code page 1252
};

// Plain UTF-16LE to UTF-8; lone surrogates become U+FFFD, an odd last byte is dropped.
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);

}  // namespace tabfix::jet
