#include "engine/salvage/relation_rebuild.h"

#include "common/failure.h"
#include "common/repair_files.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "engine/run/state/journal_files.h"
#include "engine/transfer/ace_types.h"

namespace tabfix {
namespace {

// Attempts at one relation: a name clash is cured by the next name, other
// failures are not, so the relation is given up after this many.
constexpr int kMaxAttempts = 20;

bool StartsWithMSys(const std::string& name) { return StartsWithIgnoreCase(name, "MSys"); }

void CreateRelation(dao::Database& target, const dao::Relation& source, const std::string& name) {
  dao::Relation relation = target.CreateRelation(name, source.Table(), source.ForeignTable(), source.Attributes());
  for (const dao::Field& field : source.Fields()) {
    relation.Fields().Append(relation.CreateField(field.Name()));
    relation.Fields()[field.Name()].SetForeignName(field.ForeignName());
  }
  target.Relations().Append(relation);
}

// Raises the foreign table's key and lists it under its parent.
void Enter(RunState& run, const std::string& table, const std::string& foreignTable) {
  // The key is raised by removing the table and adding it again; a table not yet listed counts as
  // 0 and enters with 1.
  Suppressed([&] {
    int16_t key = run.loadOrder.KeyViaValue(foreignTable).value_or(0);
    run.loadOrder.RemoveViaValue(foreignTable);
    run.loadOrder.Add(foreignTable, static_cast<int16_t>(key + 1));
  });
  std::string children = run.dependencies.Item(table).value_or("") + foreignTable + ";";
  // Suppressed apart from the Add, so that a failed removal does not keep the new list out.
  Suppressed([&] { run.dependencies.Remove(table); });
  Suppressed([&] { run.dependencies.Add(children, table); });
}

// A relation that could not be made (one of its tables is missing, say) is
// named in ERROR.TXT under its child table, and in the report.
void NoteLostRelation(RunState& run, const dao::Relation& relation, const Failure& failure) {
  const std::string why = "Die Beziehung '" + relation.Name() + "' zur Tabelle '" + relation.Table() +
                          "' wurde nicht angelegt: " + failure.Text();
  AppendJournalLine(run.TargetFile(files::kErrorJournal), "Tabelle: " + relation.ForeignTable() + " - " + why);
  run.record.RelationLost(relation.Name(), why);
}

}  // namespace

void RebuildRelations(RunState& run, dao::Database& target, dao::Database& relationSource, bool noCreate) {
  run.loadOrder = SortedCollection();
  run.dependencies = DependencyList();
  for (const dao::TableDef& table : target.TableDefs())
    if (!IsSystemTable(table.Name()) && !IsComplexValueTable(table)) run.loadOrder.Add(table.Name(), 0);
  if (!run.SavedRelations && !noCreate) return;

  std::string done;
  const int count = relationSource.Relations().Count();
  for (int i = 0; i < count; ++i) {
    const dao::Relation& relation = relationSource.Relations()[i];
    const std::string& table = relation.Table();
    const std::string& foreignTable = relation.ForeignTable();
    const std::string entry = FoldCase("|" + table + ";" + foreignTable + ";");
    if (StartsWithMSys(table) || StartsWithMSys(foreignTable) || done.find(entry) != std::string::npos) continue;
    done += entry;
    bool created = noCreate;
    std::string name = relation.Name();
    std::optional<Failure> failure;
    for (int attempt = 0; !created && attempt < kMaxAttempts; ++attempt) {
      failure = Suppressed([&] { CreateRelation(target, relation, name); });
      created = !failure;
      if (!created) Suppressed([&] { name = NextName(name); });
    }
    if (!created) {
      NoteLostRelation(run, relation, *failure);
    } else if (!EqualsIgnoreCase(table, foreignTable)) {
      // A table related to itself is no parent of itself in the load order:
      // its copy orders its own rows.
      Enter(run, table, foreignTable);
    }
  }
}

}  // namespace tabfix
