// What a repair achieved so far, kept over all runs of one repair: the one
// place the report is made from. Every fact is appended as one line when it
// happens, so a run that dies loses none; loading replays the lines.
//
// Lines (UTF-8, fields separated by a tab; "\", tab, CR and LF in a table
// name or text written as \\ \t \r \n):
//   tabelle-aufgegeben <table> <why>         the table is not in the target, or lacks its rows
//   definition-abbruch <table>               the engine died building the table's definition
//   kopie-begonnen <table>                   the table was emptied; its row copy starts at row 0
//   zeile <table> <row> <reason>             source row number <row> is not in the target
//   zeile-gespeichert <table> <row>          ... after all (a later try stored it)
//   zeile-abbruch <table> <row>              the engine died at that row (-1: before the rows)
//   protokoll-abbruch <table> <row>          the engine died there writing a journal: no death at the row
//   kopie-fertig <table> <rows read>         the row copy of the table returned
//   beziehung-fehlt <relation> <why>         the relation could not be made in the target
//   fehlertabelle <table> <side table>       refused rows of the table are kept in that table
//   zeile-aufbewahrt <table> <row>           the refused row is kept there
//   zeile-teilweise <table> <row> <columns>  the row is in the target without those columns' values
//   zeile-zurueckgestellt <table> <row>      the row waits for its parent row in the same table
//   nachholen-begonnen <table> <rows read> <rows stored>   every row but the waiting ones was read, and
//                                            that many stored and committed; the waiting rows follow
//   zeile-nachgeholt <table> <row>           a waiting row was stored, after the others
//   spalte-umgewandelt <table> <column> <change>   the column holds its values in another type
//   objekt-fehlt <name> <kind> <why>         the query, form, report, ... is not in the target
//   objekte-begonnen Objekte / objekte-fertig Objekte   the carrying of the objects began / ended
//   objekte-kein-abbruch Objekte             the last carry ended without a death of the engine
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tabfix {

enum class RowLoss { kDamaged, kDuplicateKey, kMissingParent, kRefused, kEngineDied };

// The text of a reason in the report.
const char* RowLossText(RowLoss loss);

class RunRecord {
 public:
  struct Table {
    std::string name;
    bool copyBegun = false;
    std::optional<int64_t> rowsRead;  // set when the copy returned
    std::map<int64_t, RowLoss> lostRows;  // by source row number
    std::map<int64_t, int> deaths;        // by row number, -1 before the rows
    std::optional<int64_t> lastDeath;     // the row of the latest, or of a death writing a journal after it
    int definitionDeaths = 0;
    std::optional<std::string> givenUp;
    std::optional<std::string> sideTable;  // where refused rows are kept
    std::set<int64_t> keptRows;            // refused rows kept there
    std::vector<int64_t> keptOrder;        // the same, in the order they were kept
    std::map<int64_t, std::string> partlyRead;  // rows taken over without the values of those columns
    // Rows refused while their parent row in the same table was not stored
    // yet: they are stored after the others (nachholen), in this order.
    std::set<int64_t> waitingRows;
    struct Fetch {
      int64_t rowsRead = 0;
      int64_t storedBefore = 0;  // rows in the target when the waiting rows began
    };
    std::optional<Fetch> fetchBegun;
    std::vector<int64_t> fetchedRows;
    std::vector<std::pair<std::string, std::string>> convertedColumns;  // column, how
  };
  struct LostObject {
    std::string name;
    std::string kind;  // "Abfrage", "Formular", ...
    std::string why;
  };

  // The record in `path`, or an empty one that will be written there.
  static RunRecord Load(const std::string& path);

  void DefinitionDied(const std::string& table);
  void GiveUpTable(const std::string& table, const std::string& why);
  void CopyBegun(const std::string& table);
  void RowLost(const std::string& table, int64_t row, RowLoss loss);
  void RowStored(const std::string& table, int64_t row);
  void RowDied(const std::string& table, int64_t row);
  void DiedWritingJournal(const std::string& table, int64_t row);
  void CopyFinished(const std::string& table, int64_t rowsRead);
  void RelationLost(const std::string& relation, const std::string& why);
  void SideTableMade(const std::string& table, const std::string& sideTable);
  void RowKept(const std::string& table, int64_t row);
  void RowPartlyRead(const std::string& table, int64_t row, const std::string& columns);
  void RowWaits(const std::string& table, int64_t row);
  void FetchBegun(const std::string& table, int64_t rowsRead, int64_t storedBefore);
  void RowFetched(const std::string& table, int64_t row);
  void ColumnConverted(const std::string& table, const std::string& column, const std::string& change);
  void ObjectLost(const std::string& name, const std::string& kind, const std::string& why);
  void ObjectsBegun();
  void ObjectsDone();
  // The last carry ended in a journal write or by the user's stop: it is no
  // death of the engine at the objects, and its begin no longer counts.
  void ObjectsEndedWithoutDeath();
  // How often the carrying of the objects began; whether it ended.
  int ObjectsBegunCount() const { return objectsBegun_; }
  bool ObjectsDoneYet() const { return objectsDone_; }

  // True for a side table this repair made for refused rows.
  bool IsSideTable(const std::string& name) const;
  // Null when the record knows nothing of the table.
  const Table* Find(const std::string& table) const;
  // Tables in the order the record first named them.
  std::vector<const Table*> Tables() const;
  // Relation name -> why it is not in the target.
  const std::map<std::string, std::string>& LostRelations() const { return lostRelations_; }
  // Objects not in the target, in the order the record first named them;
  // a name and kind named again keep their first entry.
  const std::vector<LostObject>& LostObjects() const { return lostObjects_; }

 private:
  explicit RunRecord(std::string path) : path_(std::move(path)) {}
  Table& Entry(const std::string& table);
  void Apply(const std::vector<std::string>& fields);
  void Append(const std::vector<std::string>& fields);

  std::string path_;
  std::deque<Table> tables_;  // a deque: a Table stays where Find found it
  std::map<std::string, size_t> byKey_;  // folded name -> index in tables_
  std::map<std::string, std::string> lostRelations_;
  std::vector<LostObject> lostObjects_;
  int objectsBegun_ = 0;
  bool objectsDone_ = false;
};

}  // namespace tabfix
