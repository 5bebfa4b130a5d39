// What the engine needs from a user interface: the status line, letting
// pending events run, message boxes and the wait cursor. One implementation
// is the status window, the other runs without any window.
#pragma once

#include <string>

namespace tabfix {

enum class MessageIcon { kNone, kCritical, kExclamation, kInformation };

class EngineUi {
 public:
  virtual ~EngineUi() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void ProcessEvents() = 0;
  // Modal; returns once the user confirmed it.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // The run-time error report: the line "Laufzeitfehler N: text" is the last
  // thing the engine prints on stderr; a shown status window shows it in a
  // message box too.
  virtual void ReportRuntimeError(const std::string& line) = 0;
};

// Status lines and messages go to stderr; a message is confirmed at once.
class HeadlessUi : public EngineUi {
 public:
  void SetStatus(const std::string& text) override;
  void ProcessEvents() override {}
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void SetWaitCursor(bool) override {}
  void ReportRuntimeError(const std::string& line) override;
};

}  // namespace tabfix
