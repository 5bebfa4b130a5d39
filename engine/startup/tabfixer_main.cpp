// The engine's entry: one run per process, in the status window or without.
#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "common/failure.h"
#include "common/heap.h"
#include "engine/startup/command_line.h"
#include "engine/startup/engine_run.h"
#include "engine/startup/frm_tabmend.h"
#include "engine/startup/window_mode.h"

int main(int argc, char** argv) {
  using namespace tabfix;
  if (AsksForHelp(argc, argv)) {
    std::fputs(kEngineUsage.c_str(), stdout);
    return kExitNormal;
  }
  PrepareHeap();
  // A file-size limit then fails the write (a full disk, to the run) instead
  // of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string arguments = JoinArguments(argc, argv);
  WindowMode mode;
  HeadlessUi headless;
  try {
    mode = WindowModeFromEnvironment();
  } catch (const Failure& failure) {
    headless.ReportRuntimeError(RuntimeErrorLine(failure));
    return kExitRuntimeError;
  }
  if (mode == WindowMode::kNone) return RunEngine(headless, arguments);

  QApplication app(argc, argv);
  FrmTabmend window;
  if (mode == WindowMode::kShown) window.show();
  int status = kExitNormal;
  // The run starts once the event loop runs, after the window exists, and
  // whether or not it is shown.
  QTimer::singleShot(0, &window, [&] {
    status = RunEngine(window, arguments);
    window.close();
    QApplication::exit(status);
  });
  app.exec();
  return status;
}
