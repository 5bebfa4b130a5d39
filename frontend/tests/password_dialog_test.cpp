// The window's password question with the real engine: a wrong password is
// called wrong and asked for again, the right one repairs, Cancel ends with
// nothing written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "common/failure.h"
#include "dbengine/model/database.h"
#include "frontend/frm_call_tabmend.h"
#include "frontend/german_texts.h"

namespace tabfix {
namespace {

namespace fs = std::filesystem;

// Answers every dialog as it opens: the password question with the next
// answer (Cancel once there is none), a message box with OK. Keeps what
// they said.
class DialogAnswers {
 public:
  // Start() returns only after its dialogs are closed, so the answers have to come from inside the
  // event loop; a 10 ms timer looks for open dialogs while they block. The lambda holds `this`,
  // and the connection ends with timer_, which is a member.
  explicit DialogAnswers(std::vector<std::optional<QString>> answers) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(10);
  }
  QStringList questions, messages;

 private:
  void Answer() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // A dialog that was already closed can still be listed as a top-level widget; without this
      // test it would be answered twice and use up an answer.
      if (!top->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(top)) {
        messages << box->text();
        box->accept();
      } else if (auto* dialog = qobject_cast<QInputDialog*>(top)) {
        questions << dialog->labelText();
        // Cancel has two sources: a nullopt in the list, and a list that is used up. With
        // {"falsch", nullopt} the first question gets the text and the second is rejected.
        if (next_ < answers_.size() && answers_[next_]) {
          dialog->setTextValue(*answers_[next_++]);
          dialog->accept();
        } else {
          ++next_;
          dialog->reject();
        }
      }
    }
  }
  std::vector<std::optional<QString>> answers_;
  size_t next_ = 0;
  QTimer timer_;
};

TEST(PasswordDialog, AsksAgainAfterAWrongPasswordUntilTheRightOneOrCancel) {
  // mkdtemp writes the folder's name over the X's, so the template must be a writable array and
  // not a literal.
  char tmpl[] = "/tmp/password_dialog_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path source = root / "geschuetzt.mdb", folder = root / "ziel", target = folder / "neu.mdb";
  fs::copy_file(TABFIX_CORPUS_DIR "/encrypted/jet4_password_mdbreader_V2003_with-password.mdb", source);
  // copy_file can carry over a read-only mode from the corpus, so owner read and write access are
  // set explicitly.
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  const QString question = QString::fromStdString("Kennwort der Datenbank " + source.string() + ":");
  const QString wrong = "Das Kennwort ist falsch.";
  struct Case {
    const char* label;
    std::vector<std::optional<QString>> answers;
    QStringList messages;
    StartResult result;
  };
  const Case cases[] = {
      {"wrong, then right",
       {"falsch", "password"},
       {wrong, "Datenbankpflege beendet: 1 Tabelle, 3 von 3 Datensätzen übernommen"},
       StartResult::kFinished},
      {"wrong, then Cancel",
       {"falsch", std::nullopt},
       {wrong, "Die Reparatur wurde abgebrochen: ohne das richtige Kennwort lässt sich die Quelldatenbank nicht "
               "öffnen. Es wurde nichts geschrieben."},
       StartResult::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a fresh folder the Cancel case would find the target of the case before it, and
    // is_empty would fail.
    fs::remove_all(folder);
    fs::create_directories(folder);
    FrontendSettings settings;
    settings.programFolder = (root / "prog").string();
    settings.engineFolder = fs::path(TABFIXER_PROGRAM).parent_path().string();
    fs::create_directories(settings.programFolder);
    FrmCallTabmend window(settings);
    window.show();
    window.Fill({source.string(), target.string(), false});
    // The answers must exist before Start() is called, because the dialogs open and close within
    // that call.
    DialogAnswers answers(c.answers);
    EXPECT_EQ(window.Start(), c.result);
    // Cancel counts as an answer too: both cases hold two answers, so the question must have been
    // put exactly twice with the same text.
    EXPECT_EQ(answers.questions, QStringList(c.answers.size(), question));
    EXPECT_EQ(answers.messages, c.messages);
    EXPECT_TRUE(window.isVisible());
    if (c.result == StartResult::kFinished) {
      // The target has the source's rows and its password.
      dao::Database repaired = dao::Database::Open(target.string(), true, "password");
      dao::Recordset rows = repaired.OpenRecordset("Table1");
      int count = 0;
      for (; !rows.Eof(); rows.MoveNext()) ++count;
      EXPECT_EQ(count, 3);
      repaired.Close();
      // Opening with "password" alone would also succeed on a target that checks nothing; the
      // refusal of "falsch" shows that the password is in force.
      EXPECT_TRUE(Suppressed([&] { dao::Database::Open(target.string(), true, "falsch"); }).has_value());
    } else {
      EXPECT_TRUE(fs::is_empty(folder)) << "nothing is written";
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tabfix

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The texts are installed before the tests run, so a missing translation ends the program with
  // status 1 and a plain reason on stderr.
  if (!tabfix::InstallGermanTexts(app)) {
    std::fputs("Qt's German translation is missing (qt6-translations-l10n)\n", stderr);
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
