// What a repair loses and what it says about it: every table and row that is
// not in the target is named in ERROR.TXT and in the report, and the end
// message counts them. The deaths of earlier runs are left as a killed run
// leaves them: journals, run record and row position.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/repair_files.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "engine/run/state/journal_files.h"
#include "engine/transfer/ace_types.h"
#include "engine/run/state/row_position.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

using Names = std::vector<std::string>;
constexpr int32_t kNotEnforced = 2;  // dbRelationDontEnforce
class RunLossesTest : public RunTest {
 protected:
  static void MakeThreeTables(dao::Database& db) {
    MakeTable(db, "Auftrag", {{"Nr", 4}});
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}});
    MakeTable(db, "Posten", {{"Nr", 4}});
    AddRow(db, "Auftrag", {{"Nr", Long(1)}});
    AddRow(db, "Kunde", {{"Nr", Long(2)}, {"Name", Text("Maier")}});
    AddRow(db, "Posten", {{"Nr", Long(3)}});
  }
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The page of a table's definition: its catalog row's Id.
int32_t DefinitionPage(dao::Database& db, const std::string& table) {
  for (dao::Recordset rs = db.OpenRecordset("MSysObjects"); !rs.Eof(); rs.MoveNext())
    if (rs.Fields()["Name"].Value().As<std::string>() == table) return rs.Fields()["Id"].Value().As<int32_t>() & 0xFFFFFF;
  return -1;
}

// The data pages holding rows of the table defined on `definition`, each
// with its count of row slots.
std::vector<std::pair<int32_t, int>> DataPages(const std::string& bytes, int32_t definition) {
  std::vector<std::pair<int32_t, int>> pages;
  for (size_t page = 3; (page + 1) * 4096 <= bytes.size(); ++page) {
    int32_t owner = 0;
    uint16_t slots = 0;
    std::memcpy(&owner, &bytes[page * 4096 + 4], 4);
    std::memcpy(&slots, &bytes[page * 4096 + 12], 2);
    if (bytes[page * 4096] == 1 && owner == definition) pages.emplace_back(static_cast<int32_t>(page), slots);
  }
  return pages;
}

void ZeroPage(const std::string& path, int32_t page) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(page) * 4096);
  const std::string zeros(4096, '\0');
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// The run after one the user stopped (the front end says so) counts no
// death where that run ended.
class AfterStop {
 public:
  explicit AfterStop(bool stopped) {
    if (stopped) setenv("TABFIXER_AFTER_STOP", "1", 1);
  }
  ~AfterStop() { unsetenv("TABFIXER_AFTER_STOP"); }
};

struct Ending {
  int earlierDeaths;
  bool stopped;  // the last run was ended by the user's stop
  bool Lost() const { return earlierDeaths > 0 && !stopped; }
};
constexpr Ending kEndings[] = {{0, false}, {1, false}, {1, true}};

// An engine killed while it built "Kunde" left "Auftrag" built, "Kunde" on
// the NOK journal, and no reference copy exists: the next run builds "Kunde"
// and "Posten" from the source; after a second death there, "Kunde" is
// given up, named, and "Posten" is still built. A stop there is no death.
TEST_F(RunLossesTest, ADeathInTheDefinitionPassLosesOnlyTheTableItDiedOnTwice) {
  for (const auto [earlierDeaths, stopped] : kEndings) {
    SCOPED_TRACE(::testing::Message() << earlierDeaths << (stopped ? " stopped" : ""));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    MakeDatabase(sourcePath_, [&](dao::Database& db) { MakeThreeTables(db); });
    MakeDatabase(targetPath_, [](dao::Database& db) { MakeTable(db, "Auftrag", {{"Nr", 4}}); });
    WriteSingleLine(dir_ + "/" + files::kOkJournal, "Auftrag");
    WriteSingleLine(dir_ + "/" + files::kNokJournal, "Kunde");
    if (earlierDeaths > 0) AppendBytes(dir_ + "/" + files::kRunRecord, "definition-abbruch\tKunde\n");

    {
      AfterStop after(stopped);
      ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    }
    dao::Database target = Open(targetPath_);
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    ASSERT_GE(report.size(), 2u);
    if (!Ending{earlierDeaths, stopped}.Lost()) {
      EXPECT_EQ(UserTables(target), (Names{"Auftrag", "Kunde", "Posten"}));
      EXPECT_EQ(Rows(target, "Kunde"), Names{"2|'Maier'"});
      EXPECT_EQ(report[1], files::kReportComplete);
      EXPECT_TRUE(JournalLines().empty());
    } else {
      EXPECT_EQ(UserTables(target), (Names{"Auftrag", "Posten"}));
      ASSERT_EQ(JournalLines().size(), 1u);
      EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Kunde - ", 0), 0u) << JournalLines()[0];
      EXPECT_EQ(report[1], files::kReportIncomplete);
      EXPECT_NE(report[0].find("Kunde"), std::string::npos) << report[0];
      EXPECT_NE(Slurp(dir_ + "/" + files::kReport).find("  Kunde: "), std::string::npos);
    }
    EXPECT_EQ(Rows(target, "Posten"), Names{"3"});
    EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
    EXPECT_FALSE(TargetFolderHas(files::kRunRecord)) << "the record goes with the journals";
  }
}

// A zeroed definition page: without a reference copy the table cannot be
// built; with one its definition comes from there, but its rows cannot be
// read. Either way it is named, and every other table is built and filled.
TEST_F(RunLossesTest, AnUnreadableDefinitionIsNamedAndTheRunGoesOn) {
  for (const bool referenceCopy : {false, true}) {
    SCOPED_TRACE(referenceCopy);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    MakeDatabase(sourcePath_, [&](dao::Database& db) {
      MakeThreeTables(db);
      dao::Relation relation = db.CreateRelation("KundeAuftrag", "Kunde", "Auftrag", kNotEnforced);
      relation.Fields().Append(relation.CreateField("Nr"));
      relation.Fields()["Nr"].SetForeignName("Nr");
      db.Relations().Append(relation);
    });
    if (referenceCopy)
      MakeDatabase(ReferenceCopy("B"), [](dao::Database& db) { MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}}); });
    int32_t page = -1;
    {
      dao::Database source = Open(sourcePath_);
      page = DefinitionPage(source, "Kunde");
    }
    ASSERT_GT(page, 2);
    ZeroPage(sourcePath_, page);

    ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    dao::Database target = Open(targetPath_);
    const Names expected = referenceCopy ? Names{"Auftrag", "Kunde", "Posten"} : Names{"Auftrag", "Posten"};
    EXPECT_EQ(UserTables(target), expected);
    EXPECT_EQ(Rows(target, "Posten"), Names{"3"});
    const std::vector<std::string> lines = JournalLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("Tabelle: Kunde - ", 0) == 0; }))
        << ::testing::PrintToString(lines);
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1], files::kReportIncomplete);
    EXPECT_NE(report[0].find("(Kunde)"), std::string::npos) << report[0];
    if (!referenceCopy) {
      // Its relation goes with it, and is named too.
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.rfind("Tabelle: Auftrag - Die Beziehung 'KundeAuftrag' ", 0) == 0;
      })) << ::testing::PrintToString(lines);
      EXPECT_NE(report[0].find("1 Beziehung nicht angelegt"), std::string::npos) << report[0];
    }
  }
}

// A source cut off inside the third data page of its last table: the run
// ends as usual, and every row on the pages before the cut comes back.
TEST_F(RunLossesTest, ATruncatedSourceKeepsTheRowsBeforeTheCut) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakeThreeTables(db);
    MakeTable(db, "Lager", {{"Nr", 4}, {"Ort", 10, 60}});
    for (int nr = 1; nr <= 300; ++nr) AddRow(db, "Lager", {{"Nr", Long(nr)}, {"Ort", Text(std::string(60, 'a' + nr % 26))}});
  });
  Names intact;
  std::vector<std::pair<int32_t, int>> pages;
  {
    dao::Database source = Open(sourcePath_);
    intact = Rows(source, "Lager");
    pages = DataPages(Bytes(sourcePath_), DefinitionPage(source, "Lager"));
  }
  ASSERT_GE(pages.size(), 4u);
  ASSERT_EQ((pages.back().first + 1) * 4096, static_cast<int64_t>(Bytes(sourcePath_).size())) << "its pages come last";
  std::filesystem::resize_file(sourcePath_, static_cast<uintmax_t>(pages[2].first) * 4096 + 2048);

  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(Rows(target, "Auftrag"), Names{"1"});
  EXPECT_EQ(Rows(target, "Kunde"), Names{"2|'Maier'"});
  EXPECT_EQ(Rows(target, "Posten"), Names{"3"});
  EXPECT_EQ(Rows(target, "Lager"), Names(intact.begin(), intact.begin() + pages[0].second + pages[1].second));
  // The rows on the pages cut off are named lost, never passed over.
  EXPECT_EQ(ReportLines(dir_ + "/" + files::kReport)[1], files::kReportIncomplete);
  const std::vector<std::string> journal = JournalLines();
  EXPECT_TRUE(std::any_of(journal.begin(), journal.end(),
                          [](const std::string& line) { return line.rfind("Tabelle: Lager - ", 0) == 0; }))
      << ::testing::PrintToString(journal);
}

// A table whose index cannot be copied (its name damaged into one the
// writer refuses) is built without its indexes: its rows are not lost with
// them, and it is named.
TEST_F(RunLossesTest, ATableWithADamagedIndexKeepsItsRows) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}}, {{"IdxNr", "+Nr", false}});
    AddRow(db, "Kunde", {{"Nr", Long(2)}, {"Name", Text("Maier")}});
  });
  {
    std::string bytes = Bytes(sourcePath_);
    const std::string from("I\0d\0x\0N\0r\0", 10), to("I\0d\0x\0!\0r\0", 10);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    std::ofstream(sourcePath_, std::ios::binary | std::ios::trunc) << bytes;
  }
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(Rows(target, "Kunde"), Names{"2|'Maier'"});
  EXPECT_EQ(target.TableDefs()["Kunde"].Indexes().Count(), 0);
  ASSERT_EQ(JournalLines().size(), 1u);
  EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Kunde - Die Tabellendefinition ist nicht lesbar", 0), 0u) << JournalLines()[0];
  const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[1], files::kReportIncomplete);
}

// The engine died while copying "Kunde" at source row 3 (0-based), after the
// first two rows were committed. The next run keeps them and copies the rest;
// after a second death at row 3 that row is skipped and named. A stop at
// row 3 is no death.
TEST_F(RunLossesTest, ACopyThatKilledTheEngineIsResumedAfterItsCommittedRows) {
  for (const auto [earlierDeaths, stopped] : kEndings) {
    SCOPED_TRACE(::testing::Message() << earlierDeaths << (stopped ? " stopped" : ""));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    MakeDatabase(sourcePath_, [&](dao::Database& db) {
      MakeTable(db, "Kunde", {{"Nr", 4}});
      for (int nr = 1; nr <= 6; ++nr) AddRow(db, "Kunde", {{"Nr", Long(nr)}});
    });
    MakeDatabase(targetPath_, [&](dao::Database& db) {
      MakeTable(db, "Kunde", {{"Nr", 4}});
      for (int nr = 1; nr <= 2; ++nr) AddRow(db, "Kunde", {{"Nr", Long(nr)}});
    });
    CreateEmptyFile(dir_ + "/" + files::kSchemaDoneMarker);
    WriteSingleLine(dir_ + "/" + files::kDataNokJournal, "Kunde");
    std::string record = "kopie-begonnen\tKunde\n";
    if (earlierDeaths > 0) record += "zeile-abbruch\tKunde\t3\n";
    AppendBytes(dir_ + "/" + files::kRunRecord, record);
    RowPosition(dir_ + "/" + files::kRowPosition, "Kunde").Set(3);

    {
      AfterStop after(stopped);
      ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    }
    dao::Database target = Open(targetPath_);
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    ASSERT_GE(report.size(), 2u);
    if (!Ending{earlierDeaths, stopped}.Lost()) {
      EXPECT_EQ(Rows(target, "Kunde"), (Names{"1", "2", "3", "4", "5", "6"}));
      EXPECT_EQ(report[0], "Datenbankpflege beendet: 1 Tabelle, 6 von 6 Datensätzen übernommen");
      EXPECT_EQ(report[1], files::kReportComplete);
    } else {
      EXPECT_EQ(Rows(target, "Kunde"), (Names{"1", "2", "3", "5", "6"}));
      ASSERT_EQ(JournalLines().size(), 1u);
      EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Kunde - Datensatz Nr. 4 ", 0), 0u) << JournalLines()[0];
      EXPECT_EQ(report[0],
                "Datenbankpflege beendet: 1 Tabelle, 5 von 6 Datensätzen übernommen; 1 Datensatz nicht übernommen, "
                "siehe ERROR.TXT");
      EXPECT_EQ(report[1], files::kReportIncomplete);
    }
  }
}

// A row one of whose values cannot be read is taken over without that value
// and named; the rows around it are whole. The value is lost with the page
// its long value lies on, or with its field's offset in the row's bytes.
TEST_F(RunLossesTest, ARowWithOneUnreadableValueIsTakenOverWithoutIt) {
  const auto zeroLongValuePage = [&] {
    // The page the long text lies on, stored compressed or as UTF-16.
    const std::string bytes = Bytes(sourcePath_);
    size_t at = bytes.find(std::string(64, 'x'));
    if (at == std::string::npos) at = bytes.find(std::string("x\0x\0x\0x\0x\0x\0x\0x\0", 16));
    ASSERT_NE(at, std::string::npos);
    ZeroPage(sourcePath_, static_cast<int32_t>(at / 4096));
  };
  const auto garbleFieldOffset = [&] {
    int32_t page = -1;
    {
      dao::Database source = Open(sourcePath_);
      page = DataPages(Bytes(sourcePath_), DefinitionPage(source, "Kunde")).at(0).first;
    }
    // The first row ends at the page's end: Notiz's offset, the count of
    // variable fields, the null mask.
    std::string bytes = Bytes(sourcePath_);
    const size_t end = (static_cast<size_t>(page) + 1) * 4096;
    ASSERT_EQ(bytes.substr(end - 3, 2), std::string("\x01\x00", 2));
    bytes.replace(end - 5, 2, "\xFF\x0F");
    std::ofstream(sourcePath_, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::pair<const char*, std::function<void()>> cases[] = {{"Seite des langen Werts genullt", zeroLongValuePage},
                                                                 {"Feldversatz verrauscht", garbleFieldOffset}};
  for (const auto& [what, damage] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    MakeDatabase(sourcePath_, [&](dao::Database& db) {
      MakeTable(db, "Kunde", {{"Nr", 4}, {"Notiz", 12}});
      AddRow(db, "Kunde", {{"Nr", Long(1)}, {"Notiz", jet::Value(jet::DaoType::kMemo, std::string(3000, 'x'))}});
      AddRow(db, "Kunde", {{"Nr", Long(2)}, {"Notiz", jet::Value(jet::DaoType::kMemo, std::string("kurz"))}});
    });
    damage();
    ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    dao::Database target = Open(targetPath_);
    EXPECT_EQ(Rows(target, "Kunde"), (Names{"1|NULL", "2|'kurz'"}));
    ASSERT_EQ(JournalLines().size(), 1u);
    // ERROR.TXT is Windows-1252.
    EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Kunde - Datensatz Nr. 1 teilweise \xFC" "bernommen, ohne Notiz: ", 0), 0u)
        << JournalLines()[0];
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[0],
              "Datenbankpflege beendet: 1 Tabelle, 2 von 2 Datensätzen übernommen; 1 Datensatz nur teilweise "
              "übernommen, siehe ERROR.TXT");
    EXPECT_EQ(report[1], files::kReportIncomplete);
  }
}

// A copy resumed after a death keeps each refused row in the side table
// once: the one kept before the last commit is there, the one whose keeping
// the death took back is kept again.
TEST_F(RunLossesTest, AResumedCopyKeepsEveryRefusedRowOnce) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakeTable(db, "Kunde", {{"Nr", 4}});
    for (int nr : {1, 1, 2, 3, 3}) AddRow(db, "Kunde", {{"Nr", Long(nr)}});
  });
  MakeDatabase(targetPath_, [&](dao::Database& db) {
    MakeTable(db, "Kunde", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
    MakeTable(db, "Kunde_Importfehler", {{"Nr", 4}});
    for (int nr : {1, 2}) AddRow(db, "Kunde", {{"Nr", Long(nr)}});
    AddRow(db, "Kunde_Importfehler", {{"Nr", Long(1)}});
  });
  CreateEmptyFile(dir_ + "/" + files::kSchemaDoneMarker);
  WriteSingleLine(dir_ + "/" + files::kDataNokJournal, "Kunde");
  AppendBytes(dir_ + "/" + files::kRunRecord,
              "kopie-begonnen\tKunde\nzeile\tKunde\t1\tdoppelter-schluessel\nfehlertabelle\tKunde\tKunde_Importfehler\n"
              "zeile-aufbewahrt\tKunde\t1\nzeile\tKunde\t4\tdoppelter-schluessel\nzeile-aufbewahrt\tKunde\t4\n");
  RowPosition(dir_ + "/" + files::kRowPosition, "Kunde").Set(4);

  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(Rows(target, "Kunde"), (Names{"1", "2", "3"}));
  EXPECT_EQ(Rows(target, "Kunde_Importfehler"), (Names{"1", "3"}));
  EXPECT_TRUE(JournalLines().empty()) << "both rows have their lines from the run that died";
}

// Rows refused by the target are counted by reason; the journal line keeps
// the row's values, and the rows are kept whole in a side table whose name
// clashes with no table of the user's.
TEST_F(RunLossesTest, TheReportCountsRefusedRowsByReason) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}});
    for (const char* name : {"Maier", "Huber", "Maier"}) AddRow(db, "Kunde", {{"Nr", Long(1)}, {"Name", Text(name)}});
  });
  MakeDatabase(targetPath_, [](dao::Database& db) {
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}}, {{"PrimaryKey", "+Nr", true}});
    MakeTable(db, "Kunde_Importfehler", {{"Eigenes", 4}});
  });
  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0],
            "Datenbankpflege beendet: 1 Tabelle, 1 von 3 Datensätzen übernommen; 2 Datensätze nicht übernommen, siehe "
            "ERROR.TXT");
  EXPECT_NE(Slurp(dir_ + "/" + files::kReport).find("  Kunde: 1 von 3 übernommen; nicht übernommen: 2 doppelter Schlüssel"),
            std::string::npos)
      << Slurp(dir_ + "/" + files::kReport);
  ASSERT_EQ(JournalLines().size(), 2u);
  EXPECT_NE(JournalLines()[0].find("Huber"), std::string::npos) << JournalLines()[0];
  EXPECT_NE(Slurp(dir_ + "/" + files::kReport).find("davon 2 aufbewahrt in der Tabelle Kunde_Importfehler2"),
            std::string::npos);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(Rows(target, "Kunde_Importfehler2"), (Names{"1|'Huber'", "1|'Maier'"}));
  EXPECT_TRUE(Rows(target, "Kunde_Importfehler").empty()) << "the user's own table is left alone";
}

// A data-only run into a target that lacks one of the source's tables says
// so instead of calling the repair complete.
TEST_F(RunLossesTest, ASourceTableTheTargetLacksIsNamed) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) { MakeThreeTables(db); });
  MakeDatabase(targetPath_, [](dao::Database& db) {
    MakeTable(db, "Auftrag", {{"Nr", 4}});
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}});
  });
  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[1], files::kReportIncomplete);
  EXPECT_NE(report[0].find("(Posten)"), std::string::npos) << report[0];
  ASSERT_EQ(JournalLines().size(), 1u);
  EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Posten - ", 0), 0u);
}

// The source is only ever read: one with a damaged header is repaired as a
// working copy beside the target, which goes at the completion; the report
// names what the repair changed. A password field no user can have typed
// is damage too: the copy opens without it, and no password is needed. A
// half-made copy that a dead run left is made anew.
TEST_F(RunLossesTest, ADamagedHeaderIsRepairedInAWorkingCopyNotInTheSource) {
  const auto wipeSignature = [](std::fstream& file) {
    file.seekp(4);
    file.write(std::string(15, '\0').data(), 15);
  };
  const auto garblePassword = [](std::fstream& file) {
    std::string field(40, '\0');
    file.seekg(0x42);
    file.read(field.data(), 40);
    for (size_t k = 0; k < field.size(); ++k) field[k] = static_cast<char>(field[k] ^ (0x35 + 7 * k));
    file.seekp(0x42);
    file.write(field.data(), 40);
  };
  struct Case {
    const char* name;
    std::function<void(std::fstream&)> damage;
    const char* password;  // the intact source's
    const char* given;
    const char* repair;
  };
  const Case cases[] = {
      {"Kennung gelöscht", wipeSignature, "", "", "Kennung und Format Jet 4 nach der Seitengröße"},
      {"Kennwortfeld verrauscht", garblePassword, "", "", "Kennwortfeld ohne lesbares Kennwort geleert"},
      {"Kennwortfeld verrauscht, Kennwort bekannt", garblePassword, "geheim", "geheim",
       "Kennwortfeld ohne lesbares Kennwort geleert"},
      {"Kennwortfeld verrauscht, Kennwort vergessen", garblePassword, "geheim", "",
       "Kennwortfeld ohne lesbares Kennwort geleert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    {
      dao::Database db = workspace_->CreateDatabase(sourcePath_, kLocale, c.password);
      MakeThreeTables(db);
      db.Close();
    }
    {
      std::fstream file(sourcePath_, std::ios::binary | std::ios::in | std::ios::out);
      c.damage(file);
    }
    ASSERT_TRUE(Suppressed([&] { workspace_->OpenDatabase(sourcePath_, true, c.password); }))
        << "the damage must stop the open";
    const std::string before = Slurp(sourcePath_);
    std::ofstream(dir_ + "/" + files::kWorkingCopyInProgress, std::ios::binary) << before.substr(0, 5000);

    setenv("TABFIXER_PASSWORD", c.given, 1);
    const int status = Run(false);
    unsetenv("TABFIXER_PASSWORD");
    ASSERT_EQ(status, kExitNormal) << ::testing::PrintToString(recorder_.errors);
    EXPECT_EQ(Slurp(sourcePath_), before);
    dao::Database target = workspace_->OpenDatabase(targetPath_, true, c.given);
    EXPECT_EQ(Rows(target, "Kunde"), Names{"2|'Maier'"});
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1], files::kReportComplete);
    EXPECT_NE(std::find(report.begin(), report.end(), "  Kopfseite der Arbeitskopie erneuert: " + std::string(c.repair)),
              report.end())
        << ::testing::PrintToString(report);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "alt.mdb" || name == "neu.mdb" || name == "prog" || name == files::kDoneMarker ||
                  name == files::kReport)
          << "stray file " << name;
    }
  }
}

// Corpus files with a damaged header: a Jet 4 file's garbled password field,
// an .accdb's wiped signature and version. Every row of the intact file
// comes back, and an .accdb gets an ACE target of its own version, which the
// repaired working copy's header tells. Only the encrypted .accdb is given
// its password; its target is encrypted with it, and the report says so.
TEST_F(RunLossesTest, CorpusFilesWithADamagedHeaderComeBackWhole) {
  const auto garblePassword = [](std::string& bytes) {
    for (size_t k = 0; k < 40; ++k) bytes[0x42 + k] = static_cast<char>(bytes[0x42 + k] ^ (0x35 + 7 * k));
  };
  const auto wipeSignature = [](std::string& bytes) { std::fill(bytes.begin() + 4, bytes.begin() + 0x18, '\0'); };
  struct Case {
    const char* file;
    const char* password;
    std::function<void(std::string&)> damage;
    int aceVersion;        // the target's; 0 for Jet 4
    const char* given = "";  // the password the run is given
  };
  const Case cases[] = {{"jet4/jackcess_compIndexTestV2000.mdb", "", garblePassword, 0},
                        {"jet4/hotel_reservation_jaypabs.mdb", "12345", garblePassword, 0},
                        {"accdb/warhammer_german_armybuilder.accdb", "", wipeSignature, 2},
                        {"accdb-more/mdbreader_bigint_v2016.accdb", "", wipeSignature, 5},
                        {"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika", wipeSignature, 3, "tika"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    const std::string intact = std::string(TABFIX_CORPUS_DIR) + "/" + c.file;
    std::string bytes = Slurp(intact);
    c.damage(bytes);
    std::ofstream(sourcePath_, std::ios::binary) << bytes;

    setenv("TABFIXER_PASSWORD", c.given, 1);
    const int status = Run(false);
    unsetenv("TABFIXER_PASSWORD");
    ASSERT_EQ(status, kExitNormal) << ::testing::PrintToString(recorder_.errors);
    const std::vector<std::string> report = ReportLines(dir_ + "/" + files::kReport);
    EXPECT_EQ(report[1], files::kReportComplete);
    const bool encryptionNamed = std::any_of(report.begin(), report.end(), [](const std::string& line) {
      return line.rfind("  Die Quelle ist verschlüsselt, das Ziel ebenso: mit dem Kennwort der Quelle", 0) == 0;
    });
    EXPECT_EQ(encryptionNamed, *c.given != '\0');
    EXPECT_EQ(Slurp(sourcePath_), bytes);
    EXPECT_EQ(jet::DatabaseFile::Open(targetPath_, c.given)->header().ace_version, c.aceVersion);
    dao::Database original = workspace_->OpenDatabase(intact, true, c.password);
    dao::Database target = workspace_->OpenDatabase(targetPath_, true, c.given);
    // The tables of complex values belong to their columns: an ACE file makes its own.
    const auto tablesOf = [](dao::Database& db) {
      std::vector<std::string> names = UserTables(db);
      std::erase_if(names, [&](const std::string& name) { return IsComplexValueTable(db.TableDefs()[name]); });
      return names;
    };
    ASSERT_EQ(tablesOf(target), tablesOf(original));
    for (const std::string& table : tablesOf(original)) {
      SCOPED_TRACE(table);
      Names expected = Rows(original, table), found = Rows(target, table);
      std::sort(expected.begin(), expected.end());
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, expected);
    }
  }
}

// The target of a password-protected source gets the same password, in the
// fresh way and in the salvage way.
TEST_F(RunLossesTest, TheTargetGetsTheSourcesPassword) {
  for (const std::string& folder : {std::string("frisch"), std::string("ZOVEDID")}) {
    SCOPED_TRACE(folder);
    sourcePath_ = dir_ + "/" + folder + "/alt.mdb";
    targetPath_ = dir_ + "/" + folder + "/neu.mdb";
    std::filesystem::create_directories(dir_ + "/" + folder);
    {
      dao::Database db = workspace_->CreateDatabase(sourcePath_, kLocale, "geheim");
      MakeThreeTables(db);
      db.Close();
    }
    setenv("TABFIXER_PASSWORD", "geheim", 1);
    const int status = Run(false);
    unsetenv("TABFIXER_PASSWORD");
    ASSERT_EQ(status, kExitNormal) << ::testing::PrintToString(recorder_.errors);
    std::optional<Failure> without = Suppressed([&] { workspace_->OpenDatabase(targetPath_, true, ""); });
    ASSERT_TRUE(without);
    EXPECT_EQ(without->Number(), jet::kJetNotValidPassword);
    dao::Database target = workspace_->OpenDatabase(targetPath_, true, "geheim");
    EXPECT_EQ(Rows(target, "Kunde"), Names{"2|'Maier'"});
  }
}

// A source no run can read ends the repair with its reason: no restart can
// help, and no working copy is left behind.
TEST_F(RunLossesTest, AnUnreadableSourceGivesUpWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* password;
    int number;
    int status;
  };
  const Case cases[] = {
      {"wrong password",
       [&](const std::string& path) {
         dao::Database db = workspace_->CreateDatabase(path, kLocale, "geheim");
         MakeThreeTables(db);
         db.Close();
       },
       "falsch", jet::kJetNotValidPassword, kExitWrongPassword},
      {"no database", [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(8192, 'x'); }, "",
       jet::kJetUnrecognizedFormat, kExitGaveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(Prog());
    c.make(sourcePath_);
    setenv("TABFIXER_PASSWORD", c.password, 1);
    const int status = Run(false);
    unsetenv("TABFIXER_PASSWORD");
    EXPECT_EQ(status, c.status);
    ASSERT_FALSE(recorder_.errors.empty());
    EXPECT_EQ(recorder_.errors.back().rfind("Die Quelldatenbank '" + sourcePath_ + "' lässt sich nicht lesen (Fehler " +
                                                std::to_string(c.number) + "): ",
                                            0),
              0u)
        << recorder_.errors.back();
    EXPECT_FALSE(TargetFolderHas(files::kWorkingCopy));
    EXPECT_FALSE(TargetFolderHas(files::kWorkingCopyInProgress));
    EXPECT_FALSE(TargetFolderHas(files::kDoneMarker));
  }
}

// The engine writes Jet 4 files only: a data-only run into a Jet 3 target
// gives up before anything is written.
TEST_F(RunLossesTest, ADataOnlyRunIntoAJet3TargetIsRefused) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) { MakeThreeTables(db); });
  const std::string target = std::string(TABFIX_CORPUS_DIR) + "/jet3/jackcess_testV1997.mdb";
  std::filesystem::copy_file(target, targetPath_);
  const std::string before = Slurp(targetPath_);
  EXPECT_EQ(Run(true), kExitGaveUp);
  ASSERT_FALSE(recorder_.errors.empty());
  EXPECT_NE(recorder_.errors.back().find("(Jet 3), in die nicht importiert werden kann"), std::string::npos)
      << recorder_.errors.back();
  EXPECT_EQ(Slurp(targetPath_), before);
  EXPECT_FALSE(TargetFolderHas(files::kErrorJournal));
  EXPECT_FALSE(TargetFolderHas(files::kDoneMarker));
}

// The same file under two names is refused before anything is written.
TEST_F(RunLossesTest, SourceAndTargetAsOneFileAreRefused) {
  MakeDatabase(sourcePath_, [&](dao::Database& db) { MakeThreeTables(db); });
  std::filesystem::create_symlink(sourcePath_, dir_ + "/verweis.mdb");
  const std::string before = Slurp(sourcePath_);
  for (const std::string& target : {dir_ + "/verweis.mdb", dir_ + "/./alt.mdb", dir_ + "/prog/../alt.mdb"}) {
    SCOPED_TRACE(target);
    for (const bool dataOnly : {false, true}) {
      const int status = RunEngine(recorder_, sourcePath_ + "?" + target + "? " + (dataOnly ? "TRUE" : "FALSE"));
      EXPECT_EQ(status, kExitGaveUp);
      ASSERT_FALSE(recorder_.errors.empty());
      EXPECT_EQ(recorder_.errors.back().rfind("Quell- und Zieldatenbank sind dieselbe Datei", 0), 0u);
    }
  }
  EXPECT_EQ(Slurp(sourcePath_), before);
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "alt.mdb" || name == "verweis.mdb" || name == "prog") << "stray file " << name;
  }
}

}  // namespace
}  // namespace tabfix::testing
