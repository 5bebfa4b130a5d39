#include "engine/startup/frm_tabmend.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "common/app_icon.h"

namespace tabfix {
namespace {

// Integer division drops any remainder; the layout values used here are multiples of 15, such as
// 6345 / 15 = 423.
constexpr int Px(int twips) { return twips / 15; }

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kCritical:
      return QMessageBox::Critical;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

FrmTabmend::FrmTabmend() : statusLine_(new QLineEdit(this)) {
  setWindowTitle("VOLQ-SOFT - Datenbankpflege");
  setWindowIcon(AppIcon());
  QFont small = font();
  small.setPixelSize(11);  // the 8-point system font the twip layout was drawn for
  setFont(small);
  setFixedSize(Px(6345), Px(1260));
  statusLine_->setObjectName("StatusLine");
  statusLine_->setGeometry(Px(360), Px(480), Px(5655), Px(285));
  statusLine_->setReadOnly(true);
  statusLine_->setFocusPolicy(Qt::NoFocus);
}

void FrmTabmend::SetStatus(const std::string& text) { statusLine_->setText(QString::fromStdString(text)); }

void FrmTabmend::ProcessEvents() { QApplication::processEvents(); }

// A hidden engine's message is a line for the front end: a box of an engine
// nobody sees would hold it up, again at each restart.
void FrmTabmend::ShowMessage(const std::string& text, MessageIcon icon) {
  if (!isVisible()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox box(ToQt(icon), "tabfixer", QString::fromStdString(text), QMessageBox::Ok, this);
  box.exec();
}

// Qt stacks override cursors: each call with true pushes one, and a single call with false pops
// them all.
void FrmTabmend::SetWaitCursor(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

// A hidden engine is the front end's: the front end reads the line and shows
// it once, however often it starts the engine.
void FrmTabmend::ReportRuntimeError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (isVisible()) ShowMessage(line, MessageIcon::kCritical);
}

}  // namespace tabfix
