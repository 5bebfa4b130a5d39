// Copies every user table of a database into a new one with the table
// transfer and the relation rebuild, in the order of a first repair run:
// definitions, relations, then rows with parents before children.
//   copy_all_tables SOURCE TARGET   (the source's password in TABFIXER_PASSWORD)
// The target's folder receives the error journal. Prints one line per table
// whose definition could not be built; exit 1 then, 2 on a failure that ends
// the copy.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/strings.h"
#include "engine/run/state/run_state.h"
#include "engine/salvage/relation_rebuild.h"
#include "engine/salvage/salvage_database.h"
#include "engine/run/state/engine_ui.h"
#include "engine/transfer/ace_types.h"
#include "engine/transfer/copy_table_data.h"
#include "engine/transfer/copy_table_def.h"

namespace tabfix {
namespace {

int CopyDefinitions(RunState& run) {
  // An ACE target makes the tables of complex values with their columns.
  const bool complexColumns = TakesComplexColumns(run.targetDatabase->Version());
  std::vector<std::string> names;
  for (const dao::TableDef& table : run.sourceDatabase->TableDefs())
    if (!IsSystemTable(table.Name()) && !(complexColumns && IsComplexValueTable(table))) names.push_back(table.Name());
  int failed = 0;
  for (const auto& name : names) {
    if (CopyTableDef(*run.sourceDatabase, *run.targetDatabase, name)) continue;
    std::printf("CopyTableDef failed: %s\n", name.c_str());
    ++failed;
  }
  run.targetDatabase->TableDefs().Refresh();
  return failed;
}

// The tables of a cycle keep a key above 0; they are copied all the same,
// as the data-only run that follows a stopped run copies them.
void CopyRowsInLoadOrder(RunState& run) {
  SortedCollection::Key key = 0;
  for (auto name = run.loadOrder.Min(key); name; name = run.loadOrder.Min(key)) {
    std::string children = run.dependencies.Item(*name).value_or("");
    for (std::string child = SplitToken(children, ";", "l"); !child.empty();
         child = SplitToken(children, ";", "l")) {
      int16_t childKey = run.loadOrder.KeyViaValue(child).value_or(0);
      run.loadOrder.RemoveViaValue(child);
      run.loadOrder.Add(child, static_cast<int16_t>(childKey > 0 ? childKey - 1 : 0));
    }
    Suppressed([&] { run.dependencies.Remove(*name); });
    CopyTableData(run, *name);
  }
}

int CopyAllTables(const std::string& sourcePath, const std::string& targetPath) {
  HeadlessUi ui;
  // The heartbeat and marker files go next to the target.
  RunState run(ui, std::filesystem::absolute(targetPath).parent_path().string(), targetPath);
  run.workspace = run.engine.CreateWorkspace("", "Admin", "");
  const char* password = std::getenv("TABFIXER_PASSWORD");
  run.sourceDatabase = run.workspace->OpenDatabase(sourcePath, true, password != nullptr ? password : "");
  run.targetDatabase = SalvageDatabase(run, sourcePath, targetPath);
  const int failed = CopyDefinitions(run);
  RebuildRelations(run, *run.targetDatabase, *run.sourceDatabase, false);
  CopyRowsInLoadOrder(run);
  return failed > 0 ? 1 : 0;
}

}  // namespace
}  // namespace tabfix

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_all_tables SOURCE TARGET\n");
    return 2;
  }
  try {
    return tabfix::CopyAllTables(argv[1], argv[2]);
  } catch (const tabfix::Failure& failure) {
    std::fprintf(stderr, "copy_all_tables: %d: %s\n", failure.Number(), failure.Text().c_str());
    return 2;
  }
}
