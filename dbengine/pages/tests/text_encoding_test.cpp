/*
 * Checks the decoding of stored text to UTF-8: plain and compressed Jet4 text, Jet3 code pages,
 * damaged input, and the choice of encoding from the header and the environment.
 */
#include "dbengine/pages/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tabfix::jet {
namespace {

std::string Jet4Text(std::vector<uint8_t> bytes) { return TextEncoding::Jet4().DecodeText(bytes); }

TEST(TextEncoding, Jet4PlainAndCompressedText) {
  EXPECT_EQ(Jet4Text({'a', 0, 0xE4, 0}), "aä");
  EXPECT_EQ(Jet4Text({0xFF, 0xFE, 'a', 0xE4}), "aä");
  EXPECT_EQ(Jet4Text({0xFF, 0xFE}), "");
  // Toggles: a 0x00 switches to two bytes per character and back; the last
  // run counts even when the string ends in it.
  EXPECT_EQ(Jet4Text({0xFF, 0xFE, 'a', 0x00, 0xAC, 0x20, 0x00, 'b', 'c'}), "a€bc");
  EXPECT_EQ(Jet4Text({0xFF, 0xFE, 'a', 0x00, 0x3C, 0xD8, 0x89, 0xDF}), "a🎉");
}

TEST(TextEncoding, DamagedUtf16BecomesReplacementCharacters) {
  // A high surrogate without its partner becomes U+FFFD, and the letter after it survives.
  EXPECT_EQ(Jet4Text({0x3C, 0xD8, 'a', 0}), "\uFFFDa");
  EXPECT_EQ(Jet4Text({0x89, 0xDF}), "\uFFFD");
  // An odd last byte is half a character and is dropped without a replacement.
  EXPECT_EQ(Jet4Text({'a', 0, 'b'}), "a");
  // The 0x00 switches to two-byte mode, where the single byte left is dropped too.
  EXPECT_EQ(Jet4Text({0xFF, 0xFE, 0x00, 'a'}), "");
}

TEST(TextEncoding, Jet3CodePages) {
  std::vector<uint8_t> euro_umlaut = {0x80, 0xE4};
  EXPECT_EQ(TextEncoding::Jet3(1252)->DecodeText(euro_umlaut), "€ä");
  std::vector<uint8_t> gbk = {0xB1, 0xE0, 0xC2, 0xEB};
  Result<TextEncoding> cp936 = TextEncoding::Jet3(936);
  ASSERT_TRUE(cp936.ok());
  EXPECT_EQ(cp936->DecodeText(gbk), "编码");
  // 0xB1 starts a two-byte character in this code page, so the text ends in the middle of one.
  std::vector<uint8_t> cut = {'a', 0xB1};
  EXPECT_EQ(cp936->DecodeText(cut), "a\uFFFD");
  EXPECT_FALSE(TextEncoding::Jet3(1).ok());
}

TEST(TextEncoding, CodePageOverrideForJet3Only) {
  DatabaseHeader header;
  header.version = JetVersion::kJet3;
  // Code page 0 in the header falls back to 1252.
  header.code_page = 0;
  EXPECT_EQ(TextEncoding::ForDatabase(header).code_page(), 1252);
  // The variable applies to the whole process, so it is unset at the end to keep it from other
  // tests.
  setenv("TABFIXER_JET3_CODEPAGE", "936", 1);
  EXPECT_EQ(TextEncoding::ForDatabase(header).code_page(), 936);
  header.version = JetVersion::kJet4;
  EXPECT_TRUE(TextEncoding::ForDatabase(header).jet4());
  header.version = JetVersion::kJet3;
  // A value that is no number must throw instead of falling back to the header.
  setenv("TABFIXER_JET3_CODEPAGE", "chinesisch", 1);
  EXPECT_THROW(TextEncoding::ForDatabase(header), Failure);
  unsetenv("TABFIXER_JET3_CODEPAGE");
}

}  // namespace
}  // namespace tabfix::jet
