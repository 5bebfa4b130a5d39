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
  EXPECT_EQ(DecodeUtf8("\xE2\x82"), U"\uFFFD\uFFFD");
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD");  // a surrogate is no character
  EXPECT_FALSE(IsValidUtf8("x\xFF"));
  EXPECT_TRUE(IsValidUtf8("Grüße"));
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("Grüße 中文 😀")), "Grüße 中文 😀");
}

TEST(Utf8, CaseFoldingComparesLetters) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"Artikel", "ARTIKEL", true}, {"Äpfel", "äpfel", true}, {"Straße", "STRAßE", true},
      {"ß", "ss", false},           {"Ćevapi", "ćEVAPI", true}, {"MSysObjects", "msysobjects", true},
      {"a", "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(StartsWithIgnoreCase("msysACEs", "MSys"));
  EXPECT_FALSE(StartsWithIgnoreCase("MSy", "MSys"));
}

}  // namespace
}  // namespace tabfix
