#include "dbengine/model/compact_objects.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/failure.h"
#include "common/table_names.h"
#include "common/utf8.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/model/compact_tables.h"
#include "dbengine/model/value_conversion.h"

namespace tabfix::dao {
namespace {

using Row = std::map<std::string, jet::Value>;

constexpr int16_t kLocalTable = jet::kObjectLocalTable;
constexpr int16_t kDatabaseObject = 2;
constexpr int16_t kContainer = 3;
constexpr int16_t kRelationship = jet::kObjectRelationship;
// Access's documents.
constexpr int16_t kForm = -32768;
constexpr int16_t kMacro = -32766;
constexpr int16_t kReport = -32764;
constexpr int16_t kModule = -32761;
constexpr int16_t kUser = -32758;
constexpr int16_t kDatabaseDocument = -32757;
constexpr int16_t kDataAccessPage = -32756;
constexpr char kSystemTable[] = "Systemtabelle";
// The lowest int32, -2147483648. New ids count upward from here, or from one past the target's
// highest negative id.
constexpr int32_t kFirstSyntheticId = static_cast<int32_t>(0x80000000u);

// An absent column and a value that yields no number both read as 0, so callers cannot tell them
// from a stored 0.
int32_t NumberIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  return found == row.end() ? 0 : static_cast<int32_t>(NumberOf(found->second).value_or(0));
}

std::string TextIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  const std::string* text = found == row.end() ? nullptr : std::get_if<std::string>(&found->second.payload());
  return text ? *text : "";
}

// Gives empty bytes for an absent column or another payload; SidMap passes such a value through
// unchanged.
jet::Bytes BytesIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  const jet::Bytes* bytes = found == row.end() ? nullptr : std::get_if<jet::Bytes>(&found->second.payload());
  return bytes ? *bytes : jet::Bytes{};
}

jet::Value Long(int32_t value) { return jet::Value(jet::DaoType::kLong, value); }
jet::Value Binary(jet::Bytes value) { return jet::Value(jet::DaoType::kBinary, std::move(value)); }

// A row of a source table with the fields that read, and why the others
// did not.
struct SourceRow {
  Row row;
  std::optional<Failure> damage;
};

std::vector<SourceRow> SourceRows(Database& source, const std::string& table, std::optional<Failure>& unreadable) {
  std::vector<SourceRow> rows;
  std::optional<Recordset> records;
  unreadable = Suppressed([&] { records.emplace(source.OpenRecordset(table)); });
  if (unreadable) return rows;
  for (; !records->Eof(); records->MoveNext()) {
    SourceRow& read = rows.emplace_back();
    for (const Field& field : records->Fields()) {
      std::optional<Failure> failure = Suppressed([&] { read.row.emplace(field.Name(), field.Value()); });
      if (failure && !read.damage) read.damage = failure;
    }
  }
  return rows;
}

// The kind of a catalog row as Access names it.
std::string KindOf(int32_t type) {
  switch (type) {
    case jet::kObjectLinkedOdbcTable:
    case jet::kObjectLinkedTable: return "verknüpfte Tabelle";
    case jet::kObjectQuery: return "Abfrage";
    case kDatabaseObject: return "Datenbank";
    case kContainer: return "Container";
    case kForm: return "Formular";
    case kMacro: return "Makro";
    case kReport: return "Bericht";
    case kModule: return "Modul";
    case kUser: return "Benutzer";
    case kDatabaseDocument: return "Datenbankdokument";
    case kDataAccessPage: return "Datenzugriffsseite";
    default: return "Objekt";
  }
}

// A system table of the target, its rows by column name.
class TargetTable {
 public:
  TargetTable(jet::DatabaseWriter& target, const std::string& name) : store_(target.Table(name)) {}

  // Reads the whole table before returning, so a caller can delete and insert rows while it walks
  // the result, as CopyTableFlags does.
  std::vector<std::pair<jet::RowPointer, Row>> Rows() {
    std::vector<std::pair<jet::RowPointer, Row>> rows;
    const std::vector<jet::Column>& columns = store_.definition().columns;
    for (jet::RowPointer at : store_.Rows()) {
      const std::vector<jet::Value> values = store_.Read(at);
      Row row;
      for (size_t k = 0; k < columns.size() && k < values.size(); ++k) row.emplace(columns[k].name, values[k]);
      rows.emplace_back(at, std::move(row));
    }
    return rows;
  }

  // Columns the row lacks are stored as null.
  void Insert(const Row& row) {
    // The values must follow the target's column order, so the loop runs over the target's
    // definition. A column that only the source has is dropped without notice.
    std::vector<jet::Value> values;
    for (const jet::Column& column : store_.definition().columns) {
      auto found = row.find(column.name);
      values.push_back(found != row.end() ? found->second : jet::Value::Null(jet::DaoTypeOfJetType(column.type)));
    }
    store_.Insert(std::move(values));
  }

  // A refused new row puts the old one back.
  void Replace(jet::RowPointer at, const Row& old_row, const Row& new_row) {
    // The old row goes first, so the two never stand in the table together. The failure is still
    // thrown after the old row is back, which lets the caller count it.
    store_.Delete(at);
    try {
      Insert(new_row);
    } catch (const Failure&) {
      Insert(old_row);
      throw;
    }
  }

 private:
  jet::TableStore& store_;
};

// SIDs of Jet's built-in accounts differ from the Admin SID by fixed bytes
// (catalog_rows.h): Users 01 00, the Jet objects' owner 01 02, Admins 02 00.
class SidMap {
 public:
  SidMap(jet::Bytes from_admin, jet::Bytes to_admin) : from_(std::move(from_admin)), to_(std::move(to_admin)) {}

  // XOR with the source's Admin SID leaves the account's fixed difference, and XOR of that with
  // the target's Admin SID gives the same account there. With Admin A0 10 in the source and 33 44
  // in the target, A1 10 differs by 01 00 and becomes 32 44.
  jet::Bytes operator()(const jet::Bytes& sid) const {
    // Only two-byte SIDs follow the pattern. If either Admin SID was not found, its bytes are
    // empty and every SID stays as it is.
    if (sid.size() != 2 || from_.size() != 2 || to_.size() != 2) return sid;
    const uint8_t first = sid[0] ^ from_[0];
    const uint8_t second = sid[1] ^ from_[1];
    static constexpr uint8_t kAccounts[][2] = {{0, 0}, {1, 0}, {1, 2}, {2, 0}};
    for (const auto& account : kAccounts)
      if (first == account[0] && second == account[1])
        return {static_cast<uint8_t>(to_[0] ^ first), static_cast<uint8_t>(to_[1] ^ second)};
    return sid;
  }

 private:
  jet::Bytes from_;
  jet::Bytes to_;
};

// Catalog flags for DAO's TableDef.Attributes.
int32_t CatalogFlags(int32_t attributes) {
  const uint32_t system = static_cast<uint32_t>(attributes) & static_cast<uint32_t>(kSystemObject);
  const uint32_t hidden = (attributes & kHiddenObject) != 0 ? jet::catalog_flags::kHidden : 0;
  return static_cast<int32_t>(system | hidden);
}

bool IsDatabaseRow(const Row& row) {
  return NumberIn(row, "Type") == kDatabaseObject && TextIn(row, "Name") == "MSysDb";
}

class ObjectCopy {
 public:
  ObjectCopy(Database& source, jet::DatabaseWriter& target, ObjectsCopied& copied)
      : source_(source), target_(target), copied_(copied), objects_(target, "MSysObjects") {}

  void Run() {
    std::optional<Failure> unreadable;
    const std::vector<SourceRow> objects = Read("MSysObjects", unreadable);
    for (size_t k = 0; k < objects.size(); ++k) Describe(objects[k].row, k);
    const std::vector<SourceRow> queries = Read("MSysQueries", unreadable);
    const std::vector<SourceRow> aces = Read("MSysACEs", unreadable);
    MarkDamage(queries, "MSysQueries", "eine Zeile seiner Abfragedefinition ist nicht lesbar: ");
    MarkDamage(aces, "MSysACEs", "ein Eintrag seiner Berechtigungen ist nicht lesbar: ");
    jet::Bytes from_admin;
    for (const SourceRow& object : objects)
      if (from_admin.empty() && !object.damage && IsDatabaseRow(object.row)) from_admin = BytesIn(object.row, "Owner");
    jet::Bytes to_admin;
    for (auto& [at, row] : objects_.Rows()) {
      present_[KeyOf(NumberIn(row, "ParentId"), TextIn(row, "Name"))] = NumberIn(row, "Id");
      if (NumberIn(row, "Id") < 0) next_id_ = std::max(next_id_, NumberIn(row, "Id") + 1);
      if (to_admin.empty() && IsDatabaseRow(row)) to_admin = BytesIn(row, "Owner");
    }
    const SidMap sids(from_admin, to_admin);
    CopyObjects(objects, sids);
    CopyTableFlags(objects);
    CopyDatabaseProperties(objects);
    CopyFollowers("MSysQueries", queries, nullptr);
    CopyFollowers("MSysACEs", aces, &sids);
  }

 private:
  using Key = std::pair<int32_t, std::string>;
  static Key KeyOf(int32_t parent, const std::string& name) { return {parent, FoldCase(name)}; }

  struct Described {
    std::string name;
    std::string kind;
  };

  // A source table that cannot be opened is named; without MSysQueries no
  // query has its definition, so none is copied.
  std::vector<SourceRow> Read(const std::string& table, std::optional<Failure>& unreadable) {
    std::vector<SourceRow> rows = SourceRows(source_, table, unreadable);
    if (unreadable) Lose({table, kSystemTable}, "nicht lesbar: " + unreadable->Text());
    if (unreadable && table == "MSysQueries")
      for (const auto& [id, described] : described_)
        if (described.kind == KindOf(jet::kObjectQuery))
          damaged_.try_emplace(id, "seine Abfragedefinition ist nicht lesbar: " + unreadable->Text());
    return rows;
  }

  static bool Placed(const Row& row) {
    return row.contains("Id") && row.contains("ParentId") && row.contains("Name") && row.contains("Type");
  }

  void Describe(const Row& row, size_t position) {
    std::string name = TextIn(row, "Name");
    if (!row.contains("Name")) name = "Katalogzeile " + std::to_string(position + 1);
    const Described described{name, row.contains("Type") ? KindOf(NumberIn(row, "Type")) : "Objekt"};
    if (row.contains("Id")) described_.try_emplace(NumberIn(row, "Id"), described);
    if (!Placed(row)) unplaced_.push_back(described);
  }

  // A damaged row of `table` costs its object (column ObjectId); one whose
  // object cannot be told is named under the table.
  void MarkDamage(const std::vector<SourceRow>& rows, const std::string& table, const std::string& why) {
    for (const SourceRow& row : rows) {
      if (!row.damage) continue;
      if (row.row.contains("ObjectId")) {
        damaged_.try_emplace(NumberIn(row.row, "ObjectId"), why + row.damage->Text());
      } else {
        Lose({table, kSystemTable}, "eine Zeile ist nicht lesbar: " + row.damage->Text());
      }
    }
  }

  void Lose(const Described& object, const std::string& why) {
    copied_.skipped.push_back({object.name, object.kind, why});
  }
  void Lose(int32_t id, const std::string& why) { Lose(described_[id], why); }

  // New ids are settled parents first (a row waits for its parent's); the
  // rows then go in in the source's order, which readers that look objects
  // up by name alone depend on.
  void CopyObjects(const std::vector<SourceRow>& objects, const SidMap& sids) {
    for (const Described& object : unplaced_) Lose(object, "seine Katalogzeile ist nicht lesbar");
    std::set<int32_t> source_ids;
    std::vector<const SourceRow*> pending;
    for (const SourceRow& object : objects) {
      if (!Placed(object.row)) continue;
      source_ids.insert(NumberIn(object.row, "Id"));
      const int32_t type = NumberIn(object.row, "Type");
      if (type != kLocalTable && type != kRelationship) pending.push_back(&object);
    }
    for (bool progress = true; progress;) {
      progress = false;
      std::erase_if(pending, [&](const SourceRow* object) {
        const int32_t parent = NumberIn(object->row, "ParentId");
        if (!ids_.contains(parent) && source_ids.contains(parent)) return false;
        progress = true;
        AssignId(*object);
        return true;
      });
    }
    for (const SourceRow* object : pending) Lose(NumberIn(object->row, "Id"), "sein Container wurde nicht übernommen");
    for (const SourceRow& object : objects)
      if (Placed(object.row) && new_ids_.contains(NumberIn(object.row, "Id"))) Insert(object.row, sids);
  }

  // A damaged object gets no id, so that what lies inside it waits.
  void AssignId(const SourceRow& object) {
    const int32_t id = NumberIn(object.row, "Id");
    const int32_t source_parent = NumberIn(object.row, "ParentId");
    const int32_t parent = ids_.contains(source_parent) ? ids_[source_parent] : source_parent;
    auto existing = present_.find(KeyOf(parent, TextIn(object.row, "Name")));
    if (existing != present_.end()) {
      ids_[id] = existing->second;
      return;
    }
    if (object.damage) {
      Lose(id, "seine Katalogzeile ist nicht lesbar: " + object.damage->Text());
    } else if (auto damage = damaged_.find(id); damage != damaged_.end()) {
      Lose(id, damage->second);
    } else {
      ids_[id] = next_id_++;
      new_ids_.insert(id);
    }
  }

  // A refused row takes its query rows and entries with it.
  void Insert(const Row& row, const SidMap& sids) {
    const int32_t id = NumberIn(row, "Id");
    const int32_t parent = NumberIn(row, "ParentId");
    Row copy = row;
    copy.insert_or_assign("Id", Long(ids_[id]));
    copy.insert_or_assign("ParentId", Long(ids_.contains(parent) ? ids_[parent] : parent));
    if (copy.contains("Owner")) copy.insert_or_assign("Owner", Binary(sids(BytesIn(row, "Owner"))));
    if (auto failure = Suppressed([&] { objects_.Insert(copy); })) {
      new_ids_.erase(id);
      Lose(id, "vom Ziel abgelehnt: " + failure->Text());
    } else {
      ++copied_.objects;
    }
  }

  // Tables were made by the writer without the source's catalog flags. A
  // table no catalog row names (its row lost) has those the source's
  // catalog was given back for it.
  void CopyTableFlags(const std::vector<SourceRow>& objects) {
    std::map<std::string, int32_t> flags;
    std::set<std::string> named;
    for (const SourceRow& object : objects) {
      named.insert(FoldCase(TextIn(object.row, "Name")));
      if (!object.damage && NumberIn(object.row, "Type") == kLocalTable)
        flags[FoldCase(TextIn(object.row, "Name"))] = NumberIn(object.row, "Flags");
    }
    Suppressed([&] {
      for (const TableDef& table : source_.TableDefs())
        if (table.Attributes() != 0 && !named.contains(FoldCase(table.Name())))
          flags[FoldCase(table.Name())] = CatalogFlags(table.Attributes());
    });
    for (auto& [at, row] : objects_.Rows()) {
      auto wanted = flags.find(FoldCase(TextIn(row, "Name")));
      if (NumberIn(row, "Type") != kLocalTable || wanted == flags.end()) continue;
      if (wanted->second == NumberIn(row, "Flags")) continue;
      Row flagged = row;
      flagged.insert_or_assign("Flags", Long(wanted->second));
      if (auto failure = Suppressed([&, &at = at, &row = row] { objects_.Replace(at, row, flagged); }))
        Lose({TextIn(row, "Name"), "Tabelle"}, "ihre Kennzeichen (ausgeblendet, Systemobjekt) wurden abgelehnt: " +
                                                   failure->Text());
    }
  }

  // The database's own properties (Access's AccessVersion, StartUpForm,
  // AppTitle, ...) are the property data of MSysDb, a row the target has
  // already: it takes the source's when it has none. A Jet 3 source's are in
  // its code page, which a Jet 4 file does not read; they stay behind.
  void CopyDatabaseProperties(const std::vector<SourceRow>& objects) {
    if (source_.Version() != "4.0") return;
    const Described database{"MSysDb", KindOf(kDatabaseObject)};
    auto source = std::find_if(objects.begin(), objects.end(), [](const SourceRow& o) { return IsDatabaseRow(o.row); });
    if (source == objects.end()) return;
    if (!source->row.contains("LvProp")) {
      if (source->damage) Lose(database, "seine Eigenschaften sind nicht lesbar: " + source->damage->Text());
      return;
    }
    const jet::Bytes properties = BytesIn(source->row, "LvProp");
    if (properties.empty()) return;
    for (auto& [at, row] : objects_.Rows()) {
      if (!IsDatabaseRow(row) || !BytesIn(row, "LvProp").empty()) continue;
      Row with = row;
      with.insert_or_assign("LvProp", jet::Value(jet::DaoType::kLongBinary, properties));
      if (auto failure = Suppressed([&, &at = at, &row = row] { objects_.Replace(at, row, with); }))
        Lose(database, "seine Eigenschaften wurden vom Ziel abgelehnt: " + failure->Text());
      return;
    }
  }

  // Rows of `table` that belong to a copied object (column ObjectId), with
  // the object's new id; `sids` maps the SID column when given.
  void CopyFollowers(const std::string& table, const std::vector<SourceRow>& rows, const SidMap* sids) {
    TargetTable target(target_, table);
    for (const SourceRow& source_row : rows) {
      const int32_t object = NumberIn(source_row.row, "ObjectId");
      if (source_row.damage || !new_ids_.contains(object)) continue;
      Row row = source_row.row;
      row.insert_or_assign("ObjectId", Long(ids_[object]));
      if (sids && row.contains("SID")) row.insert_or_assign("SID", Binary((*sids)(BytesIn(row, "SID"))));
      if (auto failure = Suppressed([&] { target.Insert(row); }))
        Lose(object, "eine Zeile in " + table + " wurde vom Ziel abgelehnt: " + failure->Text());
    }
  }

  Database& source_;
  jet::DatabaseWriter& target_;
  ObjectsCopied& copied_;
  TargetTable objects_;
  std::map<Key, int32_t> present_;          // the target's objects by container and folded name
  std::map<int32_t, int32_t> ids_;          // source id -> target id
  std::set<int32_t> new_ids_;               // source ids of the rows copied
  std::map<int32_t, Described> described_;  // source id -> name and kind
  std::vector<Described> unplaced_;         // catalog rows whose id, container, name or type cannot be read
  std::map<int32_t, std::string> damaged_;  // source id -> why a row of the object cannot be read
  int32_t next_id_ = kFirstSyntheticId;
};

// A new ACE file has Access's storage of the database's own objects with the
// rows of an empty database; the source's rows are those of its objects.
bool TakesTheSourcesRows(const std::string& table) { return EqualsIgnoreCase(table, "MSysAccessStorage"); }

// The source's system tables that the target lacks, and those whose rows are
// the source's, each committed.
void CopySystemTables(Database& source, jet::DatabaseWriter& target, ObjectsCopied& copied) {
  std::vector<std::string> present = target.TableNames();
  std::erase_if(present, [&](const std::string& name) {
    if (!TakesTheSourcesRows(name)) return false;
    if (auto failure = Suppressed([&] {
          target.DropTable(name);
          target.Commit();
        })) {
      copied.skipped.push_back({name, kSystemTable, "vom Ziel nicht ersetzt: " + failure->Text()});
      return false;
    }
    return true;
  });
  std::vector<TableDef> tables;
  if (auto failure = Suppressed([&] {
        for (const TableDef& table : source.TableDefs())
          if (IsSystemTable(table.Name())) tables.push_back(table);
      }))
    copied.skipped.push_back({"MSysObjects", kSystemTable, "nicht lesbar: " + failure->Text()});
  for (const TableDef& table : tables) {
    auto same = [&](const std::string& name) { return EqualsIgnoreCase(name, table.Name()); };
    if (std::any_of(present.begin(), present.end(), same)) continue;
    const TableCopy copy = CopyTable(source, table, target, false);
    if (copy.refused) {
      copied.skipped.push_back({table.Name(), kSystemTable, "vom Ziel abgelehnt: " + copy.refused->Text()});
    } else if (copy.unreadable) {
      copied.skipped.push_back({table.Name(), kSystemTable, "Datensätze nicht lesbar: " + copy.unreadable->Text()});
    } else if (copy.rows_skipped > 0) {
      copied.skipped.push_back({table.Name(), kSystemTable,
                                std::to_string(copy.rows_skipped) + " von " +
                                    std::to_string(copy.rows + copy.rows_skipped) +
                                    " Datensätzen nicht übernommen, zuerst: " + copy.first_skipped->Text()});
    }
  }
}

// Relations between system tables (Access's navigation pane has some) that
// the target lacks, by name.
void CopySystemRelations(Database& source, jet::DatabaseWriter& target, ObjectsCopied& copied) {
  std::set<std::string> present;
  for (auto& [at, row] : TargetTable(target, "MSysRelationships").Rows())
    present.insert(FoldCase(TextIn(row, "szRelationship")));
  std::vector<Relation> relations;
  if (auto failure = Suppressed([&] {
        for (const Relation& relation : source.Relations())
          if (IsSystemTable(relation.Table()) && IsSystemTable(relation.ForeignTable())) relations.push_back(relation);
      }))
    copied.skipped.push_back({"MSysRelationships", kSystemTable, "nicht lesbar: " + failure->Text()});
  for (const Relation& relation : relations) {
    if (present.contains(FoldCase(relation.Name()))) continue;
    if (auto failure = Suppressed([&] { target.CreateRelationship(RelationshipSpecOf(relation)); }))
      copied.skipped.push_back({relation.Name(), "Beziehung", "vom Ziel abgelehnt: " + failure->Text()});
  }
}

}  // namespace

ObjectsCopied CopyCatalogObjects(Database& source, jet::DatabaseWriter& target) {
  ObjectsCopied copied;
  // Run works on `copied` by reference, so the counts are complete when it returns.
  ObjectCopy(source, target, copied).Run();
  target.Commit();
  return copied;
}

ObjectsCopied CopyObjects(Database& source, jet::DatabaseWriter& target) {
  ObjectsCopied copied;
  CopySystemTables(source, target, copied);
  CopySystemRelations(source, target, copied);
  ObjectCopy(source, target, copied).Run();
  target.Commit();
  return copied;
}

}  // namespace tabfix::dao
