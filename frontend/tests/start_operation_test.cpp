/*
 * Runs StartOperation against shell scripts that take the engine's place, and checks what the user
 * is told, which engine runs take place and which files remain. The fixture builds a program
 * folder and a target folder; Engine() writes the script, Start() runs the operation with a
 * recording user interface, and Runs() reads back the script's log. A test calls Engine() before
 * Start(), except where the missing engine is the subject. Tests that start several times call
 * ForgetRuns() in between, because the log also tells the script which run it is.
 */
#include "frontend/start_operation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/repair_files.h"
#include "dbengine/model/database.h"
#include "dbengine/pages/rollback_journal.h"
#include "frontend/stopped_repair.h"

namespace tabfix {
namespace {

namespace fs = std::filesystem;

// The script's complete() prints this line into the report, and the tests expect the same text as
// the final message.
const std::string kCompleteLine = "Datenbankpflege beendet: 1 Tabelle, 3 von 3 Datensätzen übernommen";

// Stands in for the window: it answers from prepared values and keeps what it was told, so no test
// waits for a user. By default it says No and gives no password.
class RecordingUi : public FrontendUi {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  // The next of `answers`; none once they are used up, as a Cancel.
  std::optional<std::string> AskPassword(const std::string&) override {
    // Counted before the answer is looked up, so a question that ends in Cancel counts as well.
    ++passwordQuestions;
    if (answers.empty()) return std::nullopt;
    std::string answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void SetWindowVisible(bool visible) override { visibility.push_back(visible); }
  void ProcessEvents() override {}
  void EngineLine(const std::string& line) override { lines.push_back(line); }

  bool answerYes = false;
  std::vector<std::string> answers;
  int passwordQuestions = 0;
  std::vector<std::string> messages, questions, lines;
  std::vector<bool> visibility;
};

// A missing file gives an empty string. Runs() relies on this and returns an empty list when no
// engine has started.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each case puts a small script in the program folder in place of the engine.
// It logs its argument string, the window mode and the target folder's files,
// then acts as the case says; `complete` ends as a complete run does, with a
// report and the done marker.
class StartOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tabdesk_testXXXXXX";
    root_ = mkdtemp(tmpl);
    program_ = root_ / "prog";
    target_ = root_ / "ziel";
    fs::create_directories(program_);
    fs::create_directories(target_);
    WriteDatabaseHead(root_ / "alt.mdb");
    settings_.programFolder = program_.string();
    settings_.engineFolder = program_.string();
    // Long enough for a script to finish on a loaded machine: a silent engine
    // is given up at the first look.
    settings_.waitMs = 5000;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file that begins as a Jet 4 database does: the start's check reads no
  // further, and the stand-in engines read nothing.
  static void WriteDatabaseHead(const fs::path& path) {
    // Bytes 4 to 19 hold the 15 letters of the name and its closing zero; the explicit length of
    // 16 keeps that zero in the string. The version byte follows directly at 0x14, which is 20.
    std::string page(4096, '\0');
    page.replace(4, 16, std::string("Standard Jet DB\0", 16));
    page[0x14] = 1;
    std::ofstream(path, std::ios::binary) << page;
  }

  // The script logs before it runs `behaviour`, so the file list shows the target folder as the
  // start operation left it. RUN is the number of log lines, 1 in the first run. The listing is
  // sorted under LC_ALL=C, so that its order does not depend on the machine's locale. A second
  // call replaces the script.
  void Engine(const std::string& behaviour) {
    fs::path script = program_ / files::kEngineProgram;
    const std::string p = program_.string() + "/", t = target_.string() + "/";
    std::ofstream(script) << "#!/bin/sh\n"
                             "P=\"" << program_.string() << "\"; T=\"" << target_.string() << "\"\n"
                             "DONE=\"" << t + files::kDoneMarker << "\"; REPORT=\"" << t + files::kReport << "\"\n"
                             "OK=\"" << t + files::kOkJournal << "\"; SCHEMA=\"" << t + files::kSchemaDoneMarker << "\"\n"
                             "HEART=\"" << p + files::kHeartbeatFile << "\"; COPY=\"" << p + files::kCopyMarker << "\"\n"
                             "complete() { printf '%s\\n' '" << kCompleteLine << "' '" << files::kReportComplete
                          << "' 'Kunden: 3 von 3' > \"$REPORT\"; touch \"$DONE\"; }\n"
                             "echo \"$1|$TABFIXER_WINDOW|$(LC_ALL=C ls \"$T\" | tr '\\n' ' ')\" >> \"$P/runs.txt\"\n"
                             "RUN=$(wc -l < \"$P/runs.txt\")\n"
                          << behaviour << "\n";
    // The script is started as a program and needs the execute bit, which a newly written file
    // does not have.
    fs::permissions(script, fs::perms::owner_all);
  }

  StartResult Start(bool dataOnly = false) {
    return StartOperation({(root_ / "alt.mdb").string(), (target_ / "neu.mdb").string(), dataOnly}, ui_, settings_);
  }

  // Starts the count anew, so the next engine sees RUN = 1. The recording interface is replaced
  // too: answerYes and answers are back at their defaults and have to be set after this call. The
  // target folder is left as it is.
  void ForgetRuns() {
    fs::remove(program_ / "runs.txt");
    ui_ = RecordingUi();
  }

  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    std::istringstream in(Slurp(program_ / "runs.txt"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }

  // The argument string as the engine must receive it: source, "?", target, then "? TRUE" for data
  // only or "? FALSE". In a log line it is the part before the first '|'.
  std::string Args(bool dataOnly) const {
    return (root_ / "alt.mdb").string() + "?" + (target_ / "neu.mdb").string() + (dataOnly ? "? TRUE" : "? FALSE");
  }

  fs::path root_, program_, target_;
  FrontendSettings settings_;
  RecordingUi ui_;
};

TEST_F(StartOperationTest, ChecksTheInputsFirst) {
  // This engine would complete, so a missing runs.txt shows that the refusal came before any
  // start.
  Engine("complete");
  EXPECT_EQ(StartOperation({"", "", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"", "/x/neu.mdb", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"/x/alt.mdb", "", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"/x/alt.mdb", "/x/alt.mdb", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Sie müssen eine Datenbank zur Reparatur angeben!",
                                                    "Sie müssen eine Datenbank zur Reparatur angeben!",
                                                    "Sie müssen eine Zieldatenbank angeben!",
                                                    "Quell- und Zieldatenbank sind dieselbe Datei: /x/alt.mdb und "
                                                    "/x/alt.mdb. Geben Sie eine andere Zieldatenbank an."}));
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));
}

// Paths the user can mend are refused with one message each, and no engine
// starts.
TEST_F(StartOperationTest, UnfitPathsAreRefusedBeforeTheEngineStarts) {
  Engine("complete");
  const std::string source = (root_ / "alt.mdb").string(), target = (target_ / "neu.mdb").string();
  fs::create_directories(root_ / "ordner.mdb");
  // The letter is longer than two pages of 4096 bytes, so it is refused for its content and not
  // for being too short.
  std::ofstream(root_ / "brief.mdb") << "Sehr geehrte Damen und Herren,\n" << std::string(8192, ' ');
  struct Case {
    std::string source, target, message;
  };
  const Case cases[] = {
      {(root_ / "fehlt.mdb").string(), target,
       "Die Datenbank " + (root_ / "fehlt.mdb").string() + " gibt es nicht. Prüfen Sie den Namen und den Ordner."},
      {(root_ / "ordner.mdb").string(), target,
       (root_ / "ordner.mdb").string() + " ist ein Ordner, keine Datenbank. Geben Sie die Datenbankdatei an."},
      {source, target_.string(),
       target_.string() + " ist ein Ordner. Geben Sie als Zieldatenbank einen Dateinamen an, etwa " + target_.string() +
           "/repariert.mdb."},
      {source, target_.string() + "/",
       target_.string() + "/ ist ein Ordner. Geben Sie als Zieldatenbank einen Dateinamen an, etwa " +
           target_.string() + "/repariert.mdb."},
      {source, (root_ / "fehlt" / "neu.mdb").string(),
       "Den Zielordner " + (root_ / "fehlt").string() + "/ gibt es nicht. Legen Sie ihn an oder wählen Sie einen anderen."},
      {(root_ / "brief.mdb").string(), target,
       (root_ / "brief.mdb").string() + " ist keine Access-Datenbank, die sich lesen oder reparieren ließe: weder ihr "
                                        "Kopf noch ihre Seiten sind die einer .mdb- oder .accdb-Datei."},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, so the comparison below also proves that there was one
    // message and no more.
    ui_ = RecordingUi();
    EXPECT_EQ(StartOperation({c.source, c.target, false}, ui_, settings_), StartResult::kRefused) << c.message;
    EXPECT_EQ(ui_.messages, std::vector<std::string>{c.message});
  }
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));
}

TEST_F(StartOperationTest, OneFileUnderTwoNamesIsRefusedBeforeAnythingHappens) {
  Engine("complete");
  const std::string source = (root_ / "alt.mdb").string();
  fs::create_symlink(source, target_ / "link.mdb");
  // A hard link cannot be resolved to the other path as a symbolic link can; the two names agree
  // only in the file they lead to.
  fs::create_hard_link(source, target_ / "hart.mdb");
  // The working copy gets a valid database head, so that its refusal can only come from its name
  // and not from its content.
  WriteDatabaseHead(target_ / files::kWorkingCopy);
  const std::string same = "Quell- und Zieldatenbank sind dieselbe Datei: ";
  const std::string ours = "Die Datei ";
  struct Case {
    std::string source, target;
    bool dataOnly;
    std::string message;  // its beginning
    std::vector<std::string> named;
  };
  const std::string workingCopy = (target_ / files::kWorkingCopy).string(), report = (target_ / files::kReport).string();
  const Case cases[] = {
      {source, (root_ / "." / "alt.mdb").string(), true, same, {}},
      {source, (target_ / ".." / "alt.mdb").string(), false, same, {}},
      {source, fs::relative(source).string(), true, same, {}},
      {source, (target_ / "link.mdb").string(), false, same, {}},
      {(target_ / "hart.mdb").string(), source, true, same, {}},
      // Files of ours that the start deletes.
      {workingCopy, (target_ / "neu.mdb").string(), true, ours, {workingCopy, files::kWorkingCopy}},
      {source, report, false, ours, {report, files::kReport}},
  };
  for (const auto& c : cases) {
    ui_ = RecordingUi();
    // Yes is prepared so that a question, if one were asked, would not stop the start; the refusal
    // must come without it.
    ui_.answerYes = true;
    const std::string before = Slurp(c.source);
    EXPECT_EQ(StartOperation({c.source, c.target, c.dataOnly}, ui_, settings_), StartResult::kRefused) << c.target;
    ASSERT_EQ(ui_.messages.size(), 1u) << c.target;
    // rfind with position 0 looks at the beginning alone, so this asks whether the message starts
    // with the expected text.
    EXPECT_EQ(ui_.messages[0].rfind(c.message, 0), 0u) << ui_.messages[0];
    // For one file under two names the message must contain both paths as they were given; for the
    // engine's own files it must contain the path and the reserved name.
    for (const std::string& named : c.message == same ? std::vector{c.source, c.target} : c.named)
      EXPECT_NE(ui_.messages[0].find(named), std::string::npos) << ui_.messages[0];
    EXPECT_TRUE(ui_.questions.empty()) << c.target;
    // The source is read before and after, since a start that cleared the target first would
    // destroy it through its second name.
    EXPECT_EQ(Slurp(c.source), before) << c.source;
  }
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));
}

// Installed, the engine lies beside the front end and the program folder is
// elsewhere: the engine is started from its folder and told the other.
TEST_F(StartOperationTest, TheEngineIsToldTheProgramFolder) {
  Engine("echo \"$TABDESK_PROGRAM_DIR\" > \"$P/dir.txt\"; complete");
  const fs::path engine = root_ / "bin";
  fs::create_directories(engine);
  // The script moves, but the P inside it still names the program folder, so dir.txt and runs.txt
  // are written there.
  fs::rename(program_ / files::kEngineProgram, engine / files::kEngineProgram);
  settings_.engineFolder = engine.string();
  // The environment already holds another value, so the test fails if the engine merely inherits
  // it instead of being given the settings' folder.
  setenv("TABDESK_PROGRAM_DIR", "/anderswo", 1);
  EXPECT_EQ(Start(), StartResult::kFinished);
  unsetenv("TABDESK_PROGRAM_DIR");
  EXPECT_EQ(Slurp(program_ / "dir.txt"), program_.string() + "\n");
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(StartOperationTest, AnExistingTargetIsKeptWhenTheUserSaysNo) {
  Engine("complete");
  std::ofstream(target_ / "neu.mdb") << "old";
  std::ofstream(target_ / files::kOkJournal) << "Kunden\r\n";
  // ui_ says No by default. The old target and its journal must both survive that, since the
  // journal belongs to the target.
  EXPECT_EQ(Start(), StartResult::kRefused);
  EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Die Zieldatei existiert bereits. Wollen Sie diese Überschreiben?"}));
  EXPECT_EQ(Slurp(target_ / "neu.mdb"), "old");
  EXPECT_TRUE(fs::exists(target_ / files::kOkJournal));
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));

  ui_.answerYes = true;
  EXPECT_EQ(Start(), StartResult::kFinished);
  // After Yes the old file is gone, and this script writes no new one, so nothing may be left
  // under the name.
  EXPECT_FALSE(fs::exists(target_ / "neu.mdb"));
}

TEST_F(StartOperationTest, DataOnlyUsesAnExistingTargetWithoutAsking) {
  Engine("complete");
  std::ofstream(target_ / "neu.mdb") << "old";
  EXPECT_EQ(Start(true), StartResult::kFinished);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(Slurp(target_ / "neu.mdb"), "old");
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].substr(0, Runs()[0].find('|')), Args(true));
}

TEST_F(StartOperationTest, AFinishingEngineRunsOnceAndLeavesNoMarkers) {
  // The engine creates the journal and the run record anew, so their absence at the end shows a
  // clean-up after the run and not just the one before it.
  Engine("touch \"$OK\" \"$T/" + std::string(files::kRunRecord) + "\"; complete");
  // Left over by an earlier repair: must neither end the new one early nor be found by its engine.
  for (const char* stale : {files::kDoneMarker, files::kReport, files::kWorkingCopy, files::kRunRecord, files::kOkJournal})
    std::ofstream(target_ / stale) << "alt";
  // These names resemble those of the repair's own files. The clean-up must go by exact names, or
  // it would delete files of the user.
  const char* users[] = {"Logbuch.txt", "login_notizen.txt", "LOG.TXT"};
  for (const char* name : users) std::ofstream(target_ / name) << "mine";
  std::ofstream(target_ / files::kErrorJournal) << "Tabelle: A - x\r\n";
  EXPECT_EQ(Start(), StartResult::kFinished);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // The files marked "alt" are missing from this listing, so they were removed before the engine
  // started, while the error journal was kept. The last blank comes from tr, which turns the final
  // line break into one.
  EXPECT_EQ(runs[0], Args(false) + "|hidden|ERROR.TXT LOG.TXT Logbuch.txt login_notizen.txt ");
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{kCompleteLine}));
  EXPECT_EQ(ui_.visibility, (std::vector<bool>{false, true}));
  for (const char* gone : {files::kDoneMarker, files::kOkJournal, files::kRunRecord})
    EXPECT_FALSE(fs::exists(target_ / gone)) << gone;
  for (const char* name : users) EXPECT_EQ(Slurp(target_ / name), "mine") << name;
  EXPECT_TRUE(fs::exists(target_ / files::kErrorJournal));
  EXPECT_TRUE(fs::exists(target_ / files::kReport)) << "the user reads it";
}

TEST_F(StartOperationTest, TheEndIsTheReportsFirstLine) {
  // The engine takes its report from report.txt, when there is one.
  Engine("[ -f \"$P/report.txt\" ] && cp \"$P/report.txt\" \"$REPORT\"; touch \"$DONE\"");
  const std::string incomplete =
      "Datenbankpflege beendet: 2 Tabellen, 5 von 7 Datensätzen übernommen; 2 Datensätze nicht übernommen, siehe "
      "ERROR.TXT";
  // The message used when no usable report is found: it names the path looked at and claims
  // nothing about completeness.
  const std::string noReport = "Datenbankpflege beendet\nKein Bericht gefunden (" + (target_ / files::kReport).string() +
                               "): ob alle Tabellen und Datensätze übernommen wurden, ist nicht bekannt.";
  struct Case {
    std::optional<std::string> report;
    std::string message;
    StartResult result;
  };
  // The first line becomes the message and the second decides the result. A good first line
  // without the completeness line below it still counts as incomplete, and a first line that is no
  // end message is treated like a missing report. A byte order mark and CRLF line ends are taken
  // off.
  const Case cases[] = {
      {kCompleteLine + "\n" + files::kReportComplete + "\nKunden: 3 von 3\n", kCompleteLine, StartResult::kFinished},
      // A report left by the run before is gone before the engine starts.
      {std::nullopt, noReport, StartResult::kIncomplete},
      {"\xEF\xBB\xBF" + incomplete + "\r\n" + files::kReportIncomplete + "\r\nKunden: 3 von 5\r\n", incomplete,
       StartResult::kIncomplete},
      {kCompleteLine + "\n", kCompleteLine, StartResult::kIncomplete},
      {"Bericht\n" + std::string(files::kReportComplete) + "\n", noReport, StartResult::kIncomplete},
  };
  for (const auto& c : cases) {
    ForgetRuns();
    // Removed for each case, so that the case without a report does not get the one before it.
    fs::remove(program_ / "report.txt");
    if (c.report) std::ofstream(program_ / "report.txt") << *c.report;
    EXPECT_EQ(Start(), c.result) << c.message;
    EXPECT_EQ(ui_.messages, (std::vector<std::string>{c.message}));
    EXPECT_EQ(Runs().size(), 1u);
  }
}

TEST_F(StartOperationTest, RestartsAfterTheDefinitionPassAreDataOnly) {
  // Run 1 dies in the definition pass, run 2 after it, run 3 finishes.
  Engine("case $RUN in 1) echo . >> \"$OK\"; exit 1;;"
         " 2) touch \"$SCHEMA\"; exit 1;;"
         " *) complete;; esac");
  // Run 1 leaves a changed journal but no schema marker, so run 2 repeats the definitions with
  // FALSE. Run 2 sets the marker, and run 3 gets TRUE. As both deaths come after progress, the
  // start operation goes on.
  EXPECT_EQ(Start(), StartResult::kFinished);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].substr(0, runs[0].find('|')), Args(false));
  EXPECT_EQ(runs[1].substr(0, runs[1].find('|')), Args(false));
  EXPECT_EQ(runs[2].substr(0, runs[2].find('|')), Args(true));
}

TEST_F(StartOperationTest, AHungEngineIsKilledAndReplaced) {
  settings_.waitMs = 300;
  // exec replaces the shell with sleep under the same process id, so the number written to
  // hung.pid is that of the process to be killed.
  Engine("if [ $RUN = 1 ]; then echo $$ > \"$P/hung.pid\"; exec sleep 60; fi; complete");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 2u);
  pid_t hung = std::stoi(Slurp(program_ / "hung.pid"));
  // Signal 0 sends nothing and just asks whether the process exists. A killed child that was not
  // waited for would still be found, so this also checks that it was reaped.
  EXPECT_NE(kill(hung, 0), 0) << "the given-up engine still runs";
}

TEST_F(StartOperationTest, AStalledHeartbeatIsGivenUpAtTheSecondLook) {
  settings_.waitMs = 300;
  // The heartbeat already has content, so the first look finds something and cannot give up yet;
  // the second finds it unchanged.
  std::ofstream(program_ / files::kHeartbeatFile) << "...";
  Engine("if [ $RUN = 1 ]; then exec sleep 60; fi; complete");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(StartOperationTest, AGrowingHeartbeatOrACopyMarkerKeepsTheEngine) {
  settings_.waitMs = 400;
  std::ofstream(program_ / files::kHeartbeatFile) << ".";  // the first look sees content
  // Thirty beats with 0.05 s between them take at least 1.5 s, more than three waits of 400 ms. An
  // engine judged by time alone would be replaced and leave two log lines.
  Engine("i=0; while [ $i -lt 30 ]; do printf . >> \"$HEART\"; sleep 0.05; i=$((i+1)); done; complete");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 1u);

  fs::remove(program_ / "runs.txt");
  fs::remove(program_ / files::kHeartbeatFile);
  std::ofstream(program_ / files::kCopyMarker) << ".";  // set before the engine starts, as a killed one leaves it
  // This engine is silent for 1.5 s and has no heartbeat file; the marker alone must keep it alive
  // until the script removes it.
  Engine("sleep 1.5; rm \"$COPY\"; complete");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(StartOperationTest, StopsAfterThreeRunsWithoutProgress) {
  Engine("echo 'erstelle nichts' >&2; echo 'Laufzeitfehler 3024: Datei alt.mdb nicht gefunden' >&2; exit 1");
  EXPECT_EQ(Start(), StartResult::kFailed);
  EXPECT_EQ(Runs().size(), 3u);
  // Of the two lines printed in each run the message takes up the run-time error and not the
  // status line, and it appears once although three engines died.
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{
                              "Die Reparatur konnte nicht abgeschlossen werden: Laufzeitfehler 3024: Datei alt.mdb "
                              "nicht gefunden"}));
  EXPECT_EQ(ui_.visibility.back(), true);
  // Two lines in each of three runs: the output of failed engines reaches the user interface too.
  EXPECT_EQ(ui_.lines.size(), 6u);
}

// A heartbeat is no progress: only a journal of the target that changes is.
TEST_F(StartOperationTest, AGrowingHeartbeatWithoutJournalIsNoProgress) {
  Engine("printf . >> \"$HEART\"; exit 1");
  EXPECT_EQ(Start(), StartResult::kFailed);
  EXPECT_EQ(Runs().size(), 3u);
}

TEST(RestartPause, DoublesUpToTheLongest) {
  // 100 ms, doubled with each further death: the fifth gives 1600, the sixth would give 3200 and
  // is held at 2000. Forty deaths check that the doubling does not overflow before the limit
  // applies.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 100}, {2, 200}, {3, 400}, {5, 1600}, {6, 2000}, {40, 2000}};
  for (const auto& [deaths, ms] : cases) EXPECT_EQ(RestartPause(deaths).count(), ms) << deaths;
}

TEST_F(StartOperationTest, AnEngineThatGivesUpIsNotStartedAgain) {
  const std::string why = "Laufzeitfehler 3343: alt.mdb ist keine Datenbank, die gelesen werden kann";
  // Each first run makes progress, so the start operation would try again; the second would complete.
  const std::string firstRuns[] = {
      "echo . >> \"$OK\"; echo 'erstelle Tabelle Kunden' >&2; echo '" + why + "' >&2",
      "complete; echo '" + why + "' >&2",
  };
  // The second script writes a full report and the done marker before it gives up, so the exit
  // status must outweigh both.
  for (const std::string& firstRun : firstRuns) {
    ForgetRuns();
    Engine("if [ $RUN = 1 ]; then " + firstRun + "; exit " + std::to_string(files::kEngineGaveUp) + "; fi; complete");
    EXPECT_EQ(Start(), StartResult::kFailed) << firstRun;
    EXPECT_EQ(Runs().size(), 1u) << firstRun;
    EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Die Reparatur ist nicht möglich: " + why}));
    EXPECT_EQ(ui_.visibility, (std::vector<bool>{false, true}));
  }
}

// A target database with the table Kunden, holding `rows` rows.
void WriteDatabase(const fs::path& path, int rows) {
  dao::Database db = dao::Database::Create(path.string(), "");
  dao::TableDef table = db.CreateTableDef("Kunden");
  table.Fields().Append(table.CreateField("Id", static_cast<int>(jet::DaoType::kLong)));
  // The table has to be in TableDefs before OpenRecordset can find it by name. With `rows` 0 the
  // loop is skipped, and a database with an empty table remains.
  db.TableDefs().Append(table);
  dao::Recordset rs = db.OpenRecordset("Kunden");
  for (int i = 0; i < rows; ++i) {
    rs.AddNew();
    rs.Fields()["Id"].SetValue(jet::Value(jet::DaoType::kLong, int32_t{i}));
    rs.Update();
  }
  db.Close();
}

TEST_F(StartOperationTest, AFailedRepairLeavesNoTargetWithoutRows) {
  WriteDatabase(root_ / "leer.mdb", 0);
  WriteDatabase(root_ / "voll.mdb", 1);
  std::ofstream(root_ / "kaputt.mdb") << "kein Jet";
  const fs::path target = target_ / "neu.mdb", journal = jet::JournalPath(target.string());
  // The engine leaves result.mdb as the target with the writer's journal beside it,
  // then gives up, or completes when told so.
  Engine("if [ -f \"$P/result.mdb\" ]; then cp \"$P/result.mdb\" \"" + target.string() + "\"; touch \"" +
         journal.string() + "\"; fi; if [ -f \"$P/completes\" ]; then complete; exit 0; fi; echo 'Laufzeitfehler " +
         "3112: Datenträger voll' >&2; exit " + std::to_string(files::kEngineGaveUp));
  struct Case {
    std::string before;  // the target before the repair: empty for none
    bool dataOnly, overwrite;
    std::string result;  // what the engine leaves: empty for nothing
    bool completes;
    bool kept;
  };
  // A failed repair removes a target that has no rows or cannot be read, and keeps one that holds
  // a row. A complete repair keeps even an empty one. In the fifth case the engine leaves nothing,
  // and the user's own empty database must stay because the start was for data only.
  const Case cases[] = {
      {"", false, false, "leer.mdb", false, false},
      {"", false, false, "kaputt.mdb", false, false},
      {"", false, false, "voll.mdb", false, true},
      {"", false, false, "leer.mdb", true, true},  // a complete repair of an empty source
      {"leer.mdb", true, false, "", false, true},  // the user's own target, kept and used
      {"voll.mdb", false, true, "leer.mdb", false, false},
  };
  for (const auto& c : cases) {
    const std::string label = c.before + " -> " + c.result + (c.completes ? " complete" : "");
    ForgetRuns();
    ui_.answerYes = c.overwrite;
    // The script takes its orders from the files result.mdb and completes, so both must go between
    // cases, together with the target and its journal.
    for (const fs::path& p : {target, journal, program_ / "result.mdb", program_ / "completes"}) fs::remove(p);
    if (!c.before.empty()) fs::copy_file(root_ / c.before, target);
    if (!c.result.empty()) fs::copy_file(root_ / c.result, program_ / "result.mdb");
    if (c.completes) std::ofstream(program_ / "completes");
    EXPECT_EQ(Start(c.dataOnly), c.completes ? StartResult::kFinished : StartResult::kFailed) << label;
    EXPECT_EQ(fs::exists(target), c.kept) << label;
    // A journal shares the fate of its target: it goes when the target is removed and stays when
    // the target is kept. Where the engine left no result there was none to begin with.
    EXPECT_EQ(fs::exists(journal), c.kept && !c.result.empty()) << label;  // the engine leaves one with its result
  }
}

TEST_F(StartOperationTest, AMissingEngineIsReportedNotAwaited) {
  EXPECT_EQ(Start(), StartResult::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  // Just the beginning is compared, because the rest gives the reason for the failed start.
  EXPECT_EQ(ui_.messages[0].rfind("Das Reparaturprogramm konnte nicht gestartet werden: ", 0), 0u);
}

TEST_F(StartOperationTest, PasswordTravelsInTheEnvironmentOnly) {
  settings_.password = "geheim";
  Engine("echo \"$TABFIXER_PASSWORD\" > \"$P/pw.txt\"; complete");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Slurp(program_ / "pw.txt"), "geheim\n");
  // The log line holds the argument string, which other users of a machine could read in the
  // process list; the password must not appear there.
  EXPECT_EQ(Runs()[0].find("geheim"), std::string::npos);
}

// The user is asked for the source's password only where its stored one is
// readable: a garbled password field is damage for the engine to repair.
TEST_F(StartOperationTest, AsksForAPasswordOnlyWhereTheStoredOneIsReadable) {
  for (const bool garbled : {false, true}) {
    SCOPED_TRACE(garbled ? "verrauscht" : "lesbar");
    const fs::path source = root_ / "alt.mdb";
    fs::remove(source);
    // A real database this time, since its stored password has to be read. Close() releases the
    // file before its bytes are changed below.
    dao::Database::Create(source.string(), "", "geheim").Close();
    if (garbled) {
      std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
      std::string field(40, '\0');
      file.seekg(0x42);
      file.read(field.data(), 40);
      // Mixes each byte with a value that grows by 7, so the field is not shifted evenly; the cast
      // keeps the low eight bits of the result.
      for (size_t k = 0; k < field.size(); ++k) field[k] = static_cast<char>(field[k] ^ (0x35 + 7 * k));
      // The read has moved the position on by 40 bytes, and a file stream needs a seek between
      // reading and writing anyway.
      file.seekp(0x42);
      file.write(field.data(), 40);
    }
    ForgetRuns();
    Engine("complete");
    const StartResult result = Start();
    // With a readable password the one question meets an empty answer list, which is a Cancel, so
    // the start is refused and no engine runs. With the garbled field the engine starts without a
    // question.
    EXPECT_EQ(ui_.passwordQuestions, garbled ? 0 : 1);
    EXPECT_EQ(result, garbled ? StartResult::kFinished : StartResult::kRefused);
    EXPECT_EQ(fs::exists(program_ / "runs.txt"), garbled);
  }
}

// Stops the repair once the engine printed a line, as the window does when
// the user confirms "Abbrechen".
class StoppingUi : public RecordingUi {
 public:
  void EngineStarted(const StartInputs& inputs) override { started.push_back(inputs.sourcePath); }
  // Stopping waits for a first line of output. The script prints it after it has made its files,
  // so target and journals are there when the stop comes.
  bool StopRequested() override { return stop && !lines.empty(); }
  void RepairEnded(const RepairSummary& summary) override {
    // Keeps the summary and then lets the base class act as it does for a plain RecordingUi, so
    // the override changes nothing else.
    summaries.push_back(summary);
    FrontendUi::RepairEnded(summary);
  }
  bool stop = true;
  std::vector<std::string> started;
  std::vector<RepairSummary> summaries;
};

// A stopped repair keeps its target and journals and notes its inputs; a
// start with the same inputs goes on from them without asking, any other
// start begins anew.
TEST_F(StartOperationTest, AStoppedRepairGoesOnAtTheNextStartWithTheSameInputs) {
  // The files come before the printed line, because that line triggers the stop. The trap makes
  // the script end on SIGTERM; the shell runs a trap after the current command, so it sleeps in
  // short steps.
  const std::string stoppable = "trap 'exit 1' TERM; echo db > \"$T/neu.mdb\"; touch \"$OK\" \"$SCHEMA\"; "
                                "echo 'verarbeite Tabelle Kunden...' >&2; while :; do sleep 0.05; done";
  Engine("echo \"${TABFIXER_AFTER_STOP:-}\" >> \"$P/after.txt\"; if [ $RUN = 1 ]; then " + stoppable + "; fi; complete");
  WriteDatabaseHead(root_ / "anders.mdb");
  const std::string source = (root_ / "alt.mdb").string(), target = (target_ / "neu.mdb").string();
  struct Case {
    std::string label;
    StartInputs next;
    bool removeTarget;
    bool resumes;
  };
  const Case cases[] = {
      {"same inputs", {source, target, false}, false, true},
      {"another source", {(root_ / "anders.mdb").string(), target, false}, false, false},
      {"data only", {source, target, true}, false, false},
      {"target gone", {source, target, false}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ForgetRuns();
    fs::remove(program_ / "after.txt");
    StoppingUi ui;
    // From the second case on, a target from the case before may still lie in the folder. The
    // question about overwriting must be answered with Yes, or this start would be refused.
    ui.answerYes = true;
    ASSERT_EQ(StartOperation({source, target, false}, ui, settings_), StartResult::kStopped);
    EXPECT_EQ(ui.messages, std::vector<std::string>{kStoppedMessage});
    EXPECT_EQ(ui.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui.started, std::vector<std::string>{source});
    for (const char* kept : {files::kOkJournal, files::kSchemaDoneMarker, files::kStoppedRepair, "neu.mdb"})
      EXPECT_TRUE(fs::exists(target_ / kept)) << kept;

    if (c.removeTarget) fs::remove(target);
    StoppingUi next;
    next.stop = false;
    next.answerYes = true;
    EXPECT_EQ(StartOperation(c.next, next, settings_), StartResult::kFinished);
    // Just the start with another source asks: there the target exists, is not to be continued and
    // would be overwritten. With the target gone there is nothing to ask about, and a data-only
    // start uses the target as it is.
    EXPECT_EQ(next.questions.empty(), c.resumes || c.removeTarget || c.next.dataImportOnly);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    // The schema-done marker makes even the first run of the resumed repair data-only.
    const std::string args = c.next.sourcePath + "?" + target + (c.resumes || c.next.dataImportOnly ? "? TRUE" : "? FALSE");
    EXPECT_EQ(runs[1].substr(0, runs[1].find('|')), args);
    // The script lists the target folder before it acts, so the journal appears in the second
    // run's log line only if the start kept it; a new beginning has removed it.
    EXPECT_EQ(runs[1].find(files::kOkJournal) != std::string::npos, c.resumes) << runs[1];
    // Only the run that goes on after the stop hears of it.
    EXPECT_EQ(Slurp(program_ / "after.txt"), c.resumes ? "\n1\n" : "\n\n");
    EXPECT_FALSE(fs::exists(target_ / files::kStoppedRepair));
    ASSERT_EQ(next.summaries.size(), 1u);
    EXPECT_EQ(next.summaries[0].endMessage, kCompleteLine);
    EXPECT_EQ(next.messages, std::vector<std::string>{kCompleteLine});
  }
}

const std::string kWrongPassword = "Das Kennwort ist falsch.";
const std::string kNoPassword =
    "Die Reparatur wurde abgebrochen: ohne das richtige Kennwort lässt sich die Quelldatenbank nicht öffnen. Es wurde "
    "nichts geschrieben.";

// A password the source refuses is called wrong and asked for again, until
// the source takes one or the user gives none; the engine gets the one that
// fits, in its environment.
TEST_F(StartOperationTest, AWrongPasswordIsAskedForAgain) {
  const fs::path source = root_ / "alt.mdb";
  fs::remove(source);
  dao::Database::Create(source.string(), "", "geheim").Close();
  Engine("echo \"$TABFIXER_PASSWORD\" > \"$P/pw.txt\"; complete");
  struct Case {
    std::optional<std::string> given;  // in the environment or on stdin
    std::vector<std::string> answers;  // in the dialog, then Cancel
    std::vector<std::string> messages;
    StartResult result;
  };
  const Case cases[] = {
      {"falsch", {"geheim"}, {kWrongPassword, kCompleteLine}, StartResult::kFinished},
      {"falsch", {"", "auch falsch", "geheim"}, {kWrongPassword, kWrongPassword, kWrongPassword, kCompleteLine},
       StartResult::kFinished},
      {std::nullopt, {"geheim"}, {kCompleteLine}, StartResult::kFinished},
      {"falsch", {}, {kWrongPassword, kNoPassword}, StartResult::kRefused},
      {std::nullopt, {"falsch"}, {kWrongPassword, kNoPassword}, StartResult::kRefused},
      {std::nullopt, {}, {kNoPassword}, StartResult::kRefused},
  };
  for (const Case& c : cases) {
    const std::string label = c.given.value_or("-") + " " + ::testing::PrintToString(c.answers);
    ForgetRuns();
    fs::remove(program_ / "pw.txt");
    fs::remove_all(target_);
    fs::create_directories(target_);
    // Set after ForgetRuns(), which has just replaced ui_ and with it the answers.
    ui_.answers = c.answers;
    settings_.password = c.given;
    EXPECT_EQ(Start(), c.result) << label;
    EXPECT_EQ(ui_.messages, c.messages) << label;
    // The password given at the start is tried without a question. Each listed answer takes one
    // question, and a refused start takes one more for the Cancel. For "falsch" with no answers
    // that is 0 + 1.
    EXPECT_EQ(ui_.passwordQuestions, static_cast<int>(c.answers.size()) + (c.result == StartResult::kRefused)) << label;
    if (c.result == StartResult::kFinished) {
      EXPECT_EQ(Slurp(program_ / "pw.txt"), "geheim\n") << label;
      EXPECT_EQ(Runs().size(), 1u) << label;
    } else {
      EXPECT_FALSE(fs::exists(program_ / "runs.txt")) << label;
      // The password is settled before anything is written, so a cancelled start leaves no marker
      // or journal behind.
      EXPECT_TRUE(fs::is_empty(target_)) << label;
    }
  }
}

// An engine that says the source refused the password (status 5) did not
// die: the user is asked again and the repair starts over with the new
// password, or ends with nothing written.
TEST_F(StartOperationTest, AnEngineThatRefusesThePasswordAsksForAnother) {
  const std::string refused = "Das Kennwort für die Datenbank 'alt.mdb' ist nicht gültig.";
  // The alt.mdb from SetUp is a bare head with no stored password, so the start's own check lets
  // any password pass and the refusal comes from the engine's exit status.
  Engine("echo \"$TABFIXER_PASSWORD\" >> \"$P/pw.txt\"; if [ \"$TABFIXER_PASSWORD\" != richtig ]; then echo '" +
         refused + "' >&2; exit " + std::to_string(files::kEngineWrongPassword) + "; fi; complete");
  struct Case {
    std::optional<std::string> given;
    std::vector<std::string> answers;
    std::vector<std::string> messages;
    std::string passwords;  // as each engine run got it
    StartResult result;
  };
  // In the third case no password was given: the first engine gets an empty one, and its refusal
  // leads to the question without the message that a password was wrong.
  const Case cases[] = {
      {"alt", {"richtig"}, {kWrongPassword, kCompleteLine}, "alt\nrichtig\n", StartResult::kFinished},
      {"alt", {"neu", "richtig"}, {kWrongPassword, kWrongPassword, kCompleteLine}, "alt\nneu\nrichtig\n",
       StartResult::kFinished},
      {std::nullopt, {"richtig"}, {kCompleteLine}, "\nrichtig\n", StartResult::kFinished},
      {"alt", {}, {kWrongPassword, kNoPassword}, "alt\n", StartResult::kRefused},
  };
  for (const Case& c : cases) {
    const std::string label = c.given.value_or("-") + " " + ::testing::PrintToString(c.answers);
    ForgetRuns();
    fs::remove(program_ / "pw.txt");
    fs::remove_all(target_);
    fs::create_directories(target_);
    ui_.answers = c.answers;
    settings_.password = c.given;
    EXPECT_EQ(Start(), c.result) << label;
    EXPECT_EQ(ui_.messages, c.messages) << label;
    EXPECT_EQ(Slurp(program_ / "pw.txt"), c.passwords) << label;
    // Every run is a first one, none is taken for a dead engine.
    for (const std::string& run : Runs()) EXPECT_EQ(run.substr(0, run.find('|')), Args(false)) << label;
    // The window is hidden once and shown once, even when several engines run and passwords are
    // asked for in between.
    EXPECT_EQ(ui_.visibility, (std::vector<bool>{false, true})) << label;
    if (c.result == StartResult::kRefused) {
      EXPECT_TRUE(fs::is_empty(target_)) << label;
    }
  }
}

}  // namespace
}  // namespace tabfix
