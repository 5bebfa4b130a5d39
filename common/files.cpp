#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/failure.h"
#include "common/repair_files.h"
#include "common/system_error_text.h"
#include "common/utf8.h"

namespace tabfix {
namespace {

// Positions are 16-bit: a longer path overflows, as on the original platform.
void CheckPositions(const std::string& text) {
  if (CharCount(text) > 32767) throw Failure(kErrOverflow, "Überlauf: Text länger als 32767 Zeichen");
}

// The canonical path of an existing file; for a missing one the canonical
// path of its existing folder plus its name; empty when the folder is missing.
std::string ResolvedPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved.string();
  fs::path given(path);
  fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
  if (ec || !fs::is_directory(folder, ec)) return {};
  return (folder / given.filename()).string();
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
  struct stat st {};
  // Opening a FIFO for reading would wait for a writer.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::string resolved = ResolvedPath(a);
  return !resolved.empty() && resolved == ResolvedPath(b);
}

std::string ProgramFolder() {
  if (const char* dir = std::getenv("TABDESK_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Failure(kErrPathFileAccess, "Programmordner nicht feststellbar: " + SystemErrorText(ec.value()));
  std::string folder = exe.parent_path().string();
  return folder == "/" ? std::string() : folder;
}

bool IsJournalFileName(const std::string& name) {
  return std::ranges::any_of(files::kJournals, [&](const char* journal) { return name == journal; });
}

void DeleteJournals(const std::string& folder) {
  // unlink leaves a directory of that name alone.
  for (const char* journal : files::kJournals) ::unlink((folder + journal).c_str());
}

}  // namespace tabfix
