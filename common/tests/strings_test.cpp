/*
 * Pins down the edge cases of the string helpers: where a token ends, how much of the remainder
 * survives, how names carry, and how absent numbers compare. Several cases also check that a
 * failed SplitToken leaves its input as it was.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace tabfix {
namespace {

struct SplitCase {
  std::string text, delimiter, token, rest;
};

TEST(SplitToken, CutsTheTokenOffTheFront) {
  // With "a<=>b<=>c" only the first delimiter is consumed; the second stays in the remainder.
  const SplitCase cases[] = {
      {"", "?", "", ""},
      {"/a/alt.mdb?/b/neu.mdb? TRUE", "?", "/a/alt.mdb", "/b/neu.mdb? TRUE"},
      {"?rest", "?", "", "rest"},
      {"no delimiter", "?", "no delimiter", ""},
      {"a<=>b<=>c", "<=>", "a", "b<=>c"},
      {"ä ü?ß", "?", "ä ü", "ß"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(SplitToken(text, c.delimiter, "l"), c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(SplitToken, KeepsAtMost2000CharactersOfTheRemainder) {
  // 2500 characters follow the delimiter; the cut at 2000 drops the last 499 x and the y.
  std::string text = "src?" + std::string(2499, 'x') + "y";
  SplitToken(text, "?", "l");
  EXPECT_EQ(text, std::string(2000, 'x'));

  // Characters, not bytes: 2500 two-byte letters leave 2000 letters.
  std::string umlauts;
  for (int i = 0; i < 2500; ++i) umlauts += "ä";
  text = "?" + umlauts;
  SplitToken(text, "?", "l");
  // 2000 letters of two bytes each; a limit in bytes would leave 2000 here.
  EXPECT_EQ(text.size(), 4000u);
}

TEST(SplitToken, DelimiterBeyondPosition32767Overflows) {
  // The delimiter stands at position 32768, one past the limit. With 32766 letters, as in the last
  // check below, it stands at 32767 and still passes.
  std::string text = std::string(32767, 'a') + "?b";
  try {
    SplitToken(text, "?", "l");
    FAIL() << "no overflow";
  } catch (const Failure& f) {
    EXPECT_EQ(f.Number(), kErrOverflow);
  }
  EXPECT_EQ(text.size(), 32769u) << "text must stay unchanged";
  std::string fits = std::string(32766, 'a') + "?b";
  EXPECT_EQ(SplitToken(fits, "?", "l").size(), 32766u);
}

TEST(SplitToken, RefusesOtherDirections) {
  std::string text = "a?b";
  EXPECT_THROW(SplitToken(text, "?", "r"), Failure);
  EXPECT_EQ(text, "a?b");
}

TEST(NextName, CountsUpTheLastCharacter) {
  // "Z9" carries twice: "9" turns to "0" and "Z" to "[". The last pair has no Windows-1252 byte
  // and so moves to the next code point.
  const std::pair<std::string, std::string> cases[] = {
      {"Rel1", "Rel2"}, {"Rel9", "Rem0"}, {"AZ", "BA"}, {"A9", "B0"}, {"99", "100"}, {"9", "10"},
      {"Z", "["},       {"z", "{"},       {"", ""},     {"Z9", "[0"}, {"Kundenä", "Kundenå"},
      {"x\x7F", "x\u20AC"}, {"Relć", "RelĈ"},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(NextName(name), next) << name;
  // "ÿ" is byte 0xFF, which has no successor.
  EXPECT_THROW(NextName("Relÿ"), Failure);
}

TEST(MaxOfTwo, TakesTheLargerAndSkipsNull) {
  using O = std::optional<int>;
  struct Case {
    O first, second, expected;
  };
  const Case cases[] = {{-1, 0, 0}, {3, 0, 3}, {std::nullopt, 0, 0}, {5, std::nullopt, 5},
                        {std::nullopt, std::nullopt, std::nullopt}, {2, 2, 2}};
  for (const auto& c : cases) EXPECT_EQ(MaxOfTwo(c.first, c.second), c.expected);
}

}  // namespace
}  // namespace tabfix
