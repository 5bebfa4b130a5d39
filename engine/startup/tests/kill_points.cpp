// Linked into a test build of the engine only: with TABFIX_TEST_KILL_AT=N the
// process kills itself (SIGKILL, as a given-up engine is ended) just before
// its Nth opening of a file for writing through stdio, which is how every
// journal, marker, heartbeat and ERROR.TXT line is written. A seeded series
// of runs can so die at every step that leaves a trace for the next run.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using FopenFunction = FILE* (*)(const char*, const char*);

void KillPoint(const char* mode) {
  static const long killAt = [] {
    const char* value = std::getenv("TABFIX_TEST_KILL_AT");
    return value != nullptr ? std::atol(value) : 0L;
  }();
  static long writes = 0;
  if (killAt > 0 && mode != nullptr && std::strpbrk(mode, "wa+") != nullptr && ++writes == killAt)
    ::kill(::getpid(), SIGKILL);
}

FILE* Forward(const char* name, const char* path, const char* mode) {
  KillPoint(mode);
  static auto real = reinterpret_cast<FopenFunction>(dlsym(RTLD_NEXT, name));
  return real(path, mode);
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) { return Forward("fopen", path, mode); }
extern "C" FILE* fopen64(const char* path, const char* mode) { return Forward("fopen64", path, mode); }
