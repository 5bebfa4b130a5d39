/*
 * Pins how the engine's argument string is split and joined. One table of cases runs through
 * ParseEngineCommandLine, covering empty and missing parts, blanks in paths, the spelling of the
 * flag and an overlong target; a second test covers joining.
 */
#include "engine/startup/command_line.h"

#include <gtest/gtest.h>

namespace tabfix {
namespace {

TEST(EngineCommandLine, SplitsAtTheQuestionMarks) {
  struct Case {
    std::string arguments;
    bool runs;
    std::string source, target;
    bool dataOnly;
  };
  // Longer than the 2000 characters that survive after the first question mark, so the last case
  // loses both its second question mark and the flag.
  const std::string longTail(2500, 'z');
  const Case cases[] = {
      {"", false, "", "", false},
      {"?/d/neu.mdb? TRUE", false, "", "", false},
      {"/d/alt x.mdb?/d/neu y.mdb? TRUE", true, "/d/alt x.mdb", "/d/neu y.mdb", true},
      {"/d/alt.mdb?/d/neu.mdb? FALSE", true, "/d/alt.mdb", "/d/neu.mdb", false},
      {"/d/alt.mdb?/d/neu.mdb?", true, "/d/alt.mdb", "/d/neu.mdb", false},
      {"/d/alt.mdb?/d/neu.mdb", true, "/d/alt.mdb", "/d/neu.mdb", false},
      {"/d/alt.mdb", true, "/d/alt.mdb", "", false},
      {"/d/alt.mdb?/d/neu.mdb? true", true, "/d/alt.mdb", "/d/neu.mdb", false},
      {"/d/alt.mdb?/d/neu.mdb?xxTRUEyy", true, "/d/alt.mdb", "/d/neu.mdb", true},
      {"/d/TRUE.mdb?/d/neu.mdb? FALSE", true, "/d/TRUE.mdb", "/d/neu.mdb", false},
      // Only 2000 characters follow the first "?": the flag falls off the end.
      {"/d/alt.mdb?" + longTail + "? TRUE", true, "/d/alt.mdb", std::string(2000, 'z'), false},
  };
  for (const auto& c : cases) {
    auto command = ParseEngineCommandLine(c.arguments);
    // Every check prints the argument string, which tells the cases apart when one fails.
    ASSERT_EQ(command.has_value(), c.runs) << c.arguments;
    // Without a command there are no paths to compare, and dereferencing the empty optional would
    // be undefined.
    if (!command) continue;
    EXPECT_EQ(command->sourcePath, c.source) << c.arguments;
    EXPECT_EQ(command->targetPath, c.target) << c.arguments;
    EXPECT_EQ(command->dataImportOnly, c.dataOnly) << c.arguments;
  }
}

TEST(EngineCommandLine, SeveralArgumentsJoinWithSingleBlanks) {
  const char* argv[] = {"tabfixer", "/d/alt.mdb?/d/neu.mdb?", "TRUE"};
  EXPECT_EQ(JoinArguments(3, argv), "/d/alt.mdb?/d/neu.mdb? TRUE");
  // With argc 1 only the program name is there, which is skipped, so the result is empty.
  EXPECT_EQ(JoinArguments(1, argv), "");
}

}  // namespace
}  // namespace tabfix
