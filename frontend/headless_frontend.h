// The front end without windows: messages and engine status lines on
// stderr, questions answered by the options given.
#pragma once

#include <unistd.h>

#include <chrono>
#include <optional>

#include "frontend/repair_progress.h"
#include "frontend/start_operation.h"

namespace tabfix {

// A long table's row count: on a terminal one line that updates in place;
// elsewhere a line at most every kRowCountEvery. Each table the engine
// starts on has one line, with the tables done and the rows it holds; an
// engine restart has one too, and the end the report's figures.
class HeadlessFrontend : public FrontendUi {
 public:
  static constexpr std::chrono::seconds kRowCountEvery{10};
  explicit HeadlessFrontend(bool overwrite, bool terminal = isatty(STDERR_FILENO) != 0)
      : overwrite_(overwrite), terminal_(terminal) {}
  void Message(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskPassword(const std::string& sourcePath) override;
  void SetWindowVisible(bool) override {}
  void ProcessEvents() override {}
  void EngineLine(const std::string& line) override;
  void EngineStarted(const StartInputs& inputs) override;
  void RepairEnded(const RepairSummary& summary) override;

 private:
  // Ends a row count line that updates in place.
  void EndCountLine();

  bool overwrite_;
  bool terminal_;
  bool countShown_ = false;  // on the terminal, waiting for its line end
  std::optional<std::chrono::steady_clock::time_point> lastCount_;
  std::optional<ProgressTracker> progress_;
};

}  // namespace tabfix
