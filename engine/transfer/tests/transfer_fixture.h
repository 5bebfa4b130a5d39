// Small databases built with our engine for the transfer tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/model/workspace.h"
#include "engine/run/state/run_state.h"

namespace tabfix::testing {

// Filled by position in the tests, so the order of the members matters: {"Frei", 10, 20, true}
// sets allowZeroLength, not required. The type is a DAO number (4 Long, 10 Text, 12 Memo). The
// default is an expression, so a text needs its own quotes, as in "\"x\""; an empty string means
// no default.
struct FieldSpec {
  std::string name;
  int type;
  int32_t size = 0;
  bool allowZeroLength = false;
  bool required = false;
  std::string defaultValue = "";
};

// The fields are written as DAO does, with a sign for the direction: "+Name;-Ort" sorts Name
// ascending and Ort descending.
struct IndexSpec {
  std::string name;
  std::string fields;
  bool primary = false;
  bool unique = false;
};

inline jet::Value Long(int32_t v) { return jet::Value(jet::DaoType::kLong, v); }
inline jet::Value Text(const std::string& v) { return jet::Value(jet::DaoType::kText, v); }
inline jet::Value NullText() { return jet::Value::Null(jet::DaoType::kText); }

// Gives each test its own folder with an empty source and target and a RunState that points to
// both. Members are destroyed in reverse order, so run_ goes before the databases and the ui_ it
// was built with; keep it last.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/transfer_testXXXXXX";
    // mkdtemp writes the final name over the X's, which is why the template is a writable array.
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ + "/prog");
    workspace_ = engine_.CreateWorkspace("", "Admin", "");
    source_ = workspace_->CreateDatabase(dir_ + "/alt.mdb", ";LANGID=0x0409;CP=1252;COUNTRY=0");
    target_ = workspace_->CreateDatabase(dir_ + "/neu.mdb", ";LANGID=0x0409;CP=1252;COUNTRY=0");
    run_ = std::make_unique<RunState>(ui_, dir_ + "/prog", dir_ + "/neu.mdb");
    run_->workspace = workspace_;
    // Set once, here. A test that puts another database into source_ or target_ has to repeat this
    // assignment.
    run_->sourceDatabase = source_;
    run_->targetDatabase = target_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static void MakeTable(dao::Database& db, const std::string& name, const std::vector<FieldSpec>& fields,
                        const std::vector<IndexSpec>& indexes = {}) {
    dao::TableDef def = db.CreateTableDef(name);
    for (const auto& f : fields) {
      dao::Field field = def.CreateField(f.name, f.type, f.size);
      if (f.allowZeroLength) field.SetAllowZeroLength(true);
      field.SetRequired(f.required);
      if (!f.defaultValue.empty()) field.SetDefaultValue(f.defaultValue);
      def.Fields().Append(field);
    }
    for (const auto& i : indexes) {
      dao::Index index = def.CreateIndex(i.name);
      index.SetFields(i.fields);
      index.SetPrimary(i.primary);
      // A primary key is unique in any case, so a spec needs to say only primary.
      index.SetUnique(i.unique || i.primary);
      def.Indexes().Append(index);
    }
    db.TableDefs().Append(def);
  }

  static void AddRow(dao::Database& db, const std::string& table, const std::vector<std::pair<std::string, jet::Value>>& values) {
    dao::Recordset rs = db.OpenRecordset(table);
    rs.AddNew();
    // Fields that are not named are left untouched and get their default or Null on Update.
    for (const auto& [name, value] : values) rs.Fields()[name].SetValue(value);
    rs.Update();
    rs.Close();
  }

  // Every row of a table, each as "value|value|..." in field order.
  static std::vector<std::string> Rows(dao::Database& db, const std::string& table) {
    std::vector<std::string> rows;
    dao::Recordset rs = db.OpenRecordset(table);
    for (; !rs.Eof(); rs.MoveNext()) {
      std::string row;
      bool first = true;
      for (const dao::Field& f : rs.Fields()) {
        jet::Value v = f.Value();
        if (!first) row += "|";
        first = false;
        // Null is asked for first, whatever the type. Text is put in quotes, so '1' and 1 stay
        // apart; types other than text and 32-bit integers show only as "?".
        if (v.IsNull())
          row += "NULL";
        else if (std::holds_alternative<std::string>(v.payload()))
          row += "'" + v.As<std::string>() + "'";
        else if (std::holds_alternative<int32_t>(v.payload()))
          row += std::to_string(v.As<int32_t>());
        else
          row += "?";
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> JournalLines() const {
    std::ifstream in(dir_ + "/ERROR.TXT", std::ios::binary);
    std::vector<std::string> lines;
    // Journal lines end in CR LF: getline takes off the LF, and the shortening by one takes off
    // the CR. If the file does not exist, the result is empty, as for a journal without lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));
    return lines;
  }

  size_t Heartbeats() const {
    // With the error code a missing file does not throw; it counts as no beats.
    std::error_code ec;
    auto size = std::filesystem::file_size(dir_ + "/prog/repasize.txt", ec);
    return ec ? 0 : size;
  }

  std::string dir_;
  HeadlessUi ui_;
  dao::DBEngine engine_;
  std::optional<dao::Workspace> workspace_;
  std::optional<dao::Database> source_;
  std::optional<dao::Database> target_;
  std::unique_ptr<RunState> run_;
};

}  // namespace tabfix::testing
