/*
 * Turns the program's arguments into an EngineCommand and holds the help text. The arguments are
 * first joined into one string, so that quoted and unquoted command lines parse alike, and then
 * split at the question marks. Help has to be checked for before that, since the parser knows no
 * options.
 */
#include "engine/startup/command_line.h"

#include <string_view>

#include "common/repair_files.h"
#include "common/strings.h"

namespace tabfix {

// Built at program start because the marker's name is joined in, so another file's static
// initializer must not read it.
const std::string kEngineUsage =
    "Aufruf: tabfixer \"QUELLE?ZIEL? TRUE|FALSE\"\n"
    "Das Reparaturprogramm, das tabdesk startet und neu startet, bis die Reparatur fertig ist;\n"
    "ein Lauf je Aufruf. Die Argumente bilden eine Zeichenfolge (mit Leerzeichen verbunden):\n"
    "  QUELLE    die zu reparierende Datenbank\n"
    "  ZIEL      die neu aufzubauende Zieldatenbank: eine Datenbank im Format Jet 4 (.mdb) für eine\n"
    "            Quelle von Access 97 bis 2003, eine im Format der Quelle (.accdb) für eine von\n"
    "            Access 2007 bis 2019, eine verschlüsselte mit ihrem Kennwort verschlüsselt\n"
    "  TRUE      nur Datenimport in ein bestehendes Ziel; FALSE: vollständige Reparatur\n"
    "  --help    diese Hilfe\n"
    "Ist der Lauf vollständig, liegt " + std::string(files::kDoneMarker) + " im Zielordner; sonst den Aufruf wiederholen.\n"
    "Umgebung:\n"
    "  TABFIXER_WINDOW         shown, hidden oder none (ohne Fenster; ohne Display immer)\n"
    "  TABFIXER_PASSWORD       das Kennwort der Quelle\n"
    "  TABFIXER_JET3_CODEPAGE  Codepage der Texte einer Access-97-Quelle (Vorgabe: die der Datei)\n"
    "  TABDESK_PROGRAM_DIR     der Programmordner (Herzschlag, Marker, Rettungskopien); ohne ihn der\n"
    "                          Ordner des Programms, wenn beschreibbar, sonst $XDG_STATE_HOME/tabdesk\n"
    "                          (Vorgabe ~/.local/state/tabdesk)\n"
    "Rückgabewert:\n"
    "  0  Lauf beendet\n"
    "  1  Laufzeitfehler; ein weiterer Lauf kommt weiter\n"
    "  2  kein weiterer Lauf kann helfen; die letzte Zeile der Fehlerausgabe nennt den Grund\n"
    "  3  angehalten an einer Ladefolge, der der Lauf nicht folgen kann; ein Datenimport geht weiter\n"
    "  5  das Kennwort der Quelle (TABFIXER_PASSWORD) ist falsch; es wurde nichts geschrieben\n";

// argc counts the program name, so 2 means one argument; "--help" followed by more words goes on
// as a command line.
bool AsksForHelp(int argc, const char* const* argv) {
  if (argc != 2) return false;
  std::string_view arg = argv[1];
  return arg == "--help" || arg == "-h";
}

// "a.mdb?b.mdb?" and "TRUE" become "a.mdb?b.mdb? TRUE"; without arguments the result is empty.
std::string JoinArguments(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

std::optional<EngineCommand> ParseEngineCommandLine(std::string arguments) {
  EngineCommand command;
  // Each split takes its part off the local copy, so a path cannot set the flag: "TRUE.mdb?b.mdb?
  // FALSE" leaves only the FALSE to search.
  command.sourcePath = SplitToken(arguments, "?", "l");
  if (command.sourcePath.empty()) return std::nullopt;
  // An empty target is passed on unchecked; the source alone decides whether there is a command.
  command.targetPath = SplitToken(arguments, "?", "l");
  // Exactly "TRUE", anywhere in what is left.
  command.dataImportOnly = arguments.find("TRUE") != std::string::npos;
  return command;
}

}  // namespace tabfix
