/*
 * Runs the real start operation, with its process launches and waiting, against a shell script
 * that plays the engine. Each test writes a script with the behaviour it needs, calls Start, and
 * then compares the result, the calls recorded by the user interface and the log of engine runs.
 * Program and target folder are separate temporary directories, so the script's own log never
 * counts as progress in the target folder.
 */
#include "frontend/start_operation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tabfix {
namespace {

namespace fs = std::filesystem;

// Records the calls in order and answers no unless a test sets answerYes. It never supplies a
// password, so a source that asked for one would be refused.
class RecordingUi : public FrontendUi {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }
  void SetWindowVisible(bool visible) override { visibility.push_back(visible); }
  void ProcessEvents() override {}
  void EngineLine(const std::string& line) override { lines.push_back(line); }

  bool answerYes = false;
  std::vector<std::string> messages, questions, lines;
  std::vector<bool> visibility;
};

// A file that doesn't exist reads as an empty string, so Runs() returns an empty list when no
// engine ran.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each case puts a small script in the program folder in place of the engine.
// It logs its argument string, then acts as $BEHAVIOUR says.
class StartOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tabdesk_testXXXXXX";
    // The array is writable because mkdtemp replaces the X characters in place.
    root_ = mkdtemp(tmpl);
    program_ = root_ / "prog";
    target_ = root_ / "ziel";
    fs::create_directories(program_);
    fs::create_directories(target_);
    // This is no database, yet the starts get past the password check, because only a wrong
    // password stops them there.
    std::ofstream(root_ / "alt.mdb") << "source";
    settings_.programFolder = program_.string();
    // Long enough for a script to finish on a loaded machine: a silent engine
    // is given up at the first look.
    settings_.waitMs = 5000;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The script appends one line per run before it acts: argument string, window mode and the
  // target folder's listing, separated by "|". RUN is the line count after that, so it is 1 in the
  // first run, and a behaviour can differ from run to run. P and T stand for the program and
  // target folders.
  void Engine(const std::string& behaviour) {
    fs::path script = program_ / "tabfixer";
    std::ofstream(script) << "#!/bin/sh\n"
                             "P=\"" << program_.string() << "\"; T=\"" << target_.string() << "\"\n"
                             "echo \"$1|$TABFIXER_WINDOW|$(ls \"$T\" | tr '\\n' ' ')\" >> \"$P/runs.txt\"\n"
                             "RUN=$(wc -l < \"$P/runs.txt\")\n"
                          << behaviour << "\n";
    // Without the execute permission the script couldn't be launched.
    fs::permissions(script, fs::perms::owner_all);
  }

  StartResult Start(bool dataOnly = false) {
    return StartOperation({(root_ / "alt.mdb").string(), (target_ / "neu.mdb").string(), dataOnly}, ui_, settings_);
  }

  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    std::istringstream in(Slurp(program_ / "runs.txt"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }

  // Builds the argument string the engine should receive, with the space between the last "?" and
  // the flag.
  std::string Args(bool dataOnly) const {
    return (root_ / "alt.mdb").string() + "?" + (target_ / "neu.mdb").string() + (dataOnly ? "? TRUE" : "? FALSE");
  }

  fs::path root_, program_, target_;
  FrontendSettings settings_;
  RecordingUi ui_;
};

// The script would finish at once if it were started, so the missing run log shows that no check
// let a launch through. Four starts give only three messages because equal paths are refused
// silently.
TEST_F(StartOperationTest, ChecksTheInputsFirst) {
  Engine("touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(StartOperation({"", "", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"", "/x/neu.mdb", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"/x/alt.mdb", "", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(StartOperation({"/x/alt.mdb", "/x/alt.mdb", false}, ui_, settings_), StartResult::kRefused);
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Sie müssen eine Datenbank zur Reparatur angeben!",
                                                    "Sie müssen eine Datenbank zur Reparatur angeben!",
                                                    "Sie müssen eine Zieldatenbank angeben!"}));
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));
}

TEST_F(StartOperationTest, AnExistingTargetIsKeptWhenTheUserSaysNo) {
  Engine("touch \"$T/REPAOK.TXT\"");
  std::ofstream(target_ / "neu.mdb") << "old";
  std::ofstream(target_ / "logok.txt") << "Kunden\r\n";
  EXPECT_EQ(Start(), StartResult::kRefused);
  EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Die Zieldatei existiert bereits. Wollen Sie diese Überschreiben?"}));
  EXPECT_EQ(Slurp(target_ / "neu.mdb"), "old");
  // The refusal comes before the journals are deleted, so a no leaves the state of an earlier
  // repair intact.
  EXPECT_TRUE(fs::exists(target_ / "logok.txt"));
  EXPECT_FALSE(fs::exists(program_ / "runs.txt"));

  ui_.answerYes = true;
  EXPECT_EQ(Start(), StartResult::kFinished);
  // The old target was deleted before the launch, and this script creates no new one.
  EXPECT_FALSE(fs::exists(target_ / "neu.mdb"));
}

TEST_F(StartOperationTest, DataOnlyUsesAnExistingTargetWithoutAsking) {
  Engine("touch \"$T/REPAOK.TXT\"");
  std::ofstream(target_ / "neu.mdb") << "old";
  EXPECT_EQ(Start(true), StartResult::kFinished);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(Slurp(target_ / "neu.mdb"), "old");
  ASSERT_EQ(Runs().size(), 1u);
  // The text before the first "|" is the argument string alone.
  EXPECT_EQ(Runs()[0].substr(0, Runs()[0].find('|')), Args(true));
}

// The log shows the folder as the engine found it, and the checks after the start show what the
// final cleanup left. ERROR.TXT survives both cleanups, so the user can still read it.
TEST_F(StartOperationTest, AFinishingEngineRunsOnceAndLeavesNoMarkers) {
  Engine("touch \"$T/logok.txt\" \"$T/REPAOK.TXT\"");
  std::ofstream(target_ / "REPAOK.TXT");  // left over: must not end the new repair early
  std::ofstream(target_ / "LOGmine.TXT");
  std::ofstream(target_ / "ERROR.TXT") << "Tabelle: A - x\r\n";
  EXPECT_EQ(Start(), StartResult::kFinished);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // The engine found no old markers and no schema-done marker.
  EXPECT_EQ(runs[0], Args(false) + "|hidden|ERROR.TXT ");
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Datenbankpflege beendet"}));
  // Hidden once before the engine runs and shown once after the loop.
  EXPECT_EQ(ui_.visibility, (std::vector<bool>{false, true}));
  EXPECT_FALSE(fs::exists(target_ / "REPAOK.TXT"));
  EXPECT_FALSE(fs::exists(target_ / "logok.txt"));
  EXPECT_TRUE(fs::exists(target_ / "ERROR.TXT"));
}

TEST_F(StartOperationTest, RestartsAfterTheDefinitionPassAreDataOnly) {
  // Run 1 dies in the definition pass, run 2 after it, run 3 finishes.
  Engine("case $RUN in 1) echo . >> \"$T/logok.txt\"; exit 1;;"
         " 2) touch \"$T/logTE.TXT\"; exit 1;;"
         " *) touch \"$T/REPAOK.TXT\";; esac");
  // Run 1 leaves no logTE.TXT, so run 2 repeats the full arguments; run 2 creates it, so run 3
  // gets TRUE. Runs 1 and 2 both change a journal, so neither counts as idle.
  EXPECT_EQ(Start(), StartResult::kFinished);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].substr(0, runs[0].find('|')), Args(false));
  EXPECT_EQ(runs[1].substr(0, runs[1].find('|')), Args(false));
  EXPECT_EQ(runs[2].substr(0, runs[2].find('|')), Args(true));
}

TEST_F(StartOperationTest, AHungEngineIsKilledAndReplaced) {
  settings_.waitMs = 300;
  // exec replaces the shell with sleep under the same process id, so hung.pid names exactly the
  // process that has to be killed.
  Engine("if [ $RUN = 1 ]; then echo $$ > \"$P/hung.pid\"; exec sleep 60; fi; touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 2u);
  pid_t hung = std::stoi(Slurp(program_ / "hung.pid"));
  // Signal 0 only asks whether the process exists. An ended process that nobody has waited for
  // still exists, so the check also requires that the engine was reaped.
  EXPECT_NE(kill(hung, 0), 0) << "the given-up engine still runs";
}

TEST_F(StartOperationTest, AStalledHeartbeatIsGivenUpAtTheSecondLook) {
  settings_.waitMs = 300;
  // The heartbeat already has content but never grows, so the engine is given up only when a later
  // look finds the same size.
  std::ofstream(program_ / "repasize.txt") << "...";
  Engine("if [ $RUN = 1 ]; then exec sleep 60; fi; touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(StartOperationTest, AGrowingHeartbeatOrACopyMarkerKeepsTheEngine) {
  settings_.waitMs = 400;
  std::ofstream(program_ / "repasize.txt") << ".";  // the first look sees content
  // Thirty steps of 0.05 seconds take at least 1.5 seconds, several times the wait of 400 ms, so
  // the engine survives only because the file grows between looks.
  Engine("i=0; while [ $i -lt 30 ]; do printf . >> \"$P/repasize.txt\"; sleep 0.05; i=$((i+1)); done;"
         " touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 1u);

  // Removing the log restarts the run count for the second half, and removing the heartbeat leaves
  // CPFILE as the only sign of life.
  fs::remove(program_ / "runs.txt");
  fs::remove(program_ / "repasize.txt");
  std::ofstream(program_ / "CPFILE") << ".";  // set before the engine starts, as a killed one leaves it
  // The script sleeps for longer than three waits without a heartbeat; one run in the log means
  // that the marker kept it alive.
  Engine("sleep 1.5; rm \"$P/CPFILE\"; touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(StartOperationTest, StopsAfterThreeRunsWithoutProgress) {
  Engine("echo 'erstelle nichts' >&2; echo 'Laufzeitfehler 3024: Datei alt.mdb nicht gefunden' >&2; exit 1");
  // No run touches a journal or the heartbeat, so the idle count reaches 3 and the loop ends.
  EXPECT_EQ(Start(), StartResult::kFailed);
  EXPECT_EQ(Runs().size(), 3u);
  // Of the two lines each run prints, the last one becomes the reason shown to the user.
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{
                              "Die Reparatur konnte nicht abgeschlossen werden: Laufzeitfehler 3024: Datei alt.mdb "
                              "nicht gefunden"}));
  EXPECT_EQ(ui_.visibility.back(), true);
  // Three runs with two lines each, all passed on to the user interface.
  EXPECT_EQ(ui_.lines.size(), 6u);
}

TEST_F(StartOperationTest, AMissingEngineIsReportedNotAwaited) {
  // Engine() wasn't called, so there is no program to launch. The operation stops at the first
  // failed launch and doesn't use up its three idle runs.
  EXPECT_EQ(Start(), StartResult::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  // Searching backwards from position 0 matches only at the start; the rest of the text depends on
  // the system's error.
  EXPECT_EQ(ui_.messages[0].rfind("Das Reparaturprogramm konnte nicht gestartet werden: ", 0), 0u);
}

TEST_F(StartOperationTest, PasswordTravelsInTheEnvironmentOnly) {
  settings_.password = "geheim";
  Engine("echo \"$TABFIXER_PASSWORD\" > \"$P/pw.txt\"; touch \"$T/REPAOK.TXT\"");
  EXPECT_EQ(Start(), StartResult::kFinished);
  EXPECT_EQ(Slurp(program_ / "pw.txt"), "geheim\n");
  // The logged line contains the whole argument string, so a password passed there would show up.
  EXPECT_EQ(Runs()[0].find("geheim"), std::string::npos);
}

}  // namespace
}  // namespace tabfix
