/*
 * Joins the arguments into one string and splits that at the question marks. Each split takes its
 * part off the front, so a "TRUE" inside either path cannot set the data-only flag.
 */
#include "engine/startup/command_line.h"

#include "common/strings.h"

namespace tabfix {

std::string JoinArguments(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

std::optional<EngineCommand> ParseEngineCommandLine(std::string arguments) {
  EngineCommand command;
  command.sourcePath = SplitToken(arguments, "?", "l");
  if (command.sourcePath.empty()) return std::nullopt;
  command.targetPath = SplitToken(arguments, "?", "l");
  // Exactly "TRUE", anywhere in what is left.
  command.dataImportOnly = arguments.find("TRUE") != std::string::npos;
  return command;
}

}  // namespace tabfix
