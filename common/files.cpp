/*
 * Splits paths, checks and compares files on disk, and settles which folder the programs keep
 * their files in. ProgramFolder gathers the environment and the binary's folder into
 * ProgramFolderInputs, and ChooseProgramFolder decides from those alone, so the choice can be
 * tried with made-up inputs. Only its last resort, the state folder, creates anything. Trouble in
 * finding or making a folder is thrown as a Failure with German text, while FileExists turns a
 * failed system call into false and DeleteJournals ignores it.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  // 32767 is the largest signed 16-bit number; a text of exactly that length still passes.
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
  // A bare name such as "neu.mdb" has an empty parent path, which canonical cannot resolve, so the
  // current folder stands in. The call also resets ec, which still holds the first call's error.
  fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
  if (ec || !fs::is_directory(folder, ec)) return {};
  return (folder / given.filename()).string();
}

// The size check keeps "/" from shrinking to nothing; "/opt/tab//" becomes "/opt/tab".
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// Without a trailing "/"; empty for the root folder.
std::string BinaryFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Failure(kErrPathFileAccess, "Programmordner nicht feststellbar: " + SystemErrorText(ec.value()));
  std::string folder = exe.parent_path().string();
  return folder == "/" ? std::string() : folder;
}

// Makes the absolute `folder` and each missing folder above it with mode 0700.
void MakeFoldersPrivately(const std::string& folder) {
  // For "/a/b" the parts are "/a" and then "/a/b". The search starts at 1 to skip the root's
  // slash, and in the last round npos makes substr take the whole path.
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    // EEXIST is no error because upper folders usually exist, and they keep their mode. It is also
    // reported when a plain file has the name, hence the stat after the loop.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw Failure(kErrPathFileAccess, "Der Programmordner " + folder + " kann nicht angelegt werden: " +
                                            SystemErrorText(errno));
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw Failure(kErrPathFileAccess, "Der Programmordner " + folder + " ist kein Ordner");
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
  // The path may have changed since the stat: O_NONBLOCK keeps a FIFO put there from blocking, and
  // the fstat below judges what was really opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  // Inode numbers are unique only within one device, so both must match.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::string resolved = ResolvedPath(a);
  // Two paths in missing folders both resolve to empty and must not count as equal.
  return !resolved.empty() && resolved == ResolvedPath(b);
}

std::string ChooseProgramFolder(const ProgramFolderInputs& inputs) {
  if (!inputs.configured.empty()) return WithoutTrailingSlash(inputs.configured);
  if (inputs.binaryFolderOurs) return inputs.binaryFolder;
  std::string state = inputs.stateHome;
  // The XDG rules ignore a relative value.
  if (!state.starts_with('/')) {
    if (inputs.home.empty())
      throw Failure(kErrPathFileAccess, "Programmordner nicht feststellbar: weder XDG_STATE_HOME noch HOME ist gesetzt");
    state = WithoutTrailingSlash(inputs.home) + "/.local/state";
  }
  const std::string folder = WithoutTrailingSlash(state) + "/tabdesk";
  MakeFoldersPrivately(folder);
  return folder;
}

std::string ProgramFolder() {
  ProgramFolderInputs inputs;
  inputs.configured = Environment("TABDESK_PROGRAM_DIR");
  // BinaryFolder can throw, so it is asked only when no folder is configured.
  if (inputs.configured.empty()) {
    inputs.binaryFolder = BinaryFolder();
    // An empty binaryFolder means the root, which access must be given as "/".
    inputs.binaryFolderOurs = inputs.binaryFolder != TABFIX_INSTALLED_BINDIR &&
                              ::access(inputs.binaryFolder.empty() ? "/" : inputs.binaryFolder.c_str(), W_OK) == 0;
    inputs.stateHome = Environment("XDG_STATE_HOME");
    inputs.home = Environment("HOME");
  }
  return ChooseProgramFolder(inputs);
}

std::string EngineFolder() {
  std::string configured = Environment("TABDESK_PROGRAM_DIR");
  return configured.empty() ? BinaryFolder() : WithoutTrailingSlash(configured);
}

bool IsJournalFileName(const std::string& name) {
  return std::ranges::any_of(files::kJournals, [&](const char* journal) { return name == journal; });
}

void DeleteJournals(const std::string& folder) {
  // unlink leaves a directory of that name alone.
  for (const char* journal : files::kJournals) ::unlink((folder + journal).c_str());
}

}  // namespace tabfix
