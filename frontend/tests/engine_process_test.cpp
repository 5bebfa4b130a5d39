#include "frontend/engine_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tabfix {
namespace {

namespace fs = std::filesystem;

TEST(RunEngineAndWait, ReportsHowTheEngineEnded) {
  char tmpl[] = "/tmp/engine_process_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  struct Case {
    std::string script;
    bool ended;
    int exitStatus;
    std::string lastLine;
    int waitMs = 5000;  // long enough for a script to end on a loaded machine
  };
  const Case cases[] = {
      {"exit 0", true, 0, ""},
      {"echo 'kopiere Kunden' >&2; echo 'Laufzeitfehler 3112: Datenträger voll' >&2; exit 2", true, 2,
       "Laufzeitfehler 3112: Datenträger voll"},
      {"exit 7", true, 7, ""},
      {"kill -KILL $$", true, -1, ""},
      {"exec sleep 60", false, -1, "", 300},  // no heartbeat: given up at the first look
  };
  EngineLaunch launch;
  launch.program = (folder / "engine").string();
  launch.heartbeatPath = (folder / "heartbeat").string();
  for (const auto& c : cases) {
    std::ofstream(launch.program) << "#!/bin/sh\n" << c.script << "\n";
    fs::permissions(launch.program, fs::perms::owner_all);
    launch.waitMs = c.waitMs;
    EngineOutcome outcome = RunEngineAndWait(launch, [] {}, [](const std::string&) {});
    EXPECT_TRUE(outcome.started) << c.script;
    EXPECT_EQ(outcome.ended, c.ended) << c.script;
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.script;
    EXPECT_EQ(outcome.lastLine, c.lastLine) << c.script;
  }
  fs::remove_all(folder);
}

// A front end ended while its engine runs (SIGTERM, or SIGHUP at logout)
// ends the engine first, then itself by the same signal.
TEST(RunEngineAndWait, AnEndedFrontEndEndsItsEngineFirst) {
  char tmpl[] = "/tmp/engine_process_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  EngineLaunch launch;
  launch.program = (folder / "engine").string();
  launch.heartbeatPath = (folder / "heartbeat").string();
  launch.waitMs = 60000;
  const fs::path pidFile = folder / "engine.pid";
  std::ofstream(launch.program) << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".neu'; mv '" << pidFile.string()
                                << ".neu' '" << pidFile.string() << "'\nexec sleep 60\n";
  fs::permissions(launch.program, fs::perms::owner_all);
  for (int signal : {SIGTERM, SIGHUP}) {
    fs::remove(pidFile);
    const pid_t frontEnd = fork();
    ASSERT_GE(frontEnd, 0);
    if (frontEnd == 0) {
      RunEngineAndWait(launch, [] {}, [](const std::string&) {});
      _exit(0);
    }
    while (!fs::exists(pidFile)) usleep(10000);
    const pid_t engine = std::stoi(std::string(std::istreambuf_iterator<char>(std::ifstream(pidFile).rdbuf()), {}));
    kill(frontEnd, signal);
    int status = 0;
    ASSERT_EQ(waitpid(frontEnd, &status, 0), frontEnd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_NE(kill(engine, 0), 0) << "the engine outlived its front end";
  }
  // Started under nohup, SIGHUP is ignored: the engine goes on.
  fs::remove(pidFile);
  std::ofstream(launch.program) << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".neu'; mv '" << pidFile.string()
                                << ".neu' '" << pidFile.string() << "'\nsleep 1\n";
  const pid_t frontEnd = fork();
  ASSERT_GE(frontEnd, 0);
  if (frontEnd == 0) {
    signal(SIGHUP, SIG_IGN);
    const EngineOutcome outcome = RunEngineAndWait(launch, [] {}, [](const std::string&) {});
    _exit(outcome.ended && outcome.exitStatus == 0 ? 0 : 1);
  }
  while (!fs::exists(pidFile)) usleep(10000);
  kill(frontEnd, SIGHUP);
  int status = 0;
  ASSERT_EQ(waitpid(frontEnd, &status, 0), frontEnd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  fs::remove_all(folder);
}

// A stop the caller asks for ends the engine with SIGTERM, so that it may
// end cleanly; asked again and again while the engine runs, it stops
// nothing until it says so.
TEST(RunEngineAndWait, AStopAskedForEndsTheEngine) {
  char tmpl[] = "/tmp/engine_process_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  EngineLaunch launch;
  launch.program = (folder / "engine").string();
  launch.heartbeatPath = (folder / "heartbeat").string();
  launch.waitMs = 60000;
  const fs::path ended = folder / "ended";
  std::ofstream(launch.program) << "#!/bin/sh\ntrap 'echo TERM > \"" << ended.string()
                                << "\"; exit 0' TERM\necho 'verarbeite Tabelle Kunden...' >&2\n"
                                   "while :; do sleep 0.05; done\n";
  fs::permissions(launch.program, fs::perms::owner_all);
  int asked = 0;
  std::vector<std::string> lines;
  const EngineOutcome outcome = RunEngineAndWait(
      launch, [] {}, [&](const std::string& line) { lines.push_back(line); },
      // The line comes once the engine is ready for the signal.
      [&] { return ++asked >= 3 && !lines.empty(); });
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.ended);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(ended).rdbuf()), {}), "TERM\n");
  EXPECT_EQ(lines, std::vector<std::string>{"verarbeite Tabelle Kunden..."});

  // An engine that ends by itself was not stopped.
  std::ofstream(launch.program) << "#!/bin/sh\nexit 0\n";
  const EngineOutcome done = RunEngineAndWait(launch, [] {}, [](const std::string&) {}, [] { return false; });
  EXPECT_TRUE(done.ended);
  EXPECT_FALSE(done.stopped);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tabfix
