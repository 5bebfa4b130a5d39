/*
 * Checks decoding, UTF-16 conversion and case folding on whole and broken UTF-8. Several tests
 * compare two functions with each other, since Utf16Length and EqualsIgnoreCase compute without a
 * copy what Utf8ToUtf16 and FoldCase would build.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace tabfix {
namespace {

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(CharCount(""), 0u);
  EXPECT_EQ(CharCount("abc"), 3u);
  EXPECT_EQ(CharCount("äß€😀"), 4u);
}

TEST(Utf8, BrokenBytesDecodeAsReplacement) {
  EXPECT_EQ(DecodeUtf8("a\xC3"), U"a\uFFFD");
  // Each byte of a cut-off sequence is replaced by itself, whereas the complete but forbidden
  // sequence below gives a single U+FFFD.
  EXPECT_EQ(DecodeUtf8("\xE2\x82"), U"\uFFFD\uFFFD");
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD");  // a surrogate is no character
  EXPECT_FALSE(IsValidUtf8("x\xFF"));
  EXPECT_TRUE(IsValidUtf8("Grüße"));
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("Grüße 中文 😀")), "Grüße 中文 😀");
}

// ASCII, two- and three-byte characters, a surrogate pair, broken bytes.
TEST(Utf8, ToUtf16AsJet4StoresText) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  for (const Case& c : {Case{"", u""}, Case{"Kunde 7", u"Kunde 7"}, Case{"Grüße €", u"Grüße €"},
                        Case{"a😀b", {u'a', 0xD83D, 0xDE00, u'b'}}, Case{"x\xC3y\xFF", u"x\uFFFDy\uFFFD"}}) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16Length(c.utf8), c.utf16.size()) << c.utf8;
  }
}

TEST(Utf8, CaseFoldingComparesLetters) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  // The Kelvin sign (E2 84 AA) folds to plain "k", so equal texts may differ in byte length. A
  // broken byte equals a real U+FFFD because it decodes to one.
  const Case cases[] = {
      {"Artikel", "ARTIKEL", true}, {"Äpfel", "äpfel", true}, {"Straße", "STRAßE", true},
      {"ß", "ss", false},           {"Ćevapi", "ćEVAPI", true}, {"MSysObjects", "msysobjects", true},
      {"a", "b", false},           {"Tabelle", "Tabelle1", false}, {"Tabelle1", "tabelle", false},
      {"\xE2\x84\xAA", "k", true},  {"x\xC3", "X\xEF\xBF\xBD", true}, {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), FoldCase(c.a) == FoldCase(c.b)) << c.a << " " << c.b;
  }
  EXPECT_TRUE(StartsWithIgnoreCase("msysACEs", "MSys"));
  EXPECT_FALSE(StartsWithIgnoreCase("MSy", "MSys"));
}

}  // namespace
}  // namespace tabfix
