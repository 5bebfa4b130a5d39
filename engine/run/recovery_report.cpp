/*
 * Turns the run record into German text: a one-line end message and a report with one line per
 * table, the encryption and sort order of source and target, and the relations and objects that
 * were lost. Counts go from the record through Sum, which both the completeness verdict and the
 * end message use, so the two rest on the same figures. The encryption and sort order lines do not
 * come from the record: they reopen both databases and read their headers. The order of calls
 * matters: missing tables are noted while both databases are open, and the report is written after
 * the target is closed.
 */
#include "engine/run/recovery_report.h"

#include "common/failure.h"
#include "common/repair_files.h"
#include "common/row_count_line.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/office_encryption_info.h"
#include "engine/run/state/journal_files.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/transfer/ace_types.h"

namespace tabfix {
namespace {

// Rows lost are a part of the rows read, so rows taken over are read - lost; partly read rows are
// not subtracted. The pointers in givenUp are borrowed from the record, which must outlive the
// totals.
struct Totals {
  int64_t tables = 0;
  int64_t read = 0;
  int64_t lost = 0;
  int64_t partlyRead = 0;
  int64_t converted = 0;
  std::vector<const RunRecord::Table*> givenUp;
};

Totals Sum(const RunRecord& record) {
  Totals totals;
  for (const RunRecord::Table* table : record.Tables()) {
    // An unset rowsRead means no row count was noted; a count of 0 is a value, so an empty table
    // that was copied still counts as a table.
    if (table->rowsRead) {
      ++totals.tables;
      totals.read += *table->rowsRead;
      totals.lost += static_cast<int64_t>(table->lostRows.size());
      totals.partlyRead += static_cast<int64_t>(table->partlyRead.size());
    }
    totals.converted += static_cast<int64_t>(table->convertedColumns.size());
    // Independent of the row count: a table given up midway is in this list and also adds its rows
    // to the sums above.
    if (table->givenUp) totals.givenUp.push_back(table);
  }
  return totals;
}

// Only exactly 1 takes the singular; 0 takes the plural. The caller passes the word in the case
// its sentence needs: "Datensätzen" after "von", otherwise "Datensätze".
std::string Plural(int64_t n, const char* one, const char* many) { return GroupedNumber(n) + " " + (n == 1 ? one : many); }

// With 10 rows read and 2 of them in lostRows the line starts "8 von 10 übernommen", and the 2 are
// then broken down by reason.
std::string TableLine(const RunRecord::Table& table) {
  // Without a row count there are no figures to give, so the reason for giving the table up is the
  // whole line. The report passes such a table only when givenUp is set.
  if (!table.rowsRead) return "  " + table.name + ": nicht übernommen; " + table.givenUp.value_or("");
  const int64_t read = *table.rowsRead;
  const int64_t lost = static_cast<int64_t>(table.lostRows.size());
  std::string line = "  " + table.name + ": " + GroupedNumber(read - lost) + " von " + GroupedNumber(read) + " übernommen";
  // Keyed by reason, so rows lost for the same reason share one count, and the reasons come in the
  // order of the enum, not of the rows.
  std::map<RowLoss, int64_t> reasons;
  for (const auto& [row, loss] : table.lostRows) ++reasons[loss];
  std::string why;
  for (const auto& [loss, count] : reasons) why += (why.empty() ? "" : ", ") + GroupedNumber(count) + " " + RowLossText(loss);
  if (!why.empty()) line += "; nicht übernommen: " + why;
  // These rows are already among those counted as taken over; only some of their column values are
  // missing.
  if (!table.partlyRead.empty())
    line += "; " + GroupedNumber(static_cast<int64_t>(table.partlyRead.size())) +
            " ohne die Werte einzelner Spalten übernommen (teilweise lesbar)";
  for (const auto& [column, change] : table.convertedColumns) line += "; Spalte '" + column + "': " + change + " übernommen";
  if (!table.keptRows.empty() && table.sideTable)
    line += "; davon " + GroupedNumber(static_cast<int64_t>(table.keptRows.size())) + " aufbewahrt in der Tabelle " +
            *table.sideTable;
  if (table.givenUp) line += "; " + *table.givenUp;
  return line;
}

}  // namespace

// Needs source and target open. What it adds must be in the record before the end message or the
// report is made, since a table given up here makes the run incomplete.
void NoteTablesTheTargetLacks(RunState& run) {
  std::vector<std::string> names;
  // A failure while reading the source's definitions ends only the collecting: names gathered up
  // to then are still checked below.
  Suppressed([&] {
    // A target that takes complex columns makes their value tables together with the column, so
    // such a table is not looked for by its source name.
    const bool complexColumns = TakesComplexColumns(run.targetDatabase->Version());
    for (const dao::TableDef& table : run.sourceDatabase->TableDefs())
      if (!IsSystemTable(table.Name()) && !(complexColumns && IsComplexValueTable(table))) names.push_back(table.Name());
  });
  for (const auto& name : names) {
    const RunRecord::Table* known = run.record.Find(name);
    // A table with a row count or a reason already has its line in the report; a second reason is
    // not put on it. The target is asked only about the remaining ones.
    if ((known != nullptr && (known->givenUp || known->rowsRead)) || run.targetDatabase->TableDefs().Contains(name)) continue;
    const std::string why = "Die Zieldatenbank hat keine Tabelle dieses Namens; ihre Datensätze fehlen.";
    AppendJournalLine(run.TargetFile(files::kErrorJournal), "Tabelle: " + name + " - " + why);
    run.record.GiveUpTable(name, why);
  }
}

// Converted columns do not count against completeness, as their values were taken over. The end
// message tests them separately, so that it still points to the error journal.
bool Complete(const RunRecord& record) {
  Totals totals = Sum(record);
  return totals.lost == 0 && totals.partlyRead == 0 && totals.givenUp.empty() && record.LostRelations().empty() &&
         record.LostObjects().empty();
}

// For 3 tables with 10 rows read and 2 lost: "Datenbankpflege beendet: 3 Tabellen, 8 von 10
// Datensätzen übernommen; 2 Datensätze nicht übernommen", then the pointer to the error journal.
// Each further part appears only when its count is above 0.
std::string EndMessage(const RunRecord& record) {
  Totals totals = Sum(record);
  std::string message = "Datenbankpflege beendet: " + Plural(totals.tables, "Tabelle", "Tabellen") + ", " +
                        GroupedNumber(totals.read - totals.lost) + " von " + Plural(totals.read, "Datensatz", "Datensätzen") +
                        " übernommen";
  if (totals.lost > 0) message += "; " + Plural(totals.lost, "Datensatz", "Datensätze") + " nicht übernommen";
  if (totals.partlyRead > 0)
    message += "; " + Plural(totals.partlyRead, "Datensatz", "Datensätze") + " nur teilweise übernommen";
  if (!totals.givenUp.empty()) {
    std::string names;
    for (const RunRecord::Table* table : totals.givenUp) names += (names.empty() ? "" : ", ") + table->name;
    message += "; " + Plural(static_cast<int64_t>(totals.givenUp.size()), "Tabelle", "Tabellen") +
               " nicht oder nicht vollständig übernommen (" + names + ")";
  }
  if (const size_t relations = record.LostRelations().size(); relations > 0)
    message += "; " + Plural(static_cast<int64_t>(relations), "Beziehung", "Beziehungen") + " nicht angelegt";
  if (const size_t objects = record.LostObjects().size(); objects > 0)
    message += "; " + Plural(static_cast<int64_t>(objects), "Objekt", "Objekte") + " nicht übernommen";
  if (totals.converted > 0)
    message += "; " + Plural(totals.converted, "Spalte", "Spalten") + " mit anderem Datentyp übernommen";
  if (!Complete(record) || totals.converted > 0) message += ", siehe " + std::string(files::kErrorJournal);
  return message;
}

namespace {

// The source as the run read it: the repaired working copy where the
// source's header did not read.
std::string SourceAsRead(const RunState& run) {
  // The data pass deletes the working copy after the report is written; the header lines below
  // depend on that order.
  return run.workingCopyUsed ? run.TargetFile(files::kWorkingCopy) : run.sourcePath;
}

// The scheme an encrypted ACE source was encrypted in, when it is not the
// one its target gets; empty otherwise.
std::string OtherScheme(jet::DatabaseFile& source) {
  std::string name;
  Suppressed([&] {
    // An unreadable page or encryption info leaves the name empty, as does the agile scheme; the
    // caller then leaves out the scheme and the "aber".
    const jet::Result<jet::Page> page0 = source.pages().Read(0);
    if (!page0) return;
    const jet::Result<jet::OfficeEncryptionInfo> info = jet::ReadOfficeEncryptionInfo(page0->view().bytes());
    if (!info) return;
    switch (info->scheme) {
      case jet::OfficeScheme::kAgile: break;
      case jet::OfficeScheme::kStandardAes: name = "AES, CryptoAPI"; break;
      case jet::OfficeScheme::kNonStandardAes: name = "AES ohne AES-Kennzeichen, CryptoAPI"; break;
      case jet::OfficeScheme::kRc4CryptoApi: name = "RC4, CryptoAPI"; break;
      case jet::OfficeScheme::kBinaryRc4: name = "RC4, Office binär"; break;
    }
  });
  return name;
}

// An encrypted ACE source's target is encrypted with the source's password,
// in AES-256 as Access 2010 and later encrypt. A target that is not (a Jet 4
// one) is said so, with the protection it has instead.
std::string EncryptionLine(const RunState& run) {
  std::string line;
  // The lines on encryption are an extra: when either database cannot be opened the line stays
  // empty and the rest of the report is still written.
  Suppressed([&] {
    const std::unique_ptr<jet::DatabaseFile> source = jet::DatabaseFile::Open(SourceAsRead(run), run.password);
    if (!source->header().IsAce() || source->header().database_key == 0) return;
    const jet::DatabaseHeader target = jet::DatabaseFile::Open(run.targetPath, run.password)->header();
    if (target.IsAce() && target.database_key != 0) {
      const std::string other = OtherScheme(*source);
      line = "  Die Quelle ist verschlüsselt" + (other.empty() ? "" : " (" + other + ")") +
             ", das Ziel ebenso: mit dem Kennwort der Quelle, " + (other.empty() ? "" : "aber ") +
             "in AES-256, wie Access ab 2010 verschlüsselt.";
    } else {
      line = "  Die Quelle ist verschlüsselt, das Ziel nicht.";
      if (!target.IsAce() && target.HasPassword())
        line += " Das Ziel ist eine Datenbank im Format Jet 4, nur mit dem Kennwort der Quelle geschützt.";
    }
    line += "\n";
  });
  return line;
}

// Collation 1033 is General: version 0 General legacy (Jet 4's and Access
// 2007's), version 1 General (Access 2010's). The writer writes no other.
constexpr uint16_t kGeneralSortOrder = 1033;

bool IsGeneral(const jet::DatabaseHeader& header) {
  return header.sort_order == kGeneralSortOrder && header.sort_version <= 1;
}

// Names of other sort orders, by collation id.
const char* SortOrderName(uint16_t order) {
  switch (order) {
    case 1025: return "Arabisch";
    case 1028: return "Chinesisch, traditionell";
    case 1029: return "Tschechisch";
    case 1030: return "Dänisch/Norwegisch";
    case 1032: return "Griechisch";
    case 1034: return "Spanisch, traditionell";
    case 1037: return "Hebräisch";
    case 1038: return "Ungarisch";
    case 1039: return "Isländisch";
    case 1041: return "Japanisch";
    case 1042: return "Koreanisch";
    case 1043: return "Niederländisch";
    case 1045: return "Polnisch";
    case 1049: return "Kyrillisch";
    case 1050: return "Kroatisch";
    case 1053: return "Schwedisch/Finnisch";
    case 1054: return "Thai";
    case 1055: return "Türkisch";
    case 1060: return "Slowenisch";
    case 2052: return "Chinesisch, vereinfacht";
    case 3082: return "Spanisch, modern";
    default: return nullptr;
  }
}

// "Türkisch (1055)", "Allgemein - Legacy (1033)", "1234 (Version 2)".
std::string SortOrderText(const jet::DatabaseHeader& header) {
  if (IsGeneral(header)) return header.sort_version == 0 ? "Allgemein - Legacy (1033)" : "Allgemein (1033)";
  const std::string version = header.sort_version == 0 ? "" : "Version " + std::to_string(header.sort_version);
  const char* name = SortOrderName(header.sort_order);
  // An order without a name is given by its number. This includes 1033 with a version above 1,
  // which IsGeneral refuses: version 2 gives "1033 (Version 2)".
  if (name == nullptr) return std::to_string(header.sort_order) + (version.empty() ? "" : " (" + version + ")");
  return std::string(name) + " (" + std::to_string(header.sort_order) + (version.empty() ? "" : ", " + version) + ")";
}

// A target that sorts its text otherwise than the source (as the repaired
// working copy's header gives the source's order) is said so. A Jet 3
// header has no version: its General is Jet 4's General legacy.
std::string SortOrderLine(const RunState& run) {
  std::string line;
  Suppressed([&] {
    const jet::DatabaseHeader source = jet::DatabaseFile::Open(SourceAsRead(run), run.password)->header();
    const jet::DatabaseHeader target = jet::DatabaseFile::Open(run.targetPath, run.password)->header();
    // Id and version must both agree. A source of 1033 version 0 and a target of 1033 version 1
    // are both General, yet they get the line, as "Allgemein - Legacy (1033)" against "Allgemein
    // (1033)".
    if (source.sort_order == target.sort_order && source.sort_version == target.sort_version) return;
    line = "  Die Quelle sortiert Text in der Sortierreihenfolge " + SortOrderText(source) + ", das Ziel in " +
           SortOrderText(target) +
           (IsGeneral(target) ? ": das Programm schreibt nur die Sortierreihenfolgen Allgemein und Allgemein - Legacy"
                              : std::string()) +
           ". Die Daten sind unverändert, nur die Reihenfolge von Text in Indizes und beim Sortieren kann abweichen.\n";
  });
  return line;
}

}  // namespace

// Failures outside the two header lines are passed on to the caller: the data pass ends the run on
// a write failure, before it sets the done marker and deletes the journals.
void WriteRecoveryReport(const RunState& run) {
  const RunRecord& record = run.record;
  std::string text = EndMessage(record) + "\n" + (Complete(record) ? files::kReportComplete : files::kReportIncomplete) + "\n\n";
  text += "Quelle: " + run.sourcePath + "\n";
  if (run.workingCopyUsed) {
    text += "  gelesen aus der reparierten Arbeitskopie " + run.TargetFile(files::kWorkingCopy) +
            " (die Quelle selbst blieb unverändert)\n";
    // What the repair changed in the copy's header: the source still shows it.
    std::string repairs;
    for (const std::string& repair : run.engine.HeaderRepairs(run.sourcePath))
      repairs += (repairs.empty() ? "" : "; ") + repair;
    if (!repairs.empty()) text += "  Kopfseite der Arbeitskopie erneuert: " + repairs + "\n";
  }
  text += "Ziel: " + run.targetPath + "\n";
  // Both calls return either a finished line with its line break or an empty string, so nothing
  // needs testing here.
  text += EncryptionLine(run);
  text += SortOrderLine(run);
  text += "Fehlerprotokoll: " + run.TargetFile(files::kErrorJournal) +
          " (eine Zeile je nicht übernommenem Datensatz, mit allen seinen Werten)\n\nTabellen:\n";
  // A table with neither a row count nor a reason is left out, for instance one known only by a
  // death while its definition was built.
  for (const RunRecord::Table* table : record.Tables())
    if (table->rowsRead || table->givenUp) text += TableLine(*table) + "\n";
  if (!record.LostRelations().empty()) text += "\nBeziehungen nicht angelegt:\n";
  for (const auto& [name, why] : record.LostRelations()) text += "  " + name + ": " + why + "\n";
  if (!record.LostObjects().empty()) text += "\nObjekte nicht übernommen:\n";
  for (const RunRecord::LostObject& object : record.LostObjects()) text += "  " + object.name + ": " + object.why + "\n";
  // The text is gathered in full first, so a failure while composing it comes before the report
  // file is touched.
  WriteWholeFile(run.TargetFile(files::kReport), text);
}

}  // namespace tabfix
