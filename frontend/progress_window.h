// The front end's window while a repair runs: the main window is hidden,
// this one shows what the engine is doing and offers "Abbrechen", which
// stops the engine once the user confirms; the journals stay, so that the
// next start with the same source and target goes on from them.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "frontend/repair_progress.h"

namespace tabfix {

class ProgressWindow : public QWidget {
 public:
  ProgressWindow();

  // The repair of `inputs` starts: the window shows it until End.
  void Begin(const StartInputs& inputs);
  bool Running() const { return progress_.has_value(); }
  void EngineStarted();
  void EngineLine(const std::string& line);
  // Brings the elapsed time up to date; true once the user confirmed the stop.
  bool StopConfirmed();
  void End();

  // The value shown beside `label`; empty for no such line.
  QString Field(const QString& label) const;

  QProgressBar* RowBar;
  QPushButton* cmdCancel;
  QLabel* Note;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Refresh();
  void AskToStop();

  std::optional<ProgressTracker> progress_;
  std::chrono::steady_clock::time_point started_;
  std::vector<std::pair<QLabel*, QLabel*>> fields_;
  QMessageBox* question_ = nullptr;
  bool stopConfirmed_ = false;
};

}  // namespace tabfix
