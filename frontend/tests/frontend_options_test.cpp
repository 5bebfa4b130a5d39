/*
 * Checks the way from the command line to the repair's inputs and from its result to the exit
 * status. The parser yields either an argument string, which a second step splits at its question
 * marks, or inputs filled from named options.
 */
#include "frontend/frontend_options.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace tabfix {
namespace {

TEST(FrontendOptions, ArgumentStringOrOptions) {
  // The shell has split the argument string at its blank; the parser must join the parts with one
  // again.
  const char* a[] = {"tabdesk", "/d/alt.mdb?/d/neu.mdb?", "TRUE"};
  auto options = ParseFrontendOptions(3, a);
  ASSERT_TRUE(options.argumentString.has_value());
  EXPECT_EQ(*options.argumentString, "/d/alt.mdb?/d/neu.mdb? TRUE");

  const char* b[] = {"tabdesk", "--source", "/d/a b.mdb", "--target", "/d/n.mdb", "--data-only", "--overwrite"};
  options = ParseFrontendOptions(7, b);
  EXPECT_EQ(options.inputs.sourcePath, "/d/a b.mdb");
  EXPECT_EQ(options.inputs.targetPath, "/d/n.mdb");
  EXPECT_TRUE(options.inputs.dataImportOnly);
  EXPECT_TRUE(options.overwrite);

  // The nullptr entries only pad the rows and are not counted in the calls. Refused are an option
  // without its value, an unknown option, and an option after an argument string.
  const char* bad[][3] = {{"tabdesk", "--source", nullptr}, {"tabdesk", "--bogus", nullptr}, {"tabdesk", "x?y", "--target"}};
  EXPECT_THROW(ParseFrontendOptions(2, bad[0]), Failure);
  EXPECT_THROW(ParseFrontendOptions(2, bad[1]), Failure);
  EXPECT_THROW(ParseFrontendOptions(3, bad[2]), Failure);
}

TEST(FrontendOptions, ArgumentStringSplitsLikeTheWindow) {
  struct Case {
    std::string arguments, source, target;
    bool dataOnly;
  };
  // Only the flag's own place counts, so TRUE inside a path sets nothing. Without a question mark
  // the whole text is the source.
  const Case cases[] = {
      {"/d/alt.mdb?/d/neu.mdb? TRUE", "/d/alt.mdb", "/d/neu.mdb", true},
      {"/d/alt.mdb?/d/neu.mdb? true", "/d/alt.mdb", "/d/neu.mdb", false},
      {"/d/TRUE.mdb?/d/TRUE2.mdb? FALSE", "/d/TRUE.mdb", "/d/TRUE2.mdb", false},
      {"/d/alt.mdb", "/d/alt.mdb", "", false},
  };
  for (const auto& c : cases) {
    StartInputs inputs = InputsFromArgumentString(c.arguments);
    EXPECT_EQ(inputs.sourcePath, c.source);
    EXPECT_EQ(inputs.targetPath, c.target);
    EXPECT_EQ(inputs.dataImportOnly, c.dataOnly) << c.arguments;
  }
  // The cut returns the empty text before the question mark and shortens s itself: of the 2100
  // characters behind the mark 2000 remain.
  std::string s = "?" + std::string(2100, 'x');
  EXPECT_EQ(CutBeforeChar(s, "?"), "");
  EXPECT_EQ(s.size(), 2000u);
}

TEST(FrontendOptions, HeadlessExitStatusTellsHowTheRepairEnded) {
  const std::pair<StartResult, int> cases[] = {
      {StartResult::kFinished, 0}, {StartResult::kIncomplete, 3}, {StartResult::kFailed, 1}, {StartResult::kRefused, 1}};
  for (const auto& [result, status] : cases) EXPECT_EQ(HeadlessExitStatus(result), status) << status;
}

}  // namespace
}  // namespace tabfix
