// Whole engine runs on database files built with our engine: the source, the
// target and the reference copies lie in a temporary folder, the program
// folder below it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/files.h"
#include "engine/run/state/journal_files.h"
#include "engine/startup/engine_run.h"
#include "engine/transfer/tests/transfer_fixture.h"

namespace tabfix::testing {

inline constexpr char kLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Keeps what the run shows; every message is confirmed at once.
class RecordingUi : public EngineUi {
 public:
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void ProcessEvents() override {}
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    messages.push_back(text);
    icons.push_back(icon);
  }
  void SetWaitCursor(bool) override {}
  void ReportRuntimeError(const std::string& line) override { errors.push_back(line); }

  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<MessageIcon> icons;
  std::vector<std::string> errors;
};

// An enforced relation over one field.
inline void Relate(dao::Database& db, const std::string& name, const std::string& table, const std::string& field,
                   const std::string& foreignTable, const std::string& foreignField) {
  dao::Relation relation = db.CreateRelation(name, table, foreignTable, 0);
  relation.Fields().Append(relation.CreateField(field));
  relation.Fields()[field].SetForeignName(foreignField);
  db.Relations().Append(relation);
}

class RunTest : public TransferTest {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/run_testXXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directories(Prog());
    setenv("TABDESK_PROGRAM_DIR", Prog().c_str(), 1);
    workspace_ = engine_.CreateWorkspace("", "Admin", "");
    sourcePath_ = dir_ + "/alt.mdb";
    targetPath_ = dir_ + "/neu.mdb";
  }
  void TearDown() override {
    unsetenv("TABDESK_PROGRAM_DIR");
    TransferTest::TearDown();
  }

  std::string Prog() const { return dir_ + "/prog"; }
  std::string ReferenceCopy(const std::string& letter) const { return Prog() + "/MDB/" + letter + "/alt.mdb"; }
  bool TargetFolderHas(const std::string& name) const { return FileExists(dir_ + "/" + name); }

  // Creates the file, lets `fill` build it and closes it.
  void MakeDatabase(const std::string& path, const std::function<void(dao::Database&)>& fill) {
    std::filesystem::create_directories(DirectoryOf(path));
    dao::Database db = workspace_->CreateDatabase(path, kLocale);
    fill(db);
    db.Close();
  }

  // One engine process's run, as the front end starts it; its exit status.
  // The run never writes to its source.
  int Run(bool dataImportOnly) {
    const std::string before = Bytes(sourcePath_);
    const int status =
        RunEngine(recorder_, sourcePath_ + "?" + targetPath_ + "? " + (dataImportOnly ? "TRUE" : "FALSE"));
    EXPECT_EQ(Bytes(sourcePath_), before) << "the run changed its source";
    return status;
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  dao::Database Open(const std::string& path) { return workspace_->OpenDatabase(path, true); }

  static std::vector<std::string> FieldNames(dao::Database& db, const std::string& table) {
    std::vector<std::string> names;
    for (const dao::Field& field : db.TableDefs()[table].Fields()) names.push_back(field.Name());
    return names;
  }

  // "name:table(field)>foreign table(foreign field)", sorted.
  static std::vector<std::string> RelationsOf(dao::Database& db) {
    std::vector<std::string> relations;
    for (const dao::Relation& r : db.Relations()) {
      std::string text = r.Name() + ":" + r.Table() + "(";
      for (const dao::Field& f : r.Fields()) text += f.Name();
      text += ")>" + r.ForeignTable() + "(";
      for (const dao::Field& f : r.Fields()) text += f.ForeignName();
      relations.push_back(text + ")");
    }
    std::sort(relations.begin(), relations.end());
    return relations;
  }

  // Table names that do not begin with "MSys", sorted.
  static std::vector<std::string> UserTables(dao::Database& db) {
    std::vector<std::string> names;
    for (const dao::TableDef& table : db.TableDefs())
      if (table.Name().rfind("MSys", 0) != 0) names.push_back(table.Name());
    std::sort(names.begin(), names.end());
    return names;
  }

  RecordingUi recorder_;
  std::string sourcePath_;
  std::string targetPath_;
};

}  // namespace tabfix::testing
