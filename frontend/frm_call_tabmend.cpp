/*
 * Runs the main window, laid out in twips, which is also the interface that StartOperation calls
 * back during a repair. Start copies the three inputs out of the widgets and hands itself over;
 * messages, questions and the closing summary come back through the FrontendUi overrides. Progress
 * calls pass on to the separate window in Progress, whose state lasts from the first EngineStarted
 * until SetWindowVisible(true). eventFilter sees the events of both path fields first, takes a
 * file dropped on the source and has a target proposed. Start records the target's folder so that
 * changeEvent spares the journal there.
 */
#include "frontend/frm_call_tabmend.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>

#include <cstdio>

#include "common/app_icon.h"
#include "common/failure.h"
#include "common/files.h"
#include "common/repair_files.h"
#include "frontend/summary_box.h"

namespace tabfix {
namespace {

constexpr int kTwipsPerPixel = 15;
// Integer division drops a remainder: 3015 twips give 201 pixels, 285 give 19.
constexpr int Px(int twips) { return twips / kTwipsPerPixel; }
const QString kTitle = "Tabdesk";

// The layout counts in the outer width of a window with the borders it was
// designed with, whatever frame the window manager draws (none under Xvfb).
constexpr int kDesignedBorderTwips = 230;
constexpr int OuterWidthTwips(int clientTwips) { return clientTwips + kDesignedBorderTwips; }

// The parent owns the widget from here on, so the raw pointers in the class are never deleted by
// hand. The widget comes back in its own type, ready to be stored in its field.
template <typename W>
W* Place(QWidget* parent, W* widget, const char* name, int left, int top, int width, int height) {
  widget->setParent(parent);
  widget->setObjectName(name);
  widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
  return widget;
}

// The first local file of a file list, or empty.
QString FirstLocalFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

// The progress window gets no parent, so hiding this window does not hide it too.
FrmCallTabmend::FrmCallTabmend(FrontendSettings settings)
    : Progress(std::make_unique<ProgressWindow>()), settings_(std::move(settings)) {
  DB2Repair = Place(this, new QLineEdit, "DB2Repair", 2160, 360, 3015, 285);
  cmdSearchFile = Place(this, new QPushButton("..."), "cmdSearchFile", 5280, 345, 375, 315);
  DestFile = Place(this, new QLineEdit, "DestFile", 2160, 720, 3015, 285);
  blnNurDatenimport = Place(this, new QCheckBox("Check1"), "blnNurDatenimport", 2160, 1320, 255, 255);
  cmdRun = Place(this, new QPushButton("Start"), "cmdRun", 2640, 2280, 1215, 495);
  cmdExit = Place(this, new QPushButton("Ende"), "cmdExit", 3960, 2280, 1215, 495);
  Label_DB2Repair = Place(this, new QLabel("Datenbank reparieren"), "Label_DB2Repair", 120, 360, 1815, 255);
  Label2 = Place(this, new QLabel("Zieldatenbank"), "Label2", 120, 720, 1815, 255);
  Label1 = Place(this, new QLabel("nur Datenimport"), "Label1", 120, 1320, 1935, 255);
  setTabOrder(DB2Repair, cmdSearchFile);
  setTabOrder(cmdSearchFile, DestFile);
  setTabOrder(DestFile, blnNurDatenimport);
  setTabOrder(blnNurDatenimport, cmdRun);
  setTabOrder(cmdRun, cmdExit);
  for (QPushButton* b : {cmdSearchFile, cmdRun, cmdExit}) b->setAutoDefault(false);

  setWindowTitle(QString("VOLQ-Datenbankpflege %1.%2.%3").arg(TABDESK_VERSION_MAJOR).arg(TABDESK_VERSION_MINOR).arg(TABDESK_VERSION_REVISION));
  setWindowIcon(AppIcon());
  QFont small = font();
  small.setPixelSize(11);  // the 8-point system font the twip layout was drawn for
  setFont(small);
  resize(Px(5850), Px(3150));
  // The margin of the window as designed: its outer width minus the source box's.
  WidthMargin = OuterWidthTwips(5850) - 3015;

  DB2Repair->setAcceptDrops(true);
  // The filter lets this class handle focus and drops of the plain line edits without subclassing
  // them.
  DB2Repair->installEventFilter(this);
  DestFile->setAcceptDrops(false);
  DestFile->installEventFilter(this);
  DB2Repair->setFocus();
  connect(cmdSearchFile, &QPushButton::clicked, this, [this] { Browse(); });
  connect(cmdRun, &QPushButton::clicked, this, [this] { Start(); });
  connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
}

void FrmCallTabmend::Fill(const StartInputs& inputs) {
  DB2Repair->setText(QString::fromStdString(inputs.sourcePath));
  DestFile->setText(QString::fromStdString(inputs.targetPath));
  blnNurDatenimport->setChecked(inputs.dataImportOnly);
}

// A refused start leaves repairedFolder_ as it was, so the folder of an earlier repair stays
// remembered. Any other result, a failed or stopped repair included, replaces it.
StartResult FrmCallTabmend::Start() {
  StartInputs inputs{DB2Repair->text().toStdString(), DestFile->text().toStdString(), blnNurDatenimport->isChecked()};
  const StartResult result = StartOperation(inputs, *this, settings_);
  if (result != StartResult::kRefused) repairedFolder_ = DirectoryOf(inputs.targetPath);
  return result;
}

void FrmCallTabmend::Message(const std::string& text) {
  // A hidden window is not used as parent; the box then stands on its own.
  QMessageBox box(QMessageBox::NoIcon, kTitle, QString::fromStdString(text), QMessageBox::Ok, isVisible() ? this : nullptr);
  box.exec();
}

bool FrmCallTabmend::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, kTitle, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, this);
  // Enter answers No, so agreeing takes a deliberate choice.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> FrmCallTabmend::AskPassword(const std::string& sourcePath) {
  bool ok = false;
  QString password = QInputDialog::getText(this, kTitle, QString::fromStdString("Kennwort der Datenbank " + sourcePath + ":"),
                                           QLineEdit::Password, QString(), &ok);
  // Cancel gives nullopt, while OK on an empty field gives an empty string; callers can tell the
  // two apart.
  if (!ok) return std::nullopt;
  return password.toStdString();
}

// Showing this window ends the progress display first, so the two are not up together and the next
// repair begins with a fresh tracker. Hiding it leaves the progress window alone, which appears
// with EngineStarted.
void FrmCallTabmend::SetWindowVisible(bool visible) {
  if (visible) Progress->End();
  setVisible(visible);
}

void FrmCallTabmend::ProcessEvents() { QApplication::processEvents(); }

void FrmCallTabmend::EngineStarted(const StartInputs& inputs) {
  // An engine restarted within the same repair finds Progress still running. Begin is skipped
  // then, which keeps the start time and the tracker with its restart count.
  if (!Progress->Running()) Progress->Begin(inputs);
  Progress->EngineStarted();
}

bool FrmCallTabmend::StopRequested() {
  // The click on the cancel button and the answer to its question arrive as events, so they must
  // be delivered before the state is read.
  QApplication::processEvents();
  return Progress->StopConfirmed();
}

void FrmCallTabmend::RepairEnded(const RepairSummary& summary) { ShowSummary(this, summary); }

// Each time the window becomes active, an error journal left in the program folder is deleted and
// the icon is looked for again. Losing activation also raises ActivationChange, hence the test of
// isActiveWindow.
void FrmCallTabmend::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  std::string folder = settings_.programFolder;
  const std::string errorJournal = folder + "/" + files::kErrorJournal;
  // In the folder of a target repaired, it lists what that repair lost.
  const bool repairsJournal = repairedFolder_ && SameFile(errorJournal, *repairedFolder_ + files::kErrorJournal);
  // When the program folder is also the folder of the last target, the journal belongs to that
  // repair and has to survive.
  if (FileExists(errorJournal) && !repairsJournal) std::remove(errorJournal.c_str());
  if (FileExists(folder + "/4DAV.ICO")) {
    QIcon icon(QString::fromStdString(folder + "/4DAV.ICO"));
    if (!icon.isNull()) setWindowIcon(icon);
  }
}

void FrmCallTabmend::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At the designed width of 390 pixels this gives 5850 + 230 = 6080 twips. WidthMargin is 6080 -
  // 3015 = 3065, so the fields get 3015 twips again, and the button goes to 6080 - 800 = 5280,
  // both as placed in the constructor. Extra width goes to the two fields.
  int outer = OuterWidthTwips(width() * kTwipsPerPixel);
  // At or below the margin the fields would get a zero or negative width, so they keep their last
  // size.
  if (outer <= WidthMargin) return;
  DB2Repair->resize(Px(outer - WidthMargin), DB2Repair->height());
  DestFile->resize(DB2Repair->width(), DestFile->height());
  cmdSearchFile->move(Px(outer - 800), cmdSearchFile->y());
}

// Returning true keeps an event from the line edit. The focus cases break instead and reach the
// base class, because the field still needs them for its cursor and selection.
bool FrmCallTabmend::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DB2Repair) {
    switch (event->type()) {
      case QEvent::FocusOut:
        ProposeTarget();
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!FirstLocalFile(drag->mimeData()).isEmpty() && (drag->possibleActions() & Qt::CopyAction)) {
          // The action is set to copy so that the drag source does not take the drop for a move
          // and remove its file.
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QString file = FirstLocalFile(drop->mimeData());
        if (!file.isEmpty()) {
          // The dropped path replaces the whole text, where the line edit's own handling would
          // insert at the cursor.
          DB2Repair->setText(file);
          drop->setDropAction(Qt::CopyAction);
          drop->accept();
        }
        // A drop without a local file is swallowed too, so no foreign text lands in the field.
        return true;
      }
      default:
        break;
    }
  } else if (watched == DestFile) {
    switch (event->type()) {
      case QEvent::FocusIn:
        ProposeTarget();
        break;
      // The target is typed or proposed, never dropped.
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        event->ignore();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A target already entered is never overwritten. The call on entering the target field covers a
// source set by Browse or a drop, where the source field need not lose the focus afterwards.
void FrmCallTabmend::ProposeTarget() {
  if (DB2Repair->text().isEmpty() || !DestFile->text().isEmpty()) return;
  // An overlong path proposes nothing.
  Suppressed([this] { DestFile->setText(QString::fromStdString(DirectoryOf(DB2Repair->text().toStdString()))); });
}

void FrmCallTabmend::Browse() {
  QString file = QFileDialog::getOpenFileName(this, QString(), QString(), "*.mdb *.accdb");
  // A cancelled dialog returns an empty name, and the source entered before stays.
  if (!file.isEmpty()) DB2Repair->setText(file);
}

}  // namespace tabfix
