// The process the crash test kills: creates DATABASE (with --vorhanden:
// opens the database there, one that Access made) and runs the crash
// workload on it through the object model, writing to LOG a line
// "durable <n>" whenever the first n steps have reached a commit point, and
// "calls <n>" at the end: how many writes, syncs, truncations, renames and
// deletions it made.
//
// With TABFIX_CRASH_AT=<k> in the environment it kills itself with SIGKILL
// at its k-th such call instead of making it; a write is first made in part
// (none, a quarter, half or three quarters of its bytes), as a crash in the
// middle of it would leave it.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbengine/crash/crash_workload.h"
#include "dbengine/model/workspace.h"

namespace {

long calls = 0;
long crash_at = 0;

// True when this call is the one to crash at; the caller makes its part of
// the call, then calls Crash.
bool Counts() { return ++calls == crash_at; }

[[noreturn]] void Crash() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

size_t TornLength(size_t length) { return length * static_cast<size_t>(crash_at % 4) / 4; }

ssize_t Pwrite(int fd, const void* bytes, size_t length, off_t offset) {
  if (Counts()) {
    ::syscall(SYS_pwrite64, fd, bytes, TornLength(length), offset);
    Crash();
  }
  return ::syscall(SYS_pwrite64, fd, bytes, length, offset);
}

// Torn the same way: the first bytes of the buffers in order.
ssize_t Pwritev(int fd, const iovec* buffers, int count, off_t offset) {
  if (Counts()) {
    size_t total = 0;
    for (int k = 0; k < count; ++k) total += buffers[k].iov_len;
    size_t left = TornLength(total);
    for (int k = 0; k < count && left > 0; ++k) {
      const size_t part = std::min(left, buffers[k].iov_len);
      ::syscall(SYS_pwrite64, fd, buffers[k].iov_base, part, offset);
      offset += static_cast<off_t>(part);
      left -= part;
    }
    Crash();
  }
  return ::syscall(SYS_pwritev, fd, buffers, count, offset, static_cast<long>(static_cast<uint64_t>(offset) >> 32));
}

int Truncate(int fd, off_t length) {
  if (Counts()) Crash();
  return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}

}  // namespace

// The engine's calls that change files land here instead of in the C library.
extern "C" {
ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset) { return Pwrite(fd, bytes, length, offset); }
ssize_t pwrite64(int fd, const void* bytes, size_t length, off_t offset) { return Pwrite(fd, bytes, length, offset); }
ssize_t pwritev(int fd, const iovec* buffers, int count, off_t offset) { return Pwritev(fd, buffers, count, offset); }
ssize_t pwritev64(int fd, const iovec* buffers, int count, off_t offset) { return Pwritev(fd, buffers, count, offset); }
int ftruncate(int fd, off_t length) { return Truncate(fd, length); }
int ftruncate64(int fd, off_t length) { return Truncate(fd, length); }
int fsync(int fd) {
  if (Counts()) Crash();
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
int fdatasync(int fd) {
  if (Counts()) Crash();
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
int unlink(const char* path) {
  if (Counts()) Crash();
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
  if (Counts()) Crash();
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}
}

int main(int argc, char** argv) {
  const bool existing = argc == 4 && std::strcmp(argv[3], "--vorhanden") == 0;
  if (argc != 3 && !existing) {
    std::fprintf(stderr, "Aufruf: crash_writer DATENBANK PROTOKOLL [--vorhanden]\n");
    return 2;
  }
  if (const char* at = std::getenv("TABFIX_CRASH_AT")) crash_at = std::atol(at);
  int log = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return 2;
  using tabfix::crash::Step;
  const std::vector<Step>& steps = tabfix::crash::Steps();
  tabfix::dao::DBEngine engine;
  tabfix::dao::Workspace workspace = engine.CreateWorkspace("crash", "Admin", "");
  tabfix::dao::Database db = existing ? workspace.OpenDatabase(argv[1], false, "")
                                      : workspace.CreateDatabase(argv[1], ";LANGID=0x0409;CP=1252;COUNTRY=0");
  ::dprintf(log, "durable 0\n");
  tabfix::crash::StepRunner runner(db);
  for (size_t k = 0; k < steps.size(); ++k) {
    // A change commits the rows before it in a commit of their own; reading
    // the table definitions makes that commit visible here first.
    if (steps[k].kind != Step::Kind::kRow && db.UncommittedRows() > 0) {
      db.TableDefs();
      ::dprintf(log, "durable %zu\n", k);
    }
    runner.Run(steps[k]);
    if (steps[k].kind == Step::Kind::kRow && db.UncommittedRows() > 0) continue;
    ::dprintf(log, "durable %zu\n", k + 1);
  }
  db.Close();
  ::dprintf(log, "durable %zu\ncalls %ld\n", steps.size(), calls);
  return 0;
}
