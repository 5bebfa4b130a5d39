#include <optional>

#include "common/progress_record.h"
#include "common/repair_files.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

// Reads the progress record whenever a status line names a table's step:
// the record must name that table already. Counts the tables the data pass
// took from its load order.
class ProgressUi : public RecordingUi {
 public:
  explicit ProgressUi(std::string path) : path_(std::move(path)) {}
  void SetStatus(const std::string& text) override {
    RecordingUi::SetStatus(text);
    if (text.starts_with("lese Daten von ")) ++taken;
    if (!text.starts_with(kDefinitionStep) && !(text.starts_with(kRowCopyStep) && text.ends_with("..."))) return;
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    seen.push_back({text, DecodeProgressRecord(bytes), taken});
  }
  struct Seen {
    std::string status;
    std::optional<ProgressRecord> record;
    int taken;  // tables the data pass took so far, this one too
  };
  std::vector<Seen> seen;
  int taken = 0;

 private:
  std::string path_;
};

using RunProgressTest = RunTest;

// Definitions and row copies count the tables done of all the source's
// tables, each copy with the rows the source's definition counts; a data
// pass counts the tables earlier runs copied as done. The completion
// removes the record.
TEST_F(RunProgressTest, TheRecordNamesEachTableBeforeItsStatusLine) {
  const std::pair<std::string, int> tables[] = {{"Kunde", 3}, {"Leer", 0}, {"Ort", 2}};
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    for (const auto& [name, rows] : tables) {
      MakeTable(db, name, {{"Nr", 4}});
      for (int k = 0; k < rows; ++k) AddRow(db, name, {{"Nr", Long(k)}});
    }
  });
  struct Case {
    bool dataOnly;
    std::vector<std::string> copiedBefore;  // on the data-OK journal at the start
  };
  const Case cases[] = {{false, {}}, {true, {"Ort"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataOnly ? "data-only run" : "normal run");
    for (const std::string& name : c.copiedBefore) AppendJournalLine(dir_ + "/" + files::kDataOkJournal, name);
    ProgressUi ui(dir_ + "/" + files::kProgressRecord);
    ASSERT_EQ(RunEngine(ui, sourcePath_ + "?" + targetPath_ + "? " + (c.dataOnly ? "TRUE" : "FALSE")), kExitNormal)
        << ::testing::PrintToString(ui.errors);
    int definitions = 0, copies = 0;
    for (const auto& [status, record, taken] : ui.seen) {
      ASSERT_TRUE(record) << status;
      const bool definition = status.starts_with(kDefinitionStep);
      EXPECT_EQ(record->step, definition ? kDefinitionStep : kRowCopyStep) << status;
      EXPECT_NE(status.find(" " + record->table + "..."), std::string::npos) << status;
      EXPECT_EQ(record->tablesTotal, 3) << status;
      // Every table taken before this one is done, copied by this run or an earlier one.
      EXPECT_EQ(record->tablesDone, definition ? definitions++ : taken - 1) << status;
      copies += definition ? 0 : 1;
      int64_t rows = -1;
      for (const auto& [name, count] : tables)
        if (!definition && name == record->table) rows = count;
      EXPECT_EQ(record->rowsExpected, rows) << status;
    }
    EXPECT_EQ(definitions, c.dataOnly ? 0 : 3);
    EXPECT_EQ(copies, 3 - static_cast<int>(c.copiedBefore.size()));
    EXPECT_FALSE(TargetFolderHas(files::kProgressRecord));
  }
}

}  // namespace
}  // namespace tabfix::testing
