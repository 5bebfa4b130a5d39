#include "frontend/progress_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/progress_record.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"
#include "dbengine/model/database.h"
#include "dbengine/model/row_text.h"
#include "dbengine/writer/database_writer.h"
#include "frontend/frm_call_tabmend.h"
#include "frontend/stopped_repair.h"
#include "frontend/summary_box.h"

namespace tabfix {
namespace {

namespace fs = std::filesystem;

// Takes the URLs the desktop is asked to open instead of opening them.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
  Q_INVOKABLE void Open(const QUrl& url) { urls << url; }
  QList<QUrl> urls;
};

fs::path TempFolder() {
  char tmpl[] = "/tmp/progress_window_testXXXXXX";
  return mkdtemp(tmpl);
}

// The visible message box for which `pick` holds, or null.
QMessageBox* VisibleBox(const std::function<bool(QMessageBox*)>& pick = [](QMessageBox*) { return true; }) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible() && pick(box)) return box;
  return nullptr;
}

bool AsksToStop(QMessageBox* box) { return box->text().startsWith("Die Reparatur abbrechen?"); }

// Where the grabs of the windows go for the README, when asked for.
void Keep(QWidget* window, const char* name) {
  if (const char* folder = std::getenv("TABDESK_SCREENSHOTS"); folder != nullptr && *folder != '\0')
    window->grab().save(QString(folder) + "/" + name);
}

TEST(ProgressWindow, ShowsTheEnginesLinesWithTheRecordAndAsksBeforeItStops) {
  const fs::path folder = TempFolder();
  ProgressWindow window;
  window.Begin({"/q/alt.mdb", (folder / "neu.mdb").string(), false});
  window.EngineStarted();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::ofstream(folder / files::kProgressRecord) << EncodeProgressRecord({kRowCopyStep, "Kunden", 2, 5, 4000});
  window.EngineLine("verarbeite Tabelle Kunden...");
  window.EngineLine(RowCountLine("Kunden", 1000));
  window.EngineStarted();
  struct Field {
    QString label, value;
  };
  const Field fields[] = {{"Quelle", "/q/alt.mdb"}, {"Schritt", "verarbeite Tabelle"}, {"Tabelle", "Kunden"},
                          {"Tabellen fertig", "2 von 5"}, {"Datensätze", "1.000 von etwa 4.000"}, {"Neustarts", "1"}};
  for (const Field& f : fields) EXPECT_EQ(window.Field(f.label), f.value) << f.label.toStdString();
  EXPECT_EQ(window.RowBar->value(), window.RowBar->maximum() / 4);
  EXPECT_TRUE(window.Note->text().contains("derselben Quelle und demselben Ziel"));

  // "Abbrechen" and closing the window ask; only "Ja" stops, and the engine
  // goes on while the question is open.
  struct Ask {
    std::function<void()> how;
    QMessageBox::StandardButton answer;
  };
  const Ask asks[] = {{[&] { window.cmdCancel->click(); }, QMessageBox::No},
                      {[&] { window.close(); }, QMessageBox::No},
                      {[&] { window.cmdCancel->click(); }, QMessageBox::Yes}};
  for (const Ask& ask : asks) {
    ask.how();
    QApplication::processEvents();
    QMessageBox* question = VisibleBox(AsksToStop);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.StopConfirmed());
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
    EXPECT_EQ(question->button(QMessageBox::Yes)->text().remove('&'), "Ja");
    question->button(ask.answer)->click();
    QApplication::processEvents();
    EXPECT_EQ(window.StopConfirmed(), ask.answer == QMessageBox::Yes);
  }
  EXPECT_FALSE(window.cmdCancel->isEnabled());
  EXPECT_TRUE(window.Field("Schritt").startsWith("Abbruch"));
  window.End();
  EXPECT_FALSE(window.isVisible());
  fs::remove_all(folder);
}

// The summary's buttons ask the desktop for the folder and the report and
// leave it open; a report that is not there cannot be opened.
TEST(SummaryBox, OpensTheFolderAndTheReport) {
  const fs::path folder = TempFolder();
  const std::string end = "Datenbankpflege beendet: 1 Tabelle, 2 von 3 Datensätzen übernommen; 1 Datensatz nicht "
                          "übernommen, siehe ERROR.TXT";
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "with a report" : "without");
    fs::remove(folder / files::kReport);
    if (report) std::ofstream(folder / files::kReport) << end << "\n";
    const RepairSummary summary = SummaryOf(end, (folder / "neu.mdb").string());
    UrlRecorder recorder;
    bool checked = false;
    QTimer::singleShot(0, [&] {
      QMessageBox* box = VisibleBox();
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text().toStdString(), end);
      EXPECT_TRUE(box->informativeText().contains("Nicht übernommen: 1 Datensatz"));
      auto* openFolder = box->findChild<QPushButton*>("cmdOpenFolder");
      auto* openReport = box->findChild<QPushButton*>("cmdOpenReport");
      ASSERT_TRUE(openFolder != nullptr && openReport != nullptr);
      EXPECT_EQ(openReport->isEnabled(), report);
      openFolder->click();
      openReport->click();
      EXPECT_TRUE(box->isVisible());
      checked = true;
      box->button(QMessageBox::Ok)->click();
    });
    ShowSummary(nullptr, summary);
    EXPECT_TRUE(checked);
    QList<QUrl> expected{QUrl::fromLocalFile(QString::fromStdString(folder.string() + "/"))};
    if (report) expected << QUrl::fromLocalFile(QString::fromStdString((folder / files::kReport).string()));
    EXPECT_EQ(recorder.urls, expected);
  }
  fs::remove_all(folder);
}

// A source of one table of `rows` rows with a text key and a memo.
void WriteSource(const std::string& path, int64_t rows) {
  using jet::DaoType;
  using jet::Value;
  auto writer = jet::DatabaseWriter::Create(path, jet::kGeneralLocale);
  jet::TableSpec spec;
  spec.name = "Buchungen";
  spec.fields = {{.name = "Schluessel", .type = DaoType::kText, .size = 20},
                 {.name = "Kunde", .type = DaoType::kText, .size = 80},
                 {.name = "Menge", .type = DaoType::kLong},
                 {.name = "Notiz", .type = DaoType::kMemo, .allow_zero_length = true}};
  spec.indexes = {{.name = "PrimaryKey", .fields = {{"Schluessel", true}}, .primary = true, .unique = true, .required = true}};
  writer->CreateTable(spec);
  for (int64_t row = 0; row < rows; ++row) {
    writer->AddRow("Buchungen", {Value(DaoType::kText, "B" + std::to_string(1000000000 + row)),
                                 Value(DaoType::kText, "Kunde " + std::to_string(row % 997) + " Müller & Söhne"),
                                 Value(DaoType::kLong, static_cast<int32_t>(row % 1000)),
                                 Value(DaoType::kMemo, std::string(100 + row % 100, 'a' + row % 26))});
    if ((row + 1) % 100000 == 0) writer->Commit();
  }
  writer->Commit();
}

// A hash of every row of the table, sorted: a million rows' texts would not
// fit beside each other.
std::vector<size_t> RowsOf(const std::string& path, const std::string& table) {
  dao::Database db = dao::Database::Open(path, true, "");
  std::vector<size_t> rows;
  for (dao::Recordset rs = db.OpenRecordset(table); !rs.Eof(); rs.MoveNext()) {
    std::vector<jet::Value> values;
    for (const dao::Field& field : rs.Fields()) values.push_back(field.Value());
    rows.push_back(std::hash<std::string>()(dao::RowText(values, {})));
  }
  db.Close();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// What the user saw of one start in the window.
struct Seen {
  std::vector<int64_t> counts;  // the row counts of "Buchungen", as they changed
  bool asked = false;           // "Abbrechen" asked and answered Ja
  QStringList messages;
  QStringList summaries;        // text and informative text
};

// Runs one start of the window, watching it as a user would: with
// `stopAfter` counts seen it presses "Abbrechen" and answers Ja; every
// other message is confirmed, the summary's buttons pressed first.
StartResult WatchStart(FrmCallTabmend& window, Seen& seen, size_t stopAfter) {
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    ProgressWindow* progress = window.Progress.get();
    if (progress->isVisible() && progress->Field("Tabelle") == "Buchungen") {
      const QString rows = progress->Field("Datensätze");
      const auto count = ParseGroupedNumber(rows.section(' ', 0, 0).toStdString());
      if (count && (seen.counts.empty() || seen.counts.back() != *count)) seen.counts.push_back(*count);
      if (seen.counts.size() >= stopAfter && progress->cmdCancel->isEnabled() && !VisibleBox(AsksToStop)) {
        Keep(progress, "fortschritt.png");
        progress->cmdCancel->click();
      }
    }
    QMessageBox* box = VisibleBox();
    if (box == nullptr) return;
    if (AsksToStop(box)) {
      seen.asked = true;
      box->button(QMessageBox::Yes)->click();
    } else if (auto* openFolder = box->findChild<QPushButton*>("cmdOpenFolder")) {
      seen.summaries << box->text() + "\n" + box->informativeText();
      Keep(box, "zusammenfassung.png");
      openFolder->click();
      box->findChild<QPushButton*>("cmdOpenReport")->click();
      box->button(QMessageBox::Ok)->click();
    } else {
      seen.messages << box->text();
      box->accept();
    }
  });
  watch.start(20);
  return window.Start();
}

// A long repair with the real engine: the progress window shows the table
// and a growing row count; "Abbrechen" stops it, and the next start with the
// same inputs goes on to a complete target. A table too small to show two
// counts is made four times as large; TABDESK_PROGRESS_ROWS sets its first
// size (a million rows for the check by hand).
TEST(ProgressWindow, ALongRepairStopsAndGoesOnToACompleteTarget) {
  const char* engine = std::getenv("TABFIXER_BIN");
  ASSERT_TRUE(engine != nullptr && fs::exists(engine)) << "TABFIXER_BIN names the engine";
  const char* firstRows = std::getenv("TABDESK_PROGRESS_ROWS");
  const fs::path folder = TempFolder();
  fs::create_directories(folder / "prog");
  fs::create_directories(folder / "ziel");
  fs::create_symlink(engine, folder / "prog" / files::kEngineProgram);
  FrontendSettings settings;
  settings.programFolder = settings.engineFolder = (folder / "prog").string();
  settings.engineWindowMode = "none";
  const std::string source = (folder / "alt.mdb").string(), target = (folder / "ziel" / "neu.mdb").string();
  UrlRecorder recorder;
  FrmCallTabmend window(settings);
  window.Fill({source, target, false});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Keep(&window, "hauptfenster.png");

  const int64_t firstSize = firstRows != nullptr ? std::atoll(firstRows) : 8000;
  int64_t rows = firstSize;
  Seen first;
  int summaries = 0;
  for (StartResult result = StartResult::kFinished; result != StartResult::kStopped; rows *= 4) {
    ASSERT_LE(rows, firstSize * 64) << "no table showed two row counts";
    for (const fs::path& p : {fs::path(source), fs::path(target)}) fs::remove(p);
    WriteSource(source, rows);
    first = Seen();
    window.Fill({source, target, false});
    result = WatchStart(window, first, 2);
    summaries += static_cast<int>(first.summaries.size());
    ASSERT_TRUE(result == StartResult::kStopped || result == StartResult::kFinished) << first.messages.join("; ").toStdString();
  }
  rows /= 4;
  EXPECT_TRUE(first.asked);
  EXPECT_LT(first.counts.front(), first.counts.back());
  EXPECT_TRUE(std::is_sorted(first.counts.begin(), first.counts.end()));
  EXPECT_EQ(first.messages, QStringList{kStoppedMessage});
  EXPECT_FALSE(window.Progress->isVisible());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(fs::exists(folder / "ziel" / files::kStoppedRepair));
  EXPECT_TRUE(fs::exists(folder / "ziel" / files::kRunRecord)) << "the journals stay";

  Seen resumed;
  EXPECT_EQ(WatchStart(window, resumed, SIZE_MAX), StartResult::kFinished);
  EXPECT_EQ(resumed.messages, QStringList{}) << "a resumed repair asks nothing";
  ASSERT_EQ(resumed.summaries.size(), 1);
  const QString all = QString::fromStdString(GroupedNumber(rows));
  EXPECT_TRUE(resumed.summaries[0].startsWith("Datenbankpflege beendet: 1 Tabelle, " + all + " von " + all))
      << resumed.summaries[0].toStdString();
  EXPECT_TRUE(resumed.summaries[0].contains("Übernommen: 1 Tabelle, " + all + " von " + all + " Datensätzen"));
  EXPECT_TRUE(resumed.summaries[0].contains("Zieldatenbank: " + QString::fromStdString(target)));
  EXPECT_EQ(recorder.urls.size(), 2 * (summaries + 1)) << "each summary's folder and report";
  EXPECT_EQ(recorder.urls.back(), QUrl::fromLocalFile(QString::fromStdString((folder / "ziel" / files::kReport).string())));
  const std::vector<size_t> targetRows = RowsOf(target, "Buchungen");
  EXPECT_EQ(targetRows.size(), static_cast<size_t>(rows));
  EXPECT_TRUE(targetRows == RowsOf(source, "Buchungen")) << "the target holds other rows than the source";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tabfix

#include "progress_window_test.moc"
