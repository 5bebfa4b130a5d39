// The engine command line: source path, "?", target path, "?", a blank and
// "TRUE" or "FALSE", travelling as one argument.
#pragma once

#include <optional>
#include <string>

namespace tabfix {

struct EngineCommand {
  std::string sourcePath;
  std::string targetPath;
  bool dataImportOnly = false;
};

// What `tabfixer --help` prints.
extern const std::string kEngineUsage;

// True for the one argument "--help" or "-h".
bool AsksForHelp(int argc, const char* const* argv);

// Joins the program's arguments (without argv[0]) with single blanks, for a
// person who typed the command line into a shell unquoted.
std::string JoinArguments(int argc, const char* const* argv);

// Empty when the source path is empty: then no run takes place.
std::optional<EngineCommand> ParseEngineCommandLine(std::string arguments);

}  // namespace tabfix
