/*
 * Takes the figures out of the engine's end message and builds the closing lines shown to the
 * user. ParseEndMessage works from both ends: it cuts known parts off the back, then reads the
 * rest from the front with a Cursor, and gives no figures at all if anything does not fit.
 * SummaryOf joins the result with the paths of the target, report and error journal, and
 * SummaryLines puts it into words. Matching is byte for byte, so the German texts here must stay
 * equal to those the engine writes.
 */
#include "frontend/repair_summary.h"

#include <filesystem>
#include <string_view>

#include "common/files.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"

namespace tabfix {
namespace {

// Reads the end message from the front; a failed Take leaves it where it was.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool Take(std::string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
  }
  // Takes the longest run of digits and dots, "48.213" in "48.213 von", and leaves it to
  // ParseGroupedNumber whether that is a number. If it is not, the cursor has not moved.
  std::optional<int64_t> Number() {
    size_t length = 0;
    while (length < rest_.size() && ((rest_[length] >= '0' && rest_[length] <= '9') || rest_[length] == '.')) ++length;
    const std::optional<int64_t> n = ParseGroupedNumber(rest_.substr(0, length));
    if (n) rest_.remove_prefix(length);
    return n;
  }
  // A grouped number followed by a blank and the noun in its number.
  std::optional<int64_t> Counted(std::string_view one, std::string_view many) {
    // Works on a copy, so a number followed by the wrong noun does not leave the cursor halfway.
    Cursor after(*this);
    const std::optional<int64_t> n = after.Number();
    // The singular can match the front of a plural: in "1 Tabellen" it takes "Tabelle", and the
    // caller's next Take then fails on the "n".
    if (!n || !after.Take(" ") || !after.Take(*n == 1 ? one : many)) return std::nullopt;
    *this = after;
    return n;
  }
  // The part "; N noun text" when it comes next.
  std::optional<int64_t> Part(std::string_view one, std::string_view many, std::string_view text) {
    // On a copy again: a part that turns out to be another one is still there in full for the next
    // call.
    Cursor part(*this);
    std::optional<int64_t> n;
    if (!part.Take("; ") || !(n = part.Counted(one, many)) || !part.Take(text)) return std::nullopt;
    *this = part;
    return n;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The part "; N noun text" at the end of `message`, cut off.
std::optional<int64_t> TakeLastPart(std::string_view& message, std::string_view one, std::string_view many,
                                    std::string_view text) {
  // A "; " inside a table name may be found here too. What follows it must then be exactly this
  // part up to the end of the message, or `message` stays uncut.
  const size_t start = message.rfind("; ");
  if (start == std::string_view::npos) return std::nullopt;
  Cursor part(message.substr(start));
  std::optional<int64_t> n = part.Part(one, many, text);
  if (!n || !part.Rest().empty()) return std::nullopt;
  message = message.substr(0, start);
  return n;
}

std::string Counted(int64_t n, const char* one, const char* many) { return GroupedNumber(n) + " " + (n == 1 ? one : many); }

}  // namespace

std::optional<EndFigures> ParseEndMessage(const std::string& line) {
  std::string_view message = line;
  // This has to go first, because TakeLastPart accepts a part only at the very end.
  const std::string seeAlso = std::string(", siehe ") + files::kErrorJournal;
  if (message.ends_with(seeAlso)) message.remove_suffix(seeAlso.size());
  EndFigures figures;
  // The parts after the given-up tables' names, whatever those names hold.
  figures.objectsLost = TakeLastPart(message, "Objekt", "Objekte", " nicht übernommen").value_or(0);
  // Objects come after relations in the message, so they are cut off first: "; 2 Beziehungen nicht
  // angelegt; 1 Objekt nicht übernommen" loses its second part above and its first here.
  figures.relationsLost = TakeLastPart(message, "Beziehung", "Beziehungen", " nicht angelegt").value_or(0);
  Cursor cursor(message);
  std::optional<int64_t> tables, taken, read;
  if (!cursor.Take("Datenbankpflege beendet: ") || !(tables = cursor.Counted("Tabelle", "Tabellen")) ||
      !cursor.Take(", ") || !(taken = cursor.Number()) || !cursor.Take(" von ") || !(read = cursor.Counted("Datensatz", "Datensätzen")) ||
      !cursor.Take(" übernommen"))
    return std::nullopt;
  figures.tables = *tables;
  figures.rowsTaken = *taken;
  figures.rowsRead = *read;
  // From here each part may be missing and then counts as 0, but those present must come in this
  // order.
  figures.rowsLost = cursor.Part("Datensatz", "Datensätze", " nicht übernommen").value_or(0);
  figures.rowsPartly = cursor.Part("Datensatz", "Datensätze", " nur teilweise übernommen").value_or(0);
  if (auto givenUp = cursor.Part("Tabelle", "Tabellen", " nicht oder nicht vollständig übernommen (")) {
    std::string_view names = cursor.Rest();
    // Names run to the last parenthesis, so one with its own survives: "(Kunden (alt), Orte)"
    // gives "Kunden (alt), Orte".
    if (!names.ends_with(")")) return std::nullopt;
    names.remove_suffix(1);
    figures.tablesGivenUp = *givenUp;
    figures.givenUpNames = names;
  } else if (!cursor.Rest().empty()) {
    // Leftover text means a message this code does not fully understand; no figures are better
    // than incomplete ones.
    return std::nullopt;
  }
  return figures;
}

RepairSummary SummaryOf(const std::string& endMessage, const std::string& targetPath) {
  RepairSummary summary;
  summary.endMessage = endMessage;
  summary.figures = ParseEndMessage(endMessage);
  std::error_code ec;
  // With `ec` a failure yields an empty path instead of an exception. Normalising works on the
  // text alone: "." and ".." are resolved without following symbolic links.
  summary.target = std::filesystem::absolute(targetPath, ec).lexically_normal().string();
  summary.folder = DirectoryOf(summary.target);
  // Looks at the disk now, so the engine must have finished writing; an absent file leaves the
  // field empty, which SummaryLines words as "keiner" or "keines".
  if (FileExists(summary.folder + files::kReport)) summary.report = summary.folder + files::kReport;
  if (FileExists(summary.folder + files::kErrorJournal)) summary.errorJournal = summary.folder + files::kErrorJournal;
  return summary;
}

std::vector<std::string> SummaryLines(const RepairSummary& summary) {
  std::vector<std::string> lines;
  // Without figures the list starts with the target database.
  if (const auto& f = summary.figures) {
    lines.push_back("Übernommen: " + Counted(f->tables, "Tabelle", "Tabellen") + ", " + GroupedNumber(f->rowsTaken) +
                    " von " + Counted(f->rowsRead, "Datensatz", "Datensätzen"));
    // Lost rows and given-up tables are told even at 0, so that a full success is stated; the
    // partly taken rows, relations and objects appear only above 0.
    lines.push_back("Nicht übernommen: " + (f->rowsLost == 0 ? std::string("kein Datensatz")
                                                               : Counted(f->rowsLost, "Datensatz", "Datensätze")));
    if (f->rowsPartly > 0) lines.push_back("Nur teilweise übernommen: " + Counted(f->rowsPartly, "Datensatz", "Datensätze"));
    lines.push_back("Aufgegebene Tabellen: " + (f->tablesGivenUp == 0 ? std::string("keine")
                                                                       : GroupedNumber(f->tablesGivenUp) + " (" +
                                                                             f->givenUpNames + ")"));
    if (f->relationsLost > 0) lines.push_back("Beziehungen nicht angelegt: " + GroupedNumber(f->relationsLost));
    if (f->objectsLost > 0) lines.push_back("Objekte nicht übernommen: " + GroupedNumber(f->objectsLost));
  }
  lines.push_back("Zieldatenbank: " + summary.target);
  lines.push_back("Bericht: " + (summary.report.empty() ? std::string("keiner") : summary.report));
  lines.push_back("Fehlerprotokoll: " + (summary.errorJournal.empty() ? std::string("keines") : summary.errorJournal));
  return lines;
}

}  // namespace tabfix
