// One engine process: started, watched through its heartbeat, and given up
// when the heartbeat stalls.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tabfix {

struct EngineLaunch {
  std::string program;                 // path of the engine program
  std::string arguments;               // the engine command line, one argument
  std::vector<std::string> environment;  // NAME=value entries added to ours
  std::string heartbeatPath;
  int waitMs = 600000;
};

struct EngineOutcome {
  bool started = false;  // false: the program could not be started at all
  bool ended = false;    // true: ended by itself; false: given up (killed and reaped)
  int exitStatus = -1;   // the status it ended with; -1 when given up or ended by a signal
  std::string startError;
  std::string lastLine;  // the last line the engine printed on stderr
  bool stopped = false;  // ended because `stopWanted` asked for it
};

// How often `stopWanted` is asked while the engine runs.
inline constexpr int kStopLookMs = 100;

// Starts the engine and waits for it in periods of launch.waitMs. After each
// period `betweenWaits` runs (the caller lets its events run), then the
// heartbeat decides: grown since the last look, keep waiting; unchanged, give
// up; empty, keep waiting only while the copy marker beside it exists. Every
// line the engine prints on stderr goes to `onLine`. A signal that ends the
// front end (SIGTERM, SIGHUP, SIGINT) while the engine runs ends the engine
// first (SIGTERM, then SIGKILL after 5 s); then the signal takes its course.
// A signal the front end ignores (started under nohup) stays ignored.
// `stopWanted`, where given, is asked every kStopLookMs: true ends the
// engine the same way, and the outcome says it was stopped.
EngineOutcome RunEngineAndWait(const EngineLaunch& launch, const std::function<void()>& betweenWaits,
                               const std::function<void(const std::string&)>& onLine,
                               const std::function<bool()>& stopWanted = {});

}  // namespace tabfix
