/*
 * Turns the command line into FrontendOptions and a repair result into an exit status.
 * ParseFrontendOptions sorts words into named options and bare words; the bare words are joined
 * into argumentString but not taken apart there. InputsFromArgumentString does that in a separate
 * step, cutting source and target off the front in turn. The two ways of naming the inputs exclude
 * each other, and a wrong call is reported by throwing Failure.
 */
#include "frontend/frontend_options.h"

#include <string_view>

#include "common/failure.h"
#include "common/repair_files.h"
#include "common/strings.h"

namespace tabfix {

// The two file names come from the shared constants, so the help follows when they change.
const std::string kFrontendUsage =
    "Aufruf: tabdesk [QUELLE?ZIEL? TRUE|FALSE]\n"
    "        tabdesk [--headless] --source QUELLE --target ZIEL [--data-only] [--overwrite] [--password-stdin]\n"
    "  --source PFAD       die zu reparierende Datenbank\n"
    "  --target PFAD       die neu aufzubauende Zieldatenbank: eine Datenbank im Format Jet 4 (.mdb)\n"
    "                      für eine Quelle von Access 97 bis 2003, eine im Format der Quelle (.accdb)\n"
    "                      für eine von Access 2007 bis 2019, eine verschlüsselte mit ihrem Kennwort\n"
    "                      verschlüsselt\n"
    "  --data-only         nur Datenimport in ein bestehendes Ziel\n"
    "  --overwrite         ein bestehendes Ziel ohne Rückfrage überschreiben\n"
    "  --password-stdin    das Kennwort der Quelle von der Standardeingabe lesen\n"
    "                      (oder in TABFIXER_PASSWORD angeben)\n"
    "  --headless          ohne Fenster arbeiten (ohne Display immer)\n"
    "  --help              diese Hilfe\n"
    "Umgebung:\n"
    "  TABDESK_WAIT_MS      Wartezeit auf den Herzschlag des Reparaturprogramms in ms, Vorgabe 600000\n"
    "  TABFIXER_PASSWORD    das Kennwort der Quelle\n"
    "  TABDESK_PROGRAM_DIR  der Programmordner (Reparaturprogramm tabfixer, Herzschlag, Marker,\n"
    "                       Rettungskopien); ohne ihn liegt tabfixer neben tabdesk, und die Dateien\n"
    "                       liegen dort, wenn der Ordner beschreibbar ist, sonst in\n"
    "                       $XDG_STATE_HOME/tabdesk (Vorgabe ~/.local/state/tabdesk)\n"
    "Rückgabewert ohne Fenster:\n"
    "  0  Datenbankpflege beendet, alle Tabellen und Datensätze übernommen\n"
    "  3  Datenbankpflege beendet, aber Tabellen oder Datensätze nicht übernommen\n"
    "     (siehe " + std::string(files::kReport) + " und " + files::kErrorJournal + " im Zielordner)\n"
    "  1  Start abgelehnt oder Reparatur fehlgeschlagen\n"
    "  2  falscher Aufruf\n";

// The switch has no default, so a compiler can warn when a new StartResult is not handled. A
// stopped repair counts as not done and gives 1.
int HeadlessExitStatus(StartResult result) {
  switch (result) {
    case StartResult::kFinished:
      return 0;
    case StartResult::kIncomplete:
      return 3;
    case StartResult::kRefused:
    case StartResult::kFailed:
    case StartResult::kStopped:
      break;
  }
  return 1;
}

std::string CutBeforeChar(std::string& s, const std::string& delimiter) { return SplitToken(s, delimiter, "l"); }

// The string is taken by value because each cut shortens it, so source must be cut before target.
// "a.mdb?b.mdb? TRUE" gives a.mdb, then b.mdb, and leaves " TRUE". The search is case-sensitive:
// "true" leaves dataImportOnly false.
StartInputs InputsFromArgumentString(std::string arguments) {
  StartInputs inputs;
  inputs.sourcePath = CutBeforeChar(arguments, "?");
  inputs.targetPath = CutBeforeChar(arguments, "?");
  inputs.dataImportOnly = arguments.find("TRUE") != std::string::npos;
  return inputs;
}

FrontendOptions ParseFrontendOptions(int argc, const char* const* argv) {
  FrontendOptions options;
  std::string bare;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Advancing i consumes the value, so the loop does not read it as an option, even when it
    // starts with "--". arg still views the option itself, which the error text names.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure(kErrInvalidArgument, "Wert fehlt nach " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--source") {
      options.inputs.sourcePath = value();
      options.optionsGiven = true;
    } else if (arg == "--target") {
      options.inputs.targetPath = value();
      options.optionsGiven = true;
    } else if (arg == "--data-only") {
      options.inputs.dataImportOnly = true;
      options.optionsGiven = true;
    } else if (arg == "--overwrite") {
      // optionsGiven stays unset here, since this option fills none of the inputs and may
      // accompany an argument string. The same holds for the password, headless and help options.
      options.overwrite = true;
    } else if (arg == "--password-stdin") {
      options.passwordFromStdin = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      // This has to come before the bare words, because a word with a single dash is otherwise
      // taken as part of the argument string.
      options.help = true;
    } else if (arg.starts_with("--")) {
      throw Failure(kErrInvalidArgument, "Unbekannte Option " + std::string(arg));
    } else {
      // Bare words form the argument string, joined as a shell split them.
      bare += (bare.empty() ? "" : " ") + std::string(arg);
      // A path with a blank survives unquoted: "/d/my", "a.mdb?/d/b.mdb?" and "TRUE" become "/d/my
      // a.mdb?/d/b.mdb? TRUE". Several blanks in a row come back as one.
      options.argumentString = bare;
    }
  }
  // Tested after the loop, so the order of the words does not matter.
  if (options.argumentString && options.optionsGiven)
    throw Failure(kErrInvalidArgument, "Argumentzeichenfolge und --source/--target schließen sich aus");
  return options;
}

}  // namespace tabfix
