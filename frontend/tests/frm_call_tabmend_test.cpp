/*
 * Drives the real window with synthetic events and compares what its widgets then hold: layout,
 * focus, drops, resizing, a whole repair and the German texts. The tests share the one
 * QApplication that main builds before they run. Those that need files make a folder under /tmp
 * and hand it to the window as program and engine folder. Modal dialogs block the test that opens
 * them, so a timer set beforehand reads and closes them.
 */
#include "frontend/frm_call_tabmend.h"
#include "frontend/german_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "common/repair_files.h"
#include "frontend/frontend_options.h"

namespace tabfix {
namespace {

// One folder serves as both program and engine folder. The default does not exist, so a window
// built with it meets neither an engine nor journals.
FrontendSettings Settings(const std::string& folder = "/nonexistent") {
  FrontendSettings settings;
  settings.programFolder = folder;
  settings.engineFolder = folder;
  return settings;
}

TEST(FrmCallTabmend, CaptionControlsAndTabOrder) {
  FrmCallTabmend w(Settings());
  EXPECT_EQ(w.windowTitle(), "VOLQ-Datenbankpflege 2.0.9");
  // At 96 dpi a pixel is 15 twips: 5850 / 15 = 390 and 3150 / 15 = 210.
  EXPECT_EQ(w.size(), QSize(390, 210));  // 5850 x 3150 twips
  struct Expect {
    QWidget* widget;
    QRect rect;
    QString text;
  };
  // Rectangles are x, y, width and height within the window. The check box carries the text
  // "Check1", though its 17 pixels leave no room to show it.
  const Expect controls[] = {
      {w.DB2Repair, {144, 24, 201, 19}, ""},
      {w.DestFile, {144, 48, 201, 19}, ""},
      {w.blnNurDatenimport, {144, 88, 17, 17}, "Check1"},
      {w.cmdRun, {176, 152, 81, 33}, "Start"},
      {w.cmdExit, {264, 152, 81, 33}, "Ende"},
      {w.Label_DB2Repair, {8, 24, 121, 17}, "Datenbank reparieren"},
      {w.Label2, {8, 48, 121, 17}, "Zieldatenbank"},
      {w.Label1, {8, 88, 129, 17}, "nur Datenimport"},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.rect) << c.widget->objectName().toStdString();
    // Line edits, buttons, check boxes and labels have no common base class with a text() method,
    // but each declares a "text" property, so one lookup by name serves them all.
    EXPECT_EQ(c.widget->property("text").toString(), c.text) << c.widget->objectName().toStdString();
  }
  EXPECT_EQ(w.cmdSearchFile->text(), "...");
  EXPECT_EQ(w.cmdSearchFile->size(), QSize(25, 21));
  EXPECT_FALSE(w.blnNurDatenimport->isChecked());

  // The focus chain is a ring through the window's widgets, labels included. The walk ends when it
  // is back at its start and keeps those that Tab can reach; the limit of 20 bounds the list if it
  // does not come back.
  std::vector<QWidget*> order{w.DB2Repair};
  for (QWidget* next = w.DB2Repair->nextInFocusChain(); next != w.DB2Repair && order.size() < 20;
       next = next->nextInFocusChain())
    if (next->focusPolicy() & Qt::TabFocus) order.push_back(next);
  EXPECT_EQ(order, (std::vector<QWidget*>{w.DB2Repair, w.cmdSearchFile, w.DestFile, w.blnNurDatenimport, w.cmdRun,
                                          w.cmdExit}));
}

TEST(FrmCallTabmend, ProposesTheSourceFolderAsTarget) {
  FrmCallTabmend w(Settings());
  w.show();
  w.activateWindow();
  // Focus changes reach the text boxes only while their window is the active one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  struct Case {
    QString source, target, expected;
  };
  // A path gives its folder up to the slash, a bare file name has no folder to give, a target
  // already filled in is kept, and an empty source proposes nothing.
  const Case cases[] = {
      {"/Daten/Kunden.mdb", "", "/Daten/"},
      {"Kunden.mdb", "", ""},
      {"/Daten/Kunden.mdb", "/anders/neu.mdb", "/anders/neu.mdb"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    w.DB2Repair->setText(c.source);
    w.DestFile->setText(c.target);
    // The case before left the focus in the target. Unless it goes back to the source first, the
    // later setFocus changes nothing and no focus loss is raised.
    w.DB2Repair->setFocus();
    QApplication::processEvents();
    w.DestFile->setFocus();  // source loses, target gets the focus
    QApplication::processEvents();
    EXPECT_EQ(w.DestFile->text(), c.expected) << c.source.toStdString();
  }
}

TEST(FrmCallTabmend, DropTakesTheFirstFileOnly) {
  FrmCallTabmend w(Settings());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/d/eins.mdb"), QUrl::fromLocalFile("/d/zwei.mdb"), QUrl::fromLocalFile("/d/drei.mdb")});
  QPointF at(10, 5);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.DB2Repair, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // Copy and move were both offered. The answer must be copy, since after a move the program the
  // file was dragged from may delete it.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.DB2Repair, &drop);
  EXPECT_EQ(w.DB2Repair->text(), "/d/eins.mdb");
  EXPECT_TRUE(w.DestFile->text().isEmpty()) << "the drop itself proposes nothing";

  QMimeData text;
  text.setText("markierter Text");
  QDragEnterEvent textEnter(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.DB2Repair, &textEnter);
  EXPECT_FALSE(textEnter.isAccepted());
  QDropEvent textDrop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // A real drag would send no drop after a refused enter. Sending one anyway tests the drop
  // handler's own check.
  QApplication::sendEvent(w.DB2Repair, &textDrop);
  EXPECT_EQ(w.DB2Repair->text(), "/d/eins.mdb");

  // The target takes no drop, neither of files nor of text.
  EXPECT_FALSE(w.DestFile->acceptDrops());
  // A line edit by itself accepts dropped text. The box is filled first, so that both an insertion
  // and a replacement would show.
  w.DestFile->setText("/z/neu.mdb");
  for (QMimeData* data : {&files, &text}) {
    QDragEnterEvent destEnter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.DestFile, &destEnter);
    EXPECT_FALSE(destEnter.isAccepted());
    QDropEvent destDrop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.DestFile, &destDrop);
    EXPECT_EQ(w.DestFile->text(), "/z/neu.mdb");
  }
}

TEST(FrmCallTabmend, ArgumentStringFillsTheInputs) {
  FrmCallTabmend w(Settings());
  w.Fill(InputsFromArgumentString("/d/alt.mdb?/d/neu.mdb? TRUE"));
  EXPECT_EQ(w.DB2Repair->text(), "/d/alt.mdb");
  EXPECT_EQ(w.DestFile->text(), "/d/neu.mdb");
  EXPECT_TRUE(w.blnNurDatenimport->isChecked());
  // The flag counts in capitals only. The box is still ticked from the first Fill, so this also
  // shows that Fill clears it.
  w.Fill(InputsFromArgumentString("/d/alt.mdb?/d/neu.mdb? true"));
  EXPECT_FALSE(w.blnNurDatenimport->isChecked());
}

TEST(FrmCallTabmend, TextBoxesFollowTheWindowWidth) {
  FrmCallTabmend w(Settings());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // As designed the button keeps its place and the box its width.
  EXPECT_EQ(w.DB2Repair->geometry(), QRect(144, 24, 201, 19));
  EXPECT_EQ(w.cmdSearchFile->x(), 352);
  // The 150 extra pixels go to the boxes' width, 201 + 150 = 351, and to the button's place, 352 +
  // 150 = 502. The gap between box and button stays 7 pixels: 352 - 345 before, 502 - 495 after.
  w.resize(w.width() + 150, w.height());
  QApplication::processEvents();
  EXPECT_EQ(w.DB2Repair->width(), 351);
  EXPECT_EQ(w.DestFile->width(), 351);
  EXPECT_EQ(w.cmdSearchFile->x(), 502);

  // The window is 390 - 201 = 189 pixels wider than its boxes, so 180 would leave them -9. The
  // last usable layout stays.
  w.resize(180, w.height());  // narrower than the margin: nothing moves
  QApplication::processEvents();
  EXPECT_EQ(w.DB2Repair->width(), 351);
  EXPECT_EQ(w.cmdSearchFile->x(), 502);
}

TEST(FrmCallTabmend, ActivationDeletesTheProgramFoldersErrorJournal) {
  char tmpl[] = "/tmp/frm_testXXXXXX";
  std::string folder = mkdtemp(tmpl);
  // The journal must be there before the window becomes active, because the activation is what
  // deletes it.
  std::ofstream(folder + "/ERROR.TXT") << "Tabelle: A - x\r\n";
  FrmCallTabmend w(Settings(folder));
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  EXPECT_FALSE(std::filesystem::exists(folder + "/ERROR.TXT"));
  std::filesystem::remove_all(folder);
}

// Runs a whole repair with a shell script in the engine's place. The script's report starts with
// the end message, followed by the kReportIncomplete line; the message must reach the user
// unchanged and the result must be kIncomplete.
TEST(FrmCallTabmend, StartEndsWithTheReportsFirstLine) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/frm_testXXXXXX";
  const fs::path folder = mkdtemp(tmpl);
  const std::string end = "Datenbankpflege beendet: 1 Tabelle, 2 von 3 Datensätzen übernommen; 1 Datensatz nicht "
                          "übernommen, siehe ERROR.TXT";
  {
    // The head of a Jet 4 file, as the start checks it; the stand-in engine reads nothing.
    std::string page(4096, '\0');
    // The length is given because the text contains a NUL: 15 characters and the NUL make 16.
    // Sixteen bytes replace sixteen, so the page keeps its 4096.
    page.replace(4, 16, std::string("Standard Jet DB\0", 16));
    page[0x14] = 1;
    std::ofstream(folder / "alt.mdb", std::ios::binary) << page;
  }
  const fs::path engine = folder / files::kEngineProgram;
  // The script writes the report and the error journal first and the done marker last, as the
  // marker ends the repair. The temporary stream closes with this statement; a file still open for
  // writing could not be executed.
  std::ofstream(engine) << "#!/bin/sh\nprintf '%s\\n' '" << end << "' '" << files::kReportIncomplete << "' > \""
                        << (folder / files::kReport).string() << "\"\necho 'Tabelle: A - x' > \""
                        << (folder / files::kErrorJournal).string() << "\"\ntouch \""
                        << (folder / files::kDoneMarker).string() << "\"\n";
  fs::permissions(engine, fs::perms::owner_all);
  FrontendSettings settings = Settings(folder.string());
  settings.waitMs = 5000;
  FrmCallTabmend w(settings);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.Fill({(folder / "alt.mdb").string(), (folder / "neu.mdb").string(), false});
  // Confirms every message box as it opens, keeping its text.
  QStringList shown;
  // Start does not return while a message box is open, but the box's own event loop still serves
  // timers. Without this one the test would hang.
  QTimer confirm;
  QObject::connect(&confirm, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
        shown << box->text();
        // Accepting hides the box, so later ticks pass it over and its text is noted once.
        box->accept();
      }
  });
  confirm.start(10);
  EXPECT_EQ(w.Start(), StartResult::kIncomplete);
  // A single entry also proves that no other message box came up during the repair.
  EXPECT_EQ(shown, QStringList{QString::fromStdString(end)});
  EXPECT_TRUE(w.isVisible());
  // The target lies in the program folder: its ERROR.TXT names the lost row.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Leaves time for whatever the activation sets off. In the test above it deletes the program
  // folder's journal; after this repair the journal must survive it.
  QTest::qWait(50);
  EXPECT_TRUE(fs::exists(folder / files::kErrorJournal));
  fs::remove_all(folder);
}

// The buttons and dialogs Qt draws itself speak German.
TEST(FrmCallTabmend, QtsOwnTextsAreGerman) {
  QMessageBox box(QMessageBox::Question, "Tabdesk", "?", QMessageBox::Yes | QMessageBox::No);
  // Qt marks a button's shortcut letter with an ampersand, which is no part of the word compared.
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Ja");
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Nein");
  QMessageBox cancel(QMessageBox::NoIcon, "Tabdesk", "?", QMessageBox::Cancel);
  EXPECT_EQ(cancel.button(QMessageBox::Cancel)->text().remove('&'), "Abbrechen");
}

// What a dialog showed: its buttons' and labels' texts, and the entries of
// its lists (a file dialog's file types).
struct Shown {
  QStringList buttons, labels, choices;
};

// Once the next modal dialog is up: notes what it shows, saves its picture
// to TABDESK_SCREENSHOTS when that names a folder, and cancels it.
void CancelNextDialog(Shown& shown, const QString& picture) {
  // Must be called before the dialog is opened, since opening it blocks the caller. `shown` is
  // held by reference and has to live until the timer has fired; the picture's name is copied.
  QTimer::singleShot(300, [&shown, picture] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // A dialog may hold buttons and labels it keeps hidden, so only what the user can see is
    // noted. The lists' entries are taken without that check.
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
      if (button->isVisible()) shown.buttons << button->text().remove('&');
    for (const QLabel* label : dialog->findChildren<QLabel*>())
      if (label->isVisible()) shown.labels << label->text().remove('&');
    for (const QComboBox* list : dialog->findChildren<QComboBox*>())
      for (int k = 0; k < list->count(); ++k) shown.choices << list->itemText(k);
    // The picture has to be taken before reject closes the dialog.
    if (const char* folder = std::getenv("TABDESK_SCREENSHOTS"); folder != nullptr && *folder != '\0')
      dialog->grab().save(QString(folder) + "/" + picture);
    dialog->reject();
  });
}

// The overwrite question, the password question and the file dialog speak
// German; the file dialog offers .mdb and .accdb files.
TEST(FrmCallTabmend, TheDialogsBeforeARepairSpeakGerman) {
  FrmCallTabmend w(Settings());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Shown overwrite, password, files;
  CancelNextDialog(overwrite, "ueberschreiben.png");
  // Cancelling the question counts as No, so nothing is overwritten by closing it.
  EXPECT_FALSE(w.AskYesNo("Die Zieldatei existiert bereits. Wollen Sie diese Überschreiben?"));
  EXPECT_TRUE(overwrite.buttons.contains("Ja") && overwrite.buttons.contains("Nein")) << overwrite.buttons.join('|').toStdString();
  CancelNextDialog(password, "kennwort.png");
  // A cancelled password question gives no value at all, which differs from an empty password.
  EXPECT_EQ(w.AskPassword("/home/anna/kunden.accdb"), std::nullopt);
  EXPECT_TRUE(password.buttons.contains("OK") && password.buttons.contains("Abbrechen")) << password.buttons.join('|').toStdString();
  EXPECT_TRUE(password.labels.contains("Kennwort der Datenbank /home/anna/kunden.accdb:"));
  CancelNextDialog(files, "dateiauswahl.png");
  QTest::mouseClick(w.cmdSearchFile, Qt::LeftButton);
  EXPECT_TRUE(files.buttons.contains("Öffnen") && files.buttons.contains("Abbrechen")) << files.buttons.join('|').toStdString();
  EXPECT_TRUE(files.labels.contains("Dateiname:")) << files.labels.join('|').toStdString();
  EXPECT_TRUE(files.choices.contains("*.mdb *.accdb")) << files.choices.join('|').toStdString();
  // Cancelling the file dialog leaves the source box as it was.
  EXPECT_EQ(w.DB2Repair->text(), "");
}

}  // namespace
}  // namespace tabfix

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Checked once before the tests, so that a missing translation is named as the cause instead of
  // showing as failed text comparisons.
  if (!tabfix::InstallGermanTexts(app)) {
    std::fputs("Qt's German translation is missing (qt6-translations-l10n)\n", stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
