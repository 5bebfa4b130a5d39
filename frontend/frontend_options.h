// The front end's command line: the argument string of the window
// (source "?" target "?" flag) or plain options for a shell user.
#pragma once

#include <optional>
#include <string>

#include "frontend/start_operation.h"

namespace tabfix {

struct FrontendOptions {
  std::optional<std::string> argumentString;  // given as one bare argument
  StartInputs inputs;                         // from --source/--target/--data-only
  bool optionsGiven = false;
  bool headless = false;
  bool overwrite = false;
  bool passwordFromStdin = false;
  bool help = false;
};

// Fails with 5 and a text naming the bad argument.
FrontendOptions ParseFrontendOptions(int argc, const char* const* argv);

// Cuts the text before the first delimiter off s; s keeps at most 2000
// characters of what follows it.
std::string CutBeforeChar(std::string& s, const std::string& delimiter);

// The inputs an argument string names: source "?" target "?" and "TRUE"
// anywhere in what is left.
StartInputs InputsFromArgumentString(std::string arguments);

// The exit status of tabdesk without windows: 0 finished with everything
// taken over, 3 finished with rows or tables not taken over, 1 refused or
// failed (2, a wrong call, is the caller's).
int HeadlessExitStatus(StartResult result);

extern const std::string kFrontendUsage;

}  // namespace tabfix
