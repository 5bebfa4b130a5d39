/*
 * Turns facts about a repair into lines of a text file and such lines back into memory. The
 * recording methods build a list of fields and hand it to Append, which writes it escaped and then
 * gives it to Apply. Load sends the file's lines through Apply as well, so a replayed record
 * reaches its state by the same code as a live one. Apply files a fact under a table found by its
 * folded name, or with the relations or objects, and passes over lines it can't use.
 */
#include "engine/run/state/run_record.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "common/utf8.h"
#include "engine/run/state/journal_files.h"

namespace tabfix {
namespace {

// These words are the first field of the lines on disk. A changed word leaves the lines of an
// existing record unmatched, and Apply then ignores them.
constexpr char kGivenUp[] = "tabelle-aufgegeben";
constexpr char kDefinitionDied[] = "definition-abbruch";
constexpr char kCopyBegun[] = "kopie-begonnen";
constexpr char kRowLost[] = "zeile";
constexpr char kRowStored[] = "zeile-gespeichert";
constexpr char kRowDied[] = "zeile-abbruch";
constexpr char kDiedWritingJournal[] = "protokoll-abbruch";
constexpr char kCopyFinished[] = "kopie-fertig";
constexpr char kRelationLost[] = "beziehung-fehlt";
constexpr char kSideTable[] = "fehlertabelle";
constexpr char kRowKept[] = "zeile-aufbewahrt";
constexpr char kRowPartlyRead[] = "zeile-teilweise";
constexpr char kRowWaits[] = "zeile-zurueckgestellt";
constexpr char kFetchBegun[] = "nachholen-begonnen";
constexpr char kRowFetched[] = "zeile-nachgeholt";
constexpr char kColumnConverted[] = "spalte-umgewandelt";
constexpr char kObjectLost[] = "objekt-fehlt";
constexpr char kObjectsBegun[] = "objekte-begonnen";
constexpr char kObjectsDone[] = "objekte-fertig";
constexpr char kObjectsNoDeath[] = "objekte-kein-abbruch";
// Fills the second field of the object lines, because Apply drops a line whose second field is
// absent or empty.
constexpr char kObjects[] = "Objekte";

// Indexed by RowLoss: RowLost writes the name at the enumerator's value and LossNamed casts the
// index back, so both lists must keep the same order.
constexpr const char* kLossNames[] = {"beschaedigt", "doppelter-schluessel", "fehlender-bezug", "abgelehnt",
                                      "abbruch"};

// A raw tab would split a field and a raw LF would end the line. The backslash is doubled so that
// a name holding a backslash and a "t" doesn't come back as a tab.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Goes left to right and takes each pair once: two backslashes and a "t" give one backslash and a
// "t", not a backslash and a tab.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no partner and stays as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Splits first and unescapes each piece after, so a tab inside a name never counts as a separator.
// An empty line gives one empty field, which Apply drops for want of a second.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(Unescape(line.substr(start, tab - start)));
  fields.push_back(Unescape(line.substr(start)));
  return fields;
}

// A number the record wrote; a damaged one reads as nullopt.
std::optional<int64_t> Number(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x" stops at the "x" and an empty text fails at once.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void Erase(std::vector<int64_t>& rows, int64_t row) { rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end()); }

// The row is in the target.
void Stored(RunRecord::Table& table, int64_t row) {
  // A row in the target can't be lost, kept aside or waiting too. Its partlyRead entry stays,
  // since a stored row may still lack values.
  table.lostRows.erase(row);
  // The vector is searched only when the set held the row.
  if (table.keptRows.erase(row) != 0) Erase(table.keptOrder, row);
  table.waitingRows.erase(row);
}

std::optional<RowLoss> LossNamed(const std::string& name) {
  for (size_t k = 0; k < std::size(kLossNames); ++k)
    if (name == kLossNames[k]) return static_cast<RowLoss>(k);
  return std::nullopt;
}

}  // namespace

const char* RowLossText(RowLoss loss) {
  switch (loss) {
    case RowLoss::kDamaged: return "beschädigt oder unlesbar";
    case RowLoss::kDuplicateKey: return "doppelter Schlüssel";
    case RowLoss::kMissingParent: return "fehlender Datensatz der übergeordneten Tabelle";
    case RowLoss::kRefused: return "vom Ziel abgelehnt";
    case RowLoss::kEngineDied: return "Reparaturprogramm brach daran zweimal ab";
  }
  return "";
}

RunRecord RunRecord::Load(const std::string& path) {
  RunRecord record(path);
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened ends the loop at once and leaves the record empty.
  for (std::string line; in && std::getline(in, line);) {
    // A line cut off by a death has no line end and is no fact.
    if (in.eof()) break;
    record.Apply(SplitFields(line));
  }
  return record;
}

RunRecord::Table& RunRecord::Entry(const std::string& table) {
  // The size before the push is the index the new entry gets. "Kunden" followed by "KUNDEN" gives
  // one entry, which keeps the first spelling.
  auto [at, added] = byKey_.emplace(FoldCase(table), tables_.size());
  if (added) {
    Table entry;
    entry.name = table;
    tables_.push_back(std::move(entry));
  }
  return tables_[at->second];
}

void RunRecord::Apply(const std::vector<std::string>& f) {
  if (f.size() < 2 || f[1].empty()) return;
  const std::string& kind = f[0];
  // Read once for the kinds with a number in the third field. If it is damaged, their conditions
  // fail and the line has no effect.
  std::optional<int64_t> n = f.size() > 2 ? Number(f[2]) : std::nullopt;
  if (kind == kGivenUp && f.size() > 2) {
    Entry(f[1]).givenUp = f[2];
  } else if (kind == kDefinitionDied) {
    ++Entry(f[1]).definitionDeaths;
  } else if (kind == kCopyBegun) {
    Table& table = Entry(f[1]);
    // Only what describes the rows of the emptied table is reset. Deaths stay, so they add up over
    // several copies: a death at row 7, a new copy and another death there leave deaths[7] at 2.
    table.copyBegun = true;
    table.rowsRead.reset();
    table.lostRows.clear();
    table.keptRows.clear();
    table.keptOrder.clear();
    table.partlyRead.clear();
    table.waitingRows.clear();
    table.fetchBegun.reset();
    table.fetchedRows.clear();
  } else if (kind == kRowLost && n && f.size() > 3) {
    // An unknown reason makes no table entry; a later known one replaces the earlier.
    if (auto loss = LossNamed(f[3])) Entry(f[1]).lostRows[*n] = *loss;
  } else if (kind == kRowStored && n) {
    Stored(Entry(f[1]), *n);
  } else if (kind == kRowWaits && n) {
    Table& table = Entry(f[1]);
    table.waitingRows.insert(*n);
    // A row that waits again is no longer fetched. Waiting, fetched, waiting, fetched for row 5
    // leaves it in the list once.
    Erase(table.fetchedRows, *n);
  } else if (kind == kFetchBegun && n && f.size() > 3) {
    if (std::optional<int64_t> stored = Number(f[3])) Entry(f[1]).fetchBegun = Table::Fetch{*n, *stored};
  } else if (kind == kRowFetched && n) {
    Table& table = Entry(f[1]);
    Stored(table, *n);
    table.fetchedRows.push_back(*n);
  } else if (kind == kRowDied && n) {
    ++Entry(f[1]).deaths[*n];
    Entry(f[1]).lastDeath = *n;
  } else if (kind == kDiedWritingJournal && n) {
    // Moves lastDeath but leaves the count in deaths alone, so this death isn't held against the
    // row.
    Entry(f[1]).lastDeath = *n;
  } else if (kind == kCopyFinished && n) {
    Entry(f[1]).rowsRead = *n;
  } else if (kind == kColumnConverted && f.size() > 3) {
    auto& columns = Entry(f[1]).convertedColumns;
    // The first change noted for a column stands, whatever the letter case of later ones.
    const bool known = std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return EqualsIgnoreCase(c.first, f[2]); });
    if (!known) columns.emplace_back(f[2], f[3]);
  } else if (kind == kSideTable && f.size() > 2) {
    Entry(f[1]).sideTable = f[2];
  } else if (kind == kRowPartlyRead && n && f.size() > 3) {
    Entry(f[1]).partlyRead[*n] = f[3];
  } else if (kind == kRowKept && n) {
    Table& table = Entry(f[1]);
    // Added to the order only when new to the set, so both hold the same rows.
    if (table.keptRows.insert(*n).second) table.keptOrder.push_back(*n);
  } else if (kind == kRelationLost && f.size() > 2) {
    lostRelations_[f[1]] = f[2];
  } else if (kind == kObjectsBegun) {
    ++objectsBegun_;
  } else if (kind == kObjectsNoDeath) {
    // Takes back one begin: two begins and one such line leave 1. The floor keeps a line without a
    // begin from going below 0.
    objectsBegun_ = std::max(0, objectsBegun_ - 1);
  } else if (kind == kObjectsDone) {
    objectsDone_ = true;
  } else if (kind == kObjectLost && f.size() > 3) {
    // The name is compared without letter case, the kind exactly, so a query and a form of one
    // name are two losses.
    const bool known = std::any_of(lostObjects_.begin(), lostObjects_.end(), [&](const LostObject& object) {
      return EqualsIgnoreCase(object.name, f[1]) && object.kind == f[2];
    });
    if (!known) lostObjects_.push_back({f[1], f[2], f[3]});
  }
}

void RunRecord::Append(const std::vector<std::string>& fields) {
  std::string line;
  // The empty line tells the first field from the rest, which works because that field is a kind
  // word and never empty. A lost row gives "zeile", tab, "Kunde", tab, "7", tab, "abgelehnt".
  for (const auto& field : fields) line += (line.empty() ? "" : "\t") + Escape(field);
  // Written before it is believed: a failed write leaves memory and file alike.
  AppendBytes(path_, line + "\n");
  // Gets the fields unescaped, just as SplitFields returns them on loading.
  Apply(fields);
}

void RunRecord::DefinitionDied(const std::string& table) { Append({kDefinitionDied, table}); }

void RunRecord::GiveUpTable(const std::string& table, const std::string& why) { Append({kGivenUp, table, why}); }

void RunRecord::CopyBegun(const std::string& table) { Append({kCopyBegun, table}); }

void RunRecord::RowLost(const std::string& table, int64_t row, RowLoss loss) {
  Append({kRowLost, table, std::to_string(row), kLossNames[static_cast<size_t>(loss)]});
}

void RunRecord::RowStored(const std::string& table, int64_t row) { Append({kRowStored, table, std::to_string(row)}); }

void RunRecord::RowDied(const std::string& table, int64_t row) { Append({kRowDied, table, std::to_string(row)}); }

void RunRecord::DiedWritingJournal(const std::string& table, int64_t row) {
  Append({kDiedWritingJournal, table, std::to_string(row)});
}

void RunRecord::CopyFinished(const std::string& table, int64_t rowsRead) {
  Append({kCopyFinished, table, std::to_string(rowsRead)});
}

void RunRecord::RelationLost(const std::string& relation, const std::string& why) {
  Append({kRelationLost, relation, why});
}

void RunRecord::SideTableMade(const std::string& table, const std::string& sideTable) {
  Append({kSideTable, table, sideTable});
}

void RunRecord::RowPartlyRead(const std::string& table, int64_t row, const std::string& columns) {
  Append({kRowPartlyRead, table, std::to_string(row), columns});
}

void RunRecord::RowWaits(const std::string& table, int64_t row) { Append({kRowWaits, table, std::to_string(row)}); }

void RunRecord::FetchBegun(const std::string& table, int64_t rowsRead, int64_t storedBefore) {
  Append({kFetchBegun, table, std::to_string(rowsRead), std::to_string(storedBefore)});
}

void RunRecord::RowFetched(const std::string& table, int64_t row) { Append({kRowFetched, table, std::to_string(row)}); }

void RunRecord::ColumnConverted(const std::string& table, const std::string& column, const std::string& change) {
  Append({kColumnConverted, table, column, change});
}

void RunRecord::RowKept(const std::string& table, int64_t row) { Append({kRowKept, table, std::to_string(row)}); }

void RunRecord::ObjectLost(const std::string& name, const std::string& kind, const std::string& why) {
  Append({kObjectLost, name, kind, why});
}

void RunRecord::ObjectsBegun() { Append({kObjectsBegun, kObjects}); }

void RunRecord::ObjectsDone() { Append({kObjectsDone, kObjects}); }
void RunRecord::ObjectsEndedWithoutDeath() { Append({kObjectsNoDeath, kObjects}); }

bool RunRecord::IsSideTable(const std::string& name) const {
  // Side table names are values in the entries, not keys of byKey_, so every entry is looked at.
  for (const Table& table : tables_)
    if (table.sideTable && EqualsIgnoreCase(*table.sideTable, name)) return true;
  return false;
}

const RunRecord::Table* RunRecord::Find(const std::string& table) const {
  // Unlike Entry, a lookup adds nothing for an unknown name.
  auto at = byKey_.find(FoldCase(table));
  return at == byKey_.end() ? nullptr : &tables_[at->second];
}

std::vector<const RunRecord::Table*> RunRecord::Tables() const {
  std::vector<const Table*> out;
  // The pointers lead into this record, so they show later facts and must not outlive it.
  for (const Table& table : tables_) out.push_back(&table);
  return out;
}

}  // namespace tabfix
