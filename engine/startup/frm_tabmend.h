// The engine's status window: its one status line shows the run's step.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include "engine/run/state/engine_ui.h"

namespace tabfix {

class FrmTabmend : public QWidget, public EngineUi {
 public:
  FrmTabmend();

  void SetStatus(const std::string& text) override;
  void ProcessEvents() override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void SetWaitCursor(bool on) override;
  void ReportRuntimeError(const std::string& line) override;

  QLineEdit* StatusLine() const { return statusLine_; }

 private:
  QLineEdit* statusLine_;
};

}  // namespace tabfix
