/*
 * Splits paths, probes files, finds the program folder and deletes journals. The two path
 * splitters share one length check, which throws before they look for a slash. Journal deletion
 * selects names through the case-folding name test and reports no errors, while an unreadable
 * program folder link throws a Failure.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/failure.h"
#include "common/utf8.h"

namespace tabfix {
namespace {

// Positions are 16-bit: a longer path overflows, as on the original platform.
void CheckPositions(const std::string& text) {
  if (CharCount(text) > 32767) throw Failure(kErrOverflow, "Überlauf: Text länger als 32767 Zeichen");
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  CheckPositions(path);
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  CheckPositions(path);
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // Opening tests the permission as well as the presence; fstat then examines that same open file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

std::string ProgramFolder() {
  if (const char* dir = std::getenv("TABDESK_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Failure(kErrPathFileAccess, "Programmordner nicht feststellbar: " + ec.message());
  std::string folder = exe.parent_path().string();
  // For a program directly in "/" the result is empty, so appending "/name" still gives a single
  // slash.
  return folder == "/" ? std::string() : folder;
}

bool IsJournalFileName(const std::string& name) {
  std::string folded = FoldCase(name);
  // The two fixed parts take 3 + 4 = 7 bytes, so "log.txt" itself matches.
  return folded.size() >= 7 && folded.starts_with("log") && folded.ends_with(".txt");
}

void DeleteJournals(const std::string& folder) {
  std::error_code ec;
  // A folder that cannot be opened sets ec, and the loop ends before its first pass.
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // The check follows symbolic links, but remove deletes the link and not its target.
    if (!it->is_regular_file(ec)) continue;
    if (IsJournalFileName(it->path().filename().string())) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace tabfix
