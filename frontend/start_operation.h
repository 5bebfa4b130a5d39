// The front end's start operation: check the inputs, prepare the target
// folder, run the engine again and again until it leaves the done marker, and
// tell the end as the engine's report has it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "frontend/repair_summary.h"

namespace tabfix {

struct StartInputs {
  std::string sourcePath;
  std::string targetPath;
  bool dataImportOnly = false;
};

// What the start operation needs from the window, or from a shell.
class FrontendUi {
 public:
  virtual ~FrontendUi() = default;
  // Modal, OK only, no icon, title "Tabdesk".
  virtual void Message(const std::string& text) = 0;
  // Yes / No with a question icon, No the default.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The source's database password; empty when the user gives none.
  virtual std::optional<std::string> AskPassword(const std::string& sourcePath) = 0;
  virtual void SetWindowVisible(bool visible) = 0;
  virtual void ProcessEvents() = 0;
  // A status line of the running engine.
  virtual void EngineLine(const std::string& line) = 0;
  // An engine run of the repair of these inputs starts; every restart tells too.
  virtual void EngineStarted(const StartInputs&) {}
  // Asked before each engine run and every 100 ms while one runs; true when
  // the user wants the repair stopped.
  virtual bool StopRequested() { return false; }
  // The repair ended with the done marker.
  virtual void RepairEnded(const RepairSummary& summary) { Message(summary.endMessage); }
};

struct FrontendSettings {
  std::string programFolder;  // heartbeat and markers; the engine is told it in TABDESK_PROGRAM_DIR
  std::string engineFolder;   // where the engine program lies
  int waitMs = 600000;
  std::string engineWindowMode = "hidden";  // TABFIXER_WINDOW of the engines
  std::optional<std::string> password;
};

enum class StartResult {
  kRefused,     // a check refused the start, or the user gave no password the source takes; nothing was written
  kFinished,    // the engine left the done marker and its report says every row and table was taken over
  kIncomplete,  // the engine left the done marker, but rows or tables were not taken over, or there is no report
  kFailed,      // the engine could not be started, gave up or made no progress
  kStopped,     // the user stopped it; a start with the same inputs goes on from its journals
};

// The pause before the next start of an engine that died quickly
// `quickDeaths` times in a row: it doubles from the first, up to the longest.
inline constexpr std::chrono::milliseconds kFirstRestartPause{100};
inline constexpr std::chrono::milliseconds kLongestRestartPause{2000};
std::chrono::milliseconds RestartPause(int quickDeaths);

// Runs within the calling thread until the repair ended or was refused. An
// engine run that changes no journal of the target counts as no progress;
// after three such runs in a row the repair fails.
StartResult StartOperation(const StartInputs& inputs, FrontendUi& ui, FrontendSettings settings);

}  // namespace tabfix
