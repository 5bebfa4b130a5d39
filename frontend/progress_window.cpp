/*
 * Shows the state of a running repair and lets the user ask for its end. Begin creates the
 * tracker, whose presence means that a repair is running; EngineStarted and EngineLine feed it and
 * Refresh redraws from it. Cancel and the window's close button both lead to AskToStop, which
 * merely records a confirmed answer. The caller picks that up by polling StopConfirmed, and End
 * clears everything for the next repair.
 */
#include "frontend/progress_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/app_icon.h"

namespace tabfix {
namespace {

const QString kTitle = "Tabdesk";
constexpr char kStepLabel[] = "Schritt";
constexpr char kQuestion[] =
    "Die Reparatur abbrechen?\n\nDas Reparaturprogramm wird beendet. Die Zieldatenbank und die Protokolle der "
    "Reparatur bleiben im Zielordner; ein neuer Start mit derselben Quelle und demselben Ziel setzt die Reparatur fort.";
constexpr char kNote[] =
    "„Abbrechen“ hält die Reparatur an. Ein neuer Start mit derselben Quelle und demselben Ziel setzt sie dort fort.";
constexpr char kStopping[] = "Abbruch: das Reparaturprogramm wird beendet";
constexpr int kRowBarSteps = 1000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ProgressWindow::ProgressWindow() {
  setWindowTitle("Tabdesk – Reparatur");
  setWindowIcon(AppIcon());
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // An empty progress supplies the rows, so the form has its labels before any repair. Refresh
  // later fills them by position, which relies on ProgressFields keeping its order.
  for (const auto& [label, value] : ProgressFields(RepairProgress{}, {})) {
    auto* name = new QLabel(Text(label));
    auto* shown = new QLabel(Text(value));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(name, shown);
    fields_.emplace_back(name, shown);
  }
  layout->addLayout(form);
  RowBar = new QProgressBar;
  RowBar->setRange(0, kRowBarSteps);
  layout->addWidget(RowBar);
  Note = new QLabel(kNote);
  Note->setWordWrap(true);
  layout->addWidget(Note);
  cmdCancel = new QPushButton("Abbrechen");
  cmdCancel->setObjectName("cmdCancel");
  cmdCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  setMinimumWidth(460);
  connect(cmdCancel, &QPushButton::clicked, this, [this] { AskToStop(); });
}

void ProgressWindow::Begin(const StartInputs& inputs) {
  // A new tracker discards the figures of an earlier repair, and the button, disabled by a
  // confirmed stop, works again.
  progress_.emplace(inputs);
  started_ = std::chrono::steady_clock::now();
  stopConfirmed_ = false;
  cmdCancel->setEnabled(true);
  Refresh();
}

void ProgressWindow::EngineStarted() {
  if (!progress_) return;
  progress_->EngineStarted();
  Refresh();
  if (!isVisible()) show();
}

void ProgressWindow::EngineLine(const std::string& line) {
  if (!progress_) return;
  progress_->Take(line);
  Refresh();
}

bool ProgressWindow::StopConfirmed() {
  Refresh();
  return stopConfirmed_;
}

void ProgressWindow::End() {
  // done sends finished, whose handler clears question_. An open question would otherwise outlast
  // its repair and be answered during the next one.
  if (question_ != nullptr) question_->done(QMessageBox::No);
  progress_.reset();
  stopConfirmed_ = false;
  hide();
}

QString ProgressWindow::Field(const QString& label) const {
  for (const auto& [name, shown] : fields_)
    if (name->text() == label) return shown->text();
  return {};
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // During a repair the close button asks like Cancel does, and the window stays open.
  if (!Running()) return QWidget::closeEvent(event);
  event->ignore();
  AskToStop();
}

void ProgressWindow::Refresh() {
  if (!progress_) return;
  const RepairProgress& now = progress_->Now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  const auto lines = ProgressFields(now, elapsed);
  // The smaller of the two counts is the limit, so a differing number of lines cannot run past the
  // labels.
  for (size_t k = 0; k < lines.size() && k < fields_.size(); ++k) {
    fields_[k].first->setText(Text(lines[k].first));
    // After a confirmed stop the step row keeps the stopping text, whatever the engine still
    // reports.
    fields_[k].second->setText(stopConfirmed_ && lines[k].first == kStepLabel ? kStopping : Text(lines[k].second));
  }
  const std::optional<double> share = RowShare(now);
  RowBar->setEnabled(share.has_value());
  // A share of 0.25 sets the bar to 250 of 1000; without a share it stands disabled at 0.
  RowBar->setValue(static_cast<int>(share.value_or(0) * kRowBarSteps));
}

// The question does not hold up the watch of the engine: it is answered
// while the engine goes on.
void ProgressWindow::AskToStop() {
  // One question at a time: further clicks do nothing while it is open or once the stop is
  // confirmed.
  if (question_ != nullptr || stopConfirmed_) return;
  question_ = new QMessageBox(QMessageBox::Question, kTitle, kQuestion, QMessageBox::Yes | QMessageBox::No, this);
  question_->setDefaultButton(QMessageBox::No);
  question_->setAttribute(Qt::WA_DeleteOnClose);
  connect(question_, &QMessageBox::finished, this, [this](int answer) {
    // The box deletes itself on closing, so the pointer must be dropped here before it dangles.
    question_ = nullptr;
    // A Yes counts only while a repair is running.
    if (answer != QMessageBox::Yes || !Running()) return;
    stopConfirmed_ = true;
    cmdCancel->setEnabled(false);
    Refresh();
  });
  question_->open();
}

}  // namespace tabfix
