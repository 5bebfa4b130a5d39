/*
 * Starts the engine as a child process, hands on its stderr line by line and waits until it ends,
 * is to be stopped or gives no more sign of life. One poll watches the process, the pipe filled by
 * the signal handler and the engine's stderr; its timeout serves the look at stopWanted and the
 * heartbeat deadline. Once the engine runs, leaving the loop leads through waitpid and the rest of
 * the pipe, and a noted signal is raised again last. The signal pipe and handlers belong to the
 * whole process, so one call must end before the next begins.
 */
#include "frontend/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "common/repair_files.h"
#include "common/system_error_text.h"

extern char** environ;

namespace tabfix {
namespace {

// The monotonic clock does not jump when the system time is set, so deadlines keep their length.
long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A missing file and an empty one both give 0; the caller then goes by the marker file.
long long FileLength(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Collects the engine's stderr into lines.
class LineReader {
 public:
  explicit LineReader(const std::function<void(const std::string&)>& onLine) : onLine_(onLine) {}
  // False at the end of the stream.
  bool ReadFrom(int fd) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is not the end. Any other error is, including EAGAIN, and that ends the
    // final emptying of a pipe that no longer blocks.
    if (n <= 0) return n < 0 && errno == EINTR;
    pending_.append(buffer, static_cast<size_t>(n));
    // A read may stop in the middle of a line: "ab\ncd" emits "ab" and keeps "cd" until its end
    // arrives or Finish is called.
    for (size_t eol; (eol = pending_.find('\n')) != std::string::npos; pending_.erase(0, eol + 1))
      Emit(pending_.substr(0, eol));
    return true;
  }
  void Finish() {
    if (!pending_.empty()) Emit(pending_);
    pending_.clear();
  }
  const std::string& Last() const { return last_; }

 private:
  void Emit(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are not remembered either, so Last() is the last line with content.
    if (line.empty()) return;
    last_ = line;
    onLine_(line);
  }
  const std::function<void(const std::string&)>& onLine_;
  std::string pending_;
  std::string last_;
};

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> env(added);
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Compares the name together with its "=", so an added "PATH=..." replaces PATH but not
    // PATHEXT. Added entries win over inherited ones.
    for (const auto& a : added) replaced = replaced || a.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  return env;
}

// While an engine runs, a signal that would end the front end (SIGTERM, the
// user logging out: SIGHUP, SIGINT) is written to a pipe instead: the engine
// is ended first, then the signal takes its course.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr long long kEngineEndMs = 5000;  // after SIGTERM, before SIGKILL
int stopPipe[2] = {-1, -1};

void NoteEndingSignal(int signal) {
  // The handler can interrupt code that is about to read errno, and write may change it. Only
  // calls allowed in a signal handler may be used here.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(stopPipe[1], &number, 1);
  errno = saved;
}

class EndingSignalsNoted {
 public:
  // A signal the front end was started to ignore (nohup) stays ignored.
  EndingSignalsNoted() {
    // Made once and kept for later runs. It does not block, so Take returns 0 when nothing is
    // waiting and the handler cannot hang. If it cannot be made, no handler is installed and the
    // signals act as before.
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Drops what an earlier run left in the pipe, so that it does not end this engine.
    while (Take() != 0) {
    }
    struct sigaction noted {};
    noted.sa_handler = NoteEndingSignal;
    sigemptyset(&noted.sa_mask);
    for (size_t k = 0; k < std::size(kEndingSignals); ++k) {
      ::sigaction(kEndingSignals[k], nullptr, &before_[k]);
      installed_[k] = before_[k].sa_handler != SIG_IGN && ::sigaction(kEndingSignals[k], &noted, nullptr) == 0;
    }
  }
  ~EndingSignalsNoted() { Restore(); }
  void Restore() {
    for (size_t k = 0; k < std::size(kEndingSignals); ++k) {
      if (installed_[k]) ::sigaction(kEndingSignals[k], &before_[k], nullptr);
      // Makes a second call harmless: the destructor runs after the explicit Restore as well.
      installed_[k] = false;
    }
  }
  int fd() const { return stopPipe[0]; }
  // The signal noted since the last call, or 0.
  static int Take() {
    unsigned char number = 0;
    return stopPipe[0] >= 0 && ::read(stopPipe[0], &number, 1) == 1 ? number : 0;
  }

 private:
  struct sigaction before_[std::size(kEndingSignals)] {};
  bool installed_[std::size(kEndingSignals)] = {};
};

// Ends the engine: SIGTERM, and SIGKILL when it is still there after a while.
void EndEngine(pid_t pid, int pidfd) {
  ::kill(pid, SIGTERM);
  // A pidfd becomes readable when the process ends. The process is not reaped here; that is left
  // to the caller's waitpid.
  pollfd ended{pidfd, POLLIN, 0};
  for (long long until = NowMs() + kEngineEndMs; NowMs() < until;)
    if (::poll(&ended, 1, static_cast<int>(until - NowMs())) > 0) return;
  ::kill(pid, SIGKILL);
}

}  // namespace

EngineOutcome RunEngineAndWait(const EngineLaunch& launch, const std::function<void()>& betweenWaits,
                               const std::function<void(const std::string&)>& onLine,
                               const std::function<bool()>& stopWanted) {
  // Noted from before the start: the engine never runs unwatched.
  EndingSignalsNoted noted;
  EngineOutcome outcome;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    outcome.startError = SystemErrorText(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<std::string> env = MergedEnvironment(launch.environment);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change or go away before the
  // spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = launch.program, arguments = launch.arguments;
  // The arguments go over as one single argv[1]; nothing splits them at spaces.
  char* argv[] = {program.data(), arguments.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawn returns the error number, so the message is made from rc and not from errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    outcome.startError = program + ": " + SystemErrorText(rc);
    return outcome;
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    outcome.startError = std::string("pidfd_open: ") + SystemErrorText(errno);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipeFds[0]);
    return outcome;
  }
  outcome.started = true;

  LineReader reader(onLine);
  int errFd = pipeFds[0];
  long long remembered = 0;
  long long deadline = NowMs() + launch.waitMs;
  long long nextStopLook = NowMs() + kStopLookMs;
  int endingSignal = 0;
  for (;;) {
    enum { kEnded, kSignal, kLines };
    pollfd fds[3] = {{pidfd, POLLIN, 0}, {noted.fd(), POLLIN, 0}, {errFd, POLLIN, 0}};
    // Sleeps until the nearer of the two times, but never with a negative value, which would make
    // poll wait without limit.
    int timeout = static_cast<int>(std::max(0LL, std::min(deadline, stopWanted ? nextStopLook : deadline) - NowMs()));
    int ready = ::poll(fds, errFd >= 0 ? 3 : 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if ((fds[kSignal].revents & POLLIN) && (endingSignal = EndingSignalsNoted::Take()) != 0) {
      EndEngine(pid, pidfd);
      break;
    }
    // When the engine closes its end, poll may report only POLLHUP, so that has to lead to a read
    // as well.
    if (errFd >= 0 && (fds[kLines].revents & (POLLIN | POLLHUP)) && !reader.ReadFrom(errFd)) {
      ::close(errFd);
      errFd = -1;
    }
    if (fds[kEnded].revents & POLLIN) {
      outcome.ended = true;
      break;
    }
    if (stopWanted && NowMs() >= nextStopLook) {
      if (stopWanted()) {
        EndEngine(pid, pidfd);
        outcome.stopped = true;
        break;
      }
      nextStopLook = NowMs() + kStopLookMs;
    }
    if (NowMs() < deadline) continue;
    betweenWaits();
    betweenWaits();
    long long length = FileLength(launch.heartbeatPath);
    // A heartbeat file that has changed its length since the last deadline counts as life. From 0
    // to 3 the wait is renewed; still 3 at the next deadline, the engine is ended. With no length
    // to go by, the marker file decides.
    bool alive = length > 0 ? length != remembered : FileExists(DirectoryOf(launch.heartbeatPath) + files::kCopyMarker);
    if (!alive) {
      // Two engines on one target would corrupt it: the old one goes first.
      ::kill(pid, SIGKILL);
      break;
    }
    remembered = length;
    deadline = NowMs() + launch.waitMs;
  }
  int status = 0;
  // The exit status is taken only from an engine that ended by itself and through exit, not from
  // one ended here or by a signal.
  if (::waitpid(pid, &status, 0) == pid && outcome.ended && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (errFd >= 0) {
    // What is left in the pipe; a descendant that still holds it open must
    // not keep us here.
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);
    while (reader.ReadFrom(errFd)) {
    }
    ::close(errFd);
  }
  reader.Finish();
  ::close(pidfd);
  outcome.lastLine = reader.Last();
  if (endingSignal != 0) {
    // The former handling has to be back first; otherwise the raised signal would only be written
    // to the pipe again.
    noted.Restore();
    ::raise(endingSignal);
  }
  return outcome;
}

}  // namespace tabfix
