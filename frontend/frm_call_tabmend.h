// The front end's main window: source, target, "nur Datenimport", Start.
// While a repair runs it is hidden and the progress window shows instead.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "frontend/progress_window.h"
#include "frontend/start_operation.h"

namespace tabfix {

class FrmCallTabmend : public QWidget, public FrontendUi {
 public:
  explicit FrmCallTabmend(FrontendSettings settings);

  // Sets the three inputs without starting anything; Start() reads them back from the widgets,
  // later edits included.
  void Fill(const StartInputs& inputs);
  StartResult Start();

  void Message(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> AskPassword(const std::string& sourcePath) override;
  void SetWindowVisible(bool visible) override;
  void ProcessEvents() override;
  void EngineLine(const std::string& line) override { Progress->EngineLine(line); }
  void EngineStarted(const StartInputs& inputs) override;
  bool StopRequested() override;
  void RepairEnded(const RepairSummary& summary) override;

  QLineEdit* DB2Repair;
  QPushButton* cmdSearchFile;
  QLineEdit* DestFile;
  QCheckBox* blnNurDatenimport;
  QPushButton* cmdRun;
  QPushButton* cmdExit;
  QLabel* Label_DB2Repair;
  QLabel* Label2;
  QLabel* Label1;
  const std::unique_ptr<ProgressWindow> Progress;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ProposeTarget();
  void Browse();

  FrontendSettings settings_;
  std::optional<std::string> repairedFolder_;  // of the target of the last repair started
  // Outer width minus the source box's width, set once in the constructor and subtracted on each
  // resize.
  int WidthMargin = 0;  // twips
};

}  // namespace tabfix
