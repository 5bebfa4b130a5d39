/*
 * Gives tests a scratch folder and runs the external mdbcheck tool on a database file, reducing
 * its exit status and output to one string.
 */
#include "dbengine/model/tests/written_database.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace tabfix::dao::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dao_write_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards pattern holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string MdbcheckComplaint(const std::string& path) {
  const std::string tool = TABFIX_MDBCHECK;
  if (!std::filesystem::exists(tool)) return "mdbcheck fehlt: " + tool;
  // Error output is merged in, because popen captures standard output only.
  const std::string command = "'" + tool + "' --system '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "mdbcheck ließ sich nicht starten";
  std::string output;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "mdbcheck (Status " + std::to_string(status) + "):\n" + output;
}

}  // namespace tabfix::dao::testing
