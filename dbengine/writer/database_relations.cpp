// Relationships of a DatabaseWriter: their rows in MSysRelationships and the
// catalog, the foreign-key indexes Jet keeps for enforced ones, and the
// checks an enforced relationship makes when rows are added or deleted.
#include <algorithm>

#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/system_tables.h"
#include "dbengine/writer/table_builder.h"
#include "dbengine/writer/tdef_writer.h"

namespace tabfix::jet {
namespace {

namespace ids = catalog_ids;
namespace C = tdef_constants;

// Bits of grbit, which combine: 0x1100 is an enforced relationship with both cascades, since the
// bit 0x2 is not set.
constexpr int32_t kDontEnforce = 0x2;
constexpr int32_t kCascadeUpdates = 0x100;
constexpr int32_t kCascadeDeletes = 0x1000;
constexpr size_t kNone = SIZE_MAX;

bool Enforced(int32_t flags) { return (flags & kDontEnforce) == 0; }

// Column numbers of `names` in `table`; throws 3265 for a missing one.
std::vector<uint16_t> ColumnNumbers(const TableDefinition& table, const std::vector<std::string>& names) {
  // The numbers come in the order of the names, which keeps the primary and foreign lists paired
  // by position.
  std::vector<uint16_t> numbers;
  for (const std::string& name : names) {
    auto column = std::find_if(table.columns.begin(), table.columns.end(),
                               [&](const Column& c) { return EqualsIgnoreCase(c.name, name); });
    if (column == table.columns.end()) throw Failure(kJetItemNotFound, "Das Feld '" + name + "' gibt es nicht.");
    numbers.push_back(column->number);
  }
  return numbers;
}

// The real index on exactly these columns, ascending; kNone when there is none.
size_t IndexOn(const TableDefinition& table, const std::vector<uint16_t>& numbers, bool unique) {
  for (size_t k = 0; k < table.real_indexes.size(); ++k) {
    const RealIndex& real = table.real_indexes[k];
    if (unique && !real.IsUnique()) continue;
    if (real.columns.size() != numbers.size()) continue;
    bool same = true;
    // Column order counts: an index on A, B does not serve a request for B, A. The first index
    // that fits is returned.
    for (size_t c = 0; c < numbers.size(); ++c) same = same && real.columns[c].column_number == numbers[c];
    if (same) return k;
  }
  return kNone;
}

// Runs through the pairs in the same order as ForeignNames, so position k in both results is the
// same pair.
std::vector<std::string> PrimaryNames(const RelationshipSpec& spec) {
  std::vector<std::string> names;
  for (const auto& pair : spec.fields) names.push_back(pair.name);
  return names;
}

std::vector<std::string> ForeignNames(const RelationshipSpec& spec) {
  std::vector<std::string> names;
  for (const auto& pair : spec.fields) names.push_back(pair.foreign_name);
  return names;
}

// A row of `to` holding `from`'s values of the paired columns, nulls elsewhere.
std::vector<Value> Carry(const TableDefinition& from, const std::vector<Value>& values, const std::vector<uint16_t>& from_columns,
                         const TableDefinition& to, const std::vector<uint16_t>& to_columns) {
  std::vector<Value> carried;
  for (const Column& column : to.columns) carried.push_back(Value::Null(DaoTypeOfJetType(column.type)));
  for (size_t k = 0; k < from_columns.size(); ++k) {
    // Values are stored by position in the column list, which can differ from the column number:
    // with columns numbered 0, 2, 3, number 2 is at position 1. Both searches must succeed, so the
    // numbers have to come from these same two definitions.
    auto source = std::find_if(from.columns.begin(), from.columns.end(), [&](const Column& c) { return c.number == from_columns[k]; });
    auto target = std::find_if(to.columns.begin(), to.columns.end(), [&](const Column& c) { return c.number == to_columns[k]; });
    carried[static_cast<size_t>(target - to.columns.begin())] = values[static_cast<size_t>(source - from.columns.begin())];
  }
  return carried;
}

// One null among the key columns is enough; CheckParents then asks for no parent at all.
bool AnyNull(const TableDefinition& table, const std::vector<Value>& values, const std::vector<uint16_t>& columns) {
  for (size_t k = 0; k < table.columns.size(); ++k)
    if (std::count(columns.begin(), columns.end(), table.columns[k].number) > 0 && values[k].IsNull()) return true;
  return false;
}

// Tries .rB to .rZ and takes the first free name, so a table can be the primary side of at most 25
// relationships that have such an index. A name freed by a deleted relationship is used again.
std::string FreePrimarySideName(const TableDefinition& table) {
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    std::string name = std::string(".r") + letter;
    bool used = std::any_of(table.logical_indexes.begin(), table.logical_indexes.end(),
                            [&](const LogicalIndex& index) { return EqualsIgnoreCase(index.name, name); });
    if (!used) return name;
  }
  throw Failure(kJetTooManyIndexes, "Die Tabelle hat zu viele Beziehungen.");
}

// One past the highest number, not the count, because deleted indexes leave gaps: 0, 1 and 4 give
// 5, while the count would give 3 and later collide. A table without indexes starts at 0.
uint32_t NextLogicalNumber(const TableDefinition& table) {
  uint32_t next = 0;
  for (const LogicalIndex& index : table.logical_indexes) next = std::max(next, index.number + 1);
  return next;
}

void SortByName(std::vector<LogicalIndex>& indexes) {
  std::stable_sort(indexes.begin(), indexes.end(), [](const LogicalIndex& a, const LogicalIndex& b) { return NameLess(a.name, b.name); });
}

}  // namespace

// Rebuilds the list from MSysRelationships, where a relationship has one row per column pair. Rows
// are grouped by relationship name.
void DatabaseWriter::LoadRelationships() {
  relationships_.clear();
  TableStore& table = System(kRelationshipsPage);
  const TableDefinition& def = table.definition();
  // Keyed by icolumn, so the pairs come out in column order however the rows lie in the table.
  std::map<std::string, std::map<int32_t, RelationshipSpec::FieldPair>> pairs;
  for (RowPointer at : table.Rows()) {
    std::vector<Value> row = table.Read(at);
    auto text = [&](const char* column) {
      Value value = ColumnValue(def, row, column);
      return value.IsNull() ? std::string() : value.As<std::string>();
    };
    auto number = [&](const char* column) {
      Value value = ColumnValue(def, row, column);
      return value.IsNull() ? 0 : value.As<int32_t>();
    };
    std::string name = text("szRelationship");
    auto it = std::find_if(relationships_.begin(), relationships_.end(), [&](const Relationship& r) { return r.spec.name == name; });
    if (it == relationships_.end()) {
      // Table names and flags are taken from the first row met for a relationship; the later ones
      // add just their column pair.
      relationships_.push_back(Relationship{RelationshipSpec{name, text("szReferencedObject"), text("szObject"), number("grbit"), {}},
                                            number("grbit")});
    }
    pairs[name][number("icolumn")] = RelationshipSpec::FieldPair{text("szReferencedColumn"), text("szColumn")};
  }
  // Pairs are attached after the scan, when the inner maps have put them in order.
  for (Relationship& relationship : relationships_)
    for (auto& [position, pair] : pairs[relationship.spec.name]) relationship.spec.fields.push_back(pair);
}

// Throws unless the row has its parent in each enforced relationship where this table is the
// foreign side. The values must be in stored order, matching the table's column list, as AddRow
// passes them.
void DatabaseWriter::CheckParents(const std::string& table, const std::vector<Value>& values) {
  for (const Relationship& relationship : relationships_) {
    const RelationshipSpec& spec = relationship.spec;
    if (!Enforced(relationship.flags) || !EqualsIgnoreCase(spec.foreign_table, table)) continue;
    const TableDefinition& child = Table(table).definition();
    std::vector<uint16_t> foreign = ColumnNumbers(child, ForeignNames(spec));
    // A foreign key with a null in it refers to nothing, so such a row may stand without a parent,
    // even if its other key columns are filled.
    if (AnyNull(child, values, foreign)) continue;
    TableStore& parent = Table(spec.table);
    std::vector<uint16_t> primary = ColumnNumbers(parent.definition(), PrimaryNames(spec));
    // CreateRelationship refuses an enforced relationship unless the primary table has this unique
    // index.
    size_t index = IndexOn(parent.definition(), primary, true);
    // The child's key values are put into a row shaped like the parent's, because the parent's
    // index builds the key and expects its own columns.
    std::vector<Value> probe = Carry(child, values, foreign, parent.definition(), primary);
    std::optional<std::vector<uint8_t>> key = parent.KeyOf(index, probe);
    // Values from which no key can be built count as having no parent.
    if (!key || parent.FindKey(index, *key).empty())
      throw Failure(kJetRelatedRecordRequired, "Der Datensatz braucht einen zugehörigen Datensatz in der Tabelle '" +
                                                   spec.table + "' (Beziehung '" + spec.name + "').");
  }
}

// Adds the given rows and, through cascades, their descendants to doomed without deleting
// anything. A relationship that forbids the deletion throws from here, while the tables are still
// unchanged.
void DatabaseWriter::CollectDeletes(const std::string& table, const std::vector<RowPointer>& rows,
                                    std::map<std::string, std::set<RowPointer>>& doomed) {
  TableStore& store = Changeable(table);
  // Only rows not yet in the set are followed further. This ends the recursion when relationships
  // form a circle or rows refer to each other.
  std::vector<RowPointer> added;
  for (RowPointer row : rows)
    if (doomed[FoldCase(table)].insert(row).second) added.push_back(row);
  for (const Relationship& relationship : relationships_) {
    const RelationshipSpec& spec = relationship.spec;
    if (!Enforced(relationship.flags) || !EqualsIgnoreCase(spec.table, table)) continue;
    TableStore& child = Table(spec.foreign_table);
    std::vector<uint16_t> primary = ColumnNumbers(store.definition(), PrimaryNames(spec));
    std::vector<uint16_t> foreign = ColumnNumbers(child.definition(), ForeignNames(spec));
    // The foreign side may have many rows for one key, so an index that is not unique will do.
    size_t index = IndexOn(child.definition(), foreign, false);
    for (RowPointer row : added) {
      std::vector<Value> probe = Carry(store.definition(), store.Read(row), primary, child.definition(), foreign);
      std::optional<std::vector<uint8_t>> key = child.KeyOf(index, probe);
      // Without a key the row can have no children to look for.
      std::vector<RowPointer> children = key ? child.FindKey(index, *key) : std::vector<RowPointer>{};
      // Children deleted with their parent (of a table related to itself)
      // keep nothing.
      const std::set<RowPointer>& going = doomed[FoldCase(spec.foreign_table)];
      // True for an empty list as well, so a row without children passes. The given rows were all
      // entered before this loop, so parent and child rows deleted together do not block each
      // other, even without a cascade.
      if (std::all_of(children.begin(), children.end(), [&](RowPointer c) { return going.count(c) != 0; })) continue;
      if ((relationship.flags & kCascadeDeletes) == 0)
        throw Failure(kJetRelatedRecordsExist, "Der Datensatz kann nicht gelöscht werden: die Tabelle '" + spec.foreign_table +
                                                   "' enthält zugehörige Datensätze (Beziehung '" + spec.name + "').");
      // The children go through the same check, so a relationship further down without a cascade
      // still stops the whole deletion.
      CollectDeletes(spec.foreign_table, children, doomed);
    }
  }
}

// Works in two stages, collecting all affected rows first and deleting afterwards, so a refusal by
// a relationship leaves no half-finished deletion. The result counts the rows that matched, not
// those a cascade or a complex field added.
size_t DatabaseWriter::DeleteRows(const std::string& table, const std::function<bool(const std::vector<Value>&)>& match) {
  TableStore& store = Changeable(table);
  std::vector<RowPointer> selected;
  const std::vector<RowPointer> rows = store.Rows();
  // Rows are read in stored order, but the predicate gets them in field order.
  for (RowPointer row : rows)
    if (match(InFieldOrder(store, store.Read(row)))) selected.push_back(row);
  std::map<std::string, std::set<RowPointer>> doomed;
  CollectDeletes(table, selected, doomed);
  // Has to follow the cascade, or the complex values of cascaded rows would stay behind in their
  // hidden tables.
  CollectComplexDeletes(doomed);
  // The scan above has found the real number of rows, which replaces the stored one before rows
  // are removed.
  store.SetRowCount(static_cast<uint32_t>(rows.size()));
  for (auto& [name, doomed_rows] : doomed) {
    TableStore& from = Table(name);
    // Every row of a table (its own, or a child's through a cascade): its
    // indexes are emptied whole, not entry by entry. A child is scanned only
    // when its stored count says the cascade may take all its rows.
    if (&from == &store && doomed_rows.size() == rows.size()) {
      from.DeleteAll(rows);
      continue;
    }
    if (&from != &store && doomed_rows.size() >= from.definition().stored_row_count) {
      // The stored count merely decides whether a scan is worth it. With 3 rows doomed, a stored
      // count of 10 skips the scan; a stored count of 3 leads to one, and if it finds 4 rows they
      // are deleted singly.
      if (const std::vector<RowPointer> all = from.Rows(); all.size() == doomed_rows.size()) {
        from.DeleteAll(all);
        continue;
      }
    }
    for (RowPointer row : doomed_rows) from.Delete(row);
  }
  return selected.size();
}

// Names, fields and indexes are checked before the first row is written. A relationship that is
// not enforced gets its catalog entries but no indexes.
void DatabaseWriter::CreateRelationship(const RelationshipSpec& spec) {
  if (Status name = CheckObjectName(spec.name); !name) name.error().Throw();
  for (const Relationship& existing : relationships_)
    if (EqualsIgnoreCase(existing.spec.name, spec.name))
      throw Failure(kJetRelationshipExists, "Die Beziehung '" + spec.name + "' gibt es schon.");
  // The rows in MSysRelationships are written per pair, so a relationship without pairs would
  // leave none there.
  if (spec.fields.empty()) throw Failure(kJetInvalidArgument, "Die Beziehung '" + spec.name + "' hat keine Felder.");
  TableStore& primary = Table(spec.table);
  TableStore& foreign = Table(spec.foreign_table);
  std::vector<uint16_t> primary_columns = ColumnNumbers(primary.definition(), PrimaryNames(spec));
  std::vector<uint16_t> foreign_columns = ColumnNumbers(foreign.definition(), ForeignNames(spec));
  if (Enforced(spec.attributes)) {
    // Parents are looked up by key, which needs a unique index on exactly these columns in this
    // order.
    if (IndexOn(primary.definition(), primary_columns, true) == kNone)
      throw Failure(kJetNoUniqueIndex, "Für die Felder der Tabelle '" + spec.table + "' gibt es keinen eindeutigen Index.");
    // Its foreign-key index takes the relation's name.
    for (const LogicalIndex& index : foreign.definition().logical_indexes)
      if (EqualsIgnoreCase(index.name, spec.name))
        throw Failure(kJetIndexExists, "Die Tabelle '" + spec.foreign_table + "' hat schon einen Index '" + index.name +
                                           "'.");
    for (RowPointer row : foreign.Rows()) CheckParents(spec.foreign_table, foreign.Read(row));
  }
  // The caller may spell the table names in another case; the catalog's spelling is what gets
  // stored.
  RelationshipSpec stored = spec;
  stored.table = table_names_.at(FoldCase(spec.table));
  stored.foreign_table = table_names_.at(FoldCase(spec.foreign_table));
  TableStore& rows = System(kRelationshipsPage);
  for (size_t k = 0; k < spec.fields.size(); ++k) {
    // Each row carries the number of pairs and its own position, so two pairs give 2 with 0 and 2
    // with 1. LoadRelationships restores the order from the position.
    RelationshipCatalogRow row{stored.name, spec.attributes, static_cast<int32_t>(spec.fields.size()), static_cast<int32_t>(k),
                        stored.foreign_table, spec.fields[k].foreign_name, stored.table, spec.fields[k].name};
    rows.Insert(RelationshipRowValues(rows.definition(), row));
  }
  // A relationship has no TDEF page whose number could serve as its id, as it does for a table.
  int32_t id = NextSyntheticId();
  std::vector<AceRow> aces;
  for (const Bytes& sid : table_ace_sids_)
    aces.push_back(AceRow{id, sid, sid == sids_.admin ? access_masks::kRelationshipOwner : access_masks::kFullAccess, false});
  AddObject(CatalogObjectRow{id, ids::kRelationships, spec.name, object_types::kRelationship, OleDateNow(), sids_.admin, 0, {}},
            aces);
  if (Enforced(spec.attributes)) AddForeignKeyIndexes(stored, spec.attributes);
  // From here on CheckParents and CollectDeletes apply the relationship without a reload.
  relationships_.push_back(Relationship{stored, spec.attributes});
}

// Enters the relationship as a pair of logical indexes, one per table, each holding the number of
// the other and the TDEF page of the other's table. The primary side rests on the existing unique
// index; the foreign side may need a new real one.
void DatabaseWriter::AddForeignKeyIndexes(const RelationshipSpec& spec, int32_t flags) {
  TableStore& primary = Table(spec.table);
  TableStore& foreign = Table(spec.foreign_table);
  // Comparing addresses detects a table related to itself, whatever the spelling of the two names.
  bool same = &primary == &foreign;
  std::vector<uint16_t> primary_columns = ColumnNumbers(primary.definition(), PrimaryNames(spec));
  std::vector<uint16_t> foreign_columns = ColumnNumbers(foreign.definition(), ForeignNames(spec));
  std::vector<RealIndex> foreign_real = foreign.definition().real_indexes;
  size_t foreign_index = IndexOn(foreign.definition(), foreign_columns, false);
  // An existing index on these columns is shared, unique or not. A new one goes to the end, so the
  // positions that logical indexes hold stay valid: with two real indexes it becomes number 2.
  if (foreign_index == kNone) {
    RealIndex real;
    for (uint16_t number : foreign_columns) real.columns.push_back(IndexColumn{number, true});
    real.flags = C::kIndexFlagsJet4;
    foreign_real.push_back(real);
    foreign_index = foreign_real.size() - 1;
  }
  uint32_t primary_number = NextLogicalNumber(primary.definition());
  // In a table related to itself neither entry is in the list yet, so asking twice would give the
  // same number. If the highest is 3, the sides get 4 and 5.
  uint32_t foreign_number = same ? primary_number + 1 : NextLogicalNumber(foreign.definition());
  uint8_t cascade_update = (flags & kCascadeUpdates) != 0 ? 1 : 0;
  uint8_t cascade_delete = (flags & kCascadeDeletes) != 0 ? 1 : 0;
  // Side 1, the primary table's, takes a generated name, since the relationship's own name is used
  // on the foreign side.
  LogicalIndex primary_side{FreePrimarySideName(primary.definition()), primary_number,
                            static_cast<uint32_t>(IndexOn(primary.definition(), primary_columns, true)), LogicalIndex::kForeignKey,
                            1, static_cast<int32_t>(foreign_number), foreign.definition().tdef_page, cascade_update, cascade_delete};
  // Side 2 bears the relationship's name, by which RemoveForeignKeyIndexes finds it again.
  LogicalIndex foreign_side{spec.name, foreign_number, static_cast<uint32_t>(foreign_index), LogicalIndex::kForeignKey,
                            2, static_cast<int32_t>(primary_number), primary.definition().tdef_page, cascade_update, cascade_delete};
  std::vector<LogicalIndex> primary_logical = primary.definition().logical_indexes;
  primary_logical.push_back(primary_side);
  if (same) {
    // Both sides go into one list and one change, because two lists copied from the same old
    // definition would each lack the other's entry.
    primary_logical.push_back(foreign_side);
    SortByName(primary_logical);
    primary.ChangeIndexes(foreign_real, primary_logical);
    return;
  }
  SortByName(primary_logical);
  // The primary table gets no new real index, so its present ones are passed on as they are.
  primary.ChangeIndexes(primary.definition().real_indexes, primary_logical);
  std::vector<LogicalIndex> foreign_logical = foreign.definition().logical_indexes;
  foreign_logical.push_back(foreign_side);
  SortByName(foreign_logical);
  foreign.ChangeIndexes(foreign_real, foreign_logical);
}

// Removes the rows in MSysRelationships, the catalog object, the indexes and last the entry in
// memory, whose spec is still needed for the indexes.
void DatabaseWriter::DeleteRelationship(const std::string& name) {
  auto it = std::find_if(relationships_.begin(), relationships_.end(),
                         [&](const Relationship& r) { return EqualsIgnoreCase(r.spec.name, name); });
  if (it == relationships_.end()) throw Failure(kJetItemNotFound, "Die Beziehung '" + name + "' gibt es nicht.");
  TableStore& rows = System(kRelationshipsPage);
  // There is one row per column pair, so the loop goes on after a match.
  for (RowPointer at : rows.Rows()) {
    Value value = ColumnValue(rows.definition(), rows.Read(at), "szRelationship");
    if (!value.IsNull() && EqualsIgnoreCase(value.As<std::string>(), name)) rows.Delete(at);
  }
  TableStore& objects = System(kObjectsPage);
  for (RowPointer at : objects.Rows()) {
    std::vector<Value> row = objects.Read(at);
    Value object = ColumnValue(objects.definition(), row, "Name"), parent = ColumnValue(objects.definition(), row, "ParentId");
    // The parent is compared as well, because a table or another object may have the same name.
    if (!object.IsNull() && !parent.IsNull() && parent.As<int32_t>() == ids::kRelationships &&
        EqualsIgnoreCase(object.As<std::string>(), name)) {
      RemoveObject(ColumnValue(objects.definition(), row, "Id").As<int32_t>());
      break;
    }
  }
  if (Enforced(it->flags)) RemoveForeignKeyIndexes(it->spec);
  relationships_.erase(it);
}

// Undoes AddForeignKeyIndexes. The primary side has a generated name, so it is reached through the
// number that the foreign side holds.
void DatabaseWriter::RemoveForeignKeyIndexes(const RelationshipSpec& spec) {
  TableStore& primary = Table(spec.table);
  TableStore& foreign = Table(spec.foreign_table);
  const LogicalIndex* foreign_side = nullptr;
  for (const LogicalIndex& index : foreign.definition().logical_indexes)
    if (index.IsForeignKey() && index.foreign_key_side == 2 && EqualsIgnoreCase(index.name, spec.name)) foreign_side = &index;
  // With no foreign side there is no number to find the primary side by, and nothing is changed.
  if (foreign_side == nullptr) return;
  // Both numbers are copied out first, since the pointer leads into a definition that the first
  // drop changes.
  uint32_t foreign_number = foreign_side->number;
  uint32_t primary_number = static_cast<uint32_t>(foreign_side->foreign_index);
  // Removes the logical index by number and leaves the real indexes alone, as other logical
  // indexes may still use them.
  auto drop = [](TableStore& store, uint32_t number) {
    std::vector<LogicalIndex> logical = store.definition().logical_indexes;
    logical.erase(std::remove_if(logical.begin(), logical.end(), [&](const LogicalIndex& i) { return i.number == number; }),
                  logical.end());
    store.ChangeIndexes(store.definition().real_indexes, logical);
  };
  // For a table related to itself both calls work on one store; the second reads the list afresh
  // and so keeps the first removal.
  drop(foreign, foreign_number);
  drop(primary, primary_number);
  // Only the foreign table may have been given a real index for the relationship; the primary side
  // used one that was there before.
  foreign.RemoveUnusedRealIndexes();
}

}  // namespace tabfix::jet
