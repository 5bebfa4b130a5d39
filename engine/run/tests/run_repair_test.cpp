#include "engine/run/run_repair.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/repair_files.h"
#include "engine/run/tests/run_fixture.h"
#include "engine/transfer/copy_table_def.h"

namespace tabfix::testing {
namespace {

using Names = std::vector<std::string>;
using RunRepairTest = RunTest;

// Renames every stored occurrence of a name (Jet 4 keeps names as UTF-16)
// to another one of the same length: a damage the reader takes in its stride
// but the writer refuses.
void RenameInFile(const std::string& path, const std::string& from, const std::string& to) {
  auto utf16 = [](const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string needle = utf16(from);
  int found = 0;
  for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1), ++found)
    bytes.replace(at, needle.size(), utf16(to));
  ASSERT_GT(found, 0) << from << " not in " << path;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(RunRepairTest, AResumedRunWithANokJournalTakesEveryMissingDefinitionFromFolderC) {
  MakeDatabase(sourcePath_, [](dao::Database& db) {
    MakeTable(db, "Auftrag", {{"Nr", 4}, {"Kunde", 4}});
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}});
    AddRow(db, "Kunde", {{"Nr", Long(1)}, {"Name", Text("Maier")}});
  });
  MakeDatabase(ReferenceCopy("C"), [](dao::Database& db) {
    MakeTable(db, "Auftrag", {{"Nr", 4}, {"Kunde", 4}, {"AusC", 4}});
    MakeTable(db, "Kunde", {{"Nr", 4}, {"Name", 10, 40}, {"AusC", 4}});
  });
  MakeDatabase(targetPath_, [](dao::Database&) {});
  // An earlier run died while building "Kunde"; there is no OK journal.
  WriteSingleLine(dir_ + "/" + files::kNokJournal, "Kunde");

  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(FieldNames(target, "Auftrag"), (Names{"Nr", "Kunde", "AusC"})) << "a table after the listed one";
  EXPECT_EQ(FieldNames(target, "Kunde"), (Names{"Nr", "Name", "AusC"}));
  EXPECT_EQ(Rows(target, "Kunde"), (Names{"1|'Maier'|NULL"}));
  EXPECT_TRUE(recorder_.messages.empty());
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
}

// The source's "Kunde" cannot be built (two fields of one name), so its
// definition comes from the first reference copy, in the order C, B, A, whose
// "Kunde" has at least the source's three fields, or else the last one opened.
struct ReferenceCase {
  const char* name;
  Names fieldsInC;  // empty: no copy in folder C
  Names fieldsInA;
  Names expected;   // empty: the table stays missing
};
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }


class ReferenceCopyTest : public RunTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceCopyTest, TheFieldCountChoosesTheCopy) {
  const ReferenceCase& c = GetParam();
  MakeDatabase(sourcePath_, [](dao::Database& db) {
    MakeTable(db, "Auftrag", {{"Nr", 4}});
    MakeTable(db, "Kunde", {{"Nr", 4}, {"NameA", 4}, {"NameB", 4}});
    AddRow(db, "Auftrag", {{"Nr", Long(7)}});
  });
  RenameInFile(sourcePath_, "NameB", "NameA");
  auto makeCopy = [&](const std::string& letter, const Names& fields) {
    if (fields.empty()) return;
    MakeDatabase(ReferenceCopy(letter), [&](dao::Database& db) {
      std::vector<FieldSpec> specs;
      for (const auto& field : fields) specs.push_back({field, 4});
      MakeTable(db, "Kunde", specs);
    });
  };
  makeCopy("C", c.fieldsInC);
  makeCopy("A", c.fieldsInA);
  {
    dao::Database source = Open(sourcePath_);
    dao::Database scratch = workspace_->CreateDatabase(dir_ + "/scratch.mdb", kLocale);
    ASSERT_EQ(source.TableDefs()["Kunde"].Fields().Count(), 3);
    ASSERT_FALSE(CopyTableDef(source, scratch, "Kunde")) << "the damage must stop the build from the source";
  }

  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  EXPECT_EQ(recorder_.messages, Names{"Tabelle 'Kunde' muß ersetzt werden."});
  dao::Database target = Open(targetPath_);
  if (c.expected.empty()) {
    EXPECT_FALSE(target.TableDefs().Contains("Kunde"));
    ASSERT_EQ(JournalLines().size(), 1u) << "the missing table is named";
    EXPECT_EQ(JournalLines()[0].rfind("Tabelle: Kunde - Die Tabellendefinition ist nicht lesbar", 0), 0u) << JournalLines()[0];
  } else {
    EXPECT_EQ(FieldNames(target, "Kunde"), c.expected);
  }
  EXPECT_EQ(Rows(target, "Auftrag"), Names{"7"}) << "the run goes on";
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ReferenceCopyTest,
    ::testing::Values(ReferenceCase{"CHasEnough", {"Nr", "Name", "AusC"}, {"Nr", "Name", "AusA"}, {"Nr", "Name", "AusC"}},
                      ReferenceCase{"CHasFewerAHasEnough", {"Nr", "AusC"}, {"Nr", "Name", "AusA"}, {"Nr", "Name", "AusA"}},
                      ReferenceCase{"NoneHasEnoughTheLastOpenedServes", {"Nr", "AusC"}, {"Nr", "AusA"}, {"Nr", "AusA"}},
                      ReferenceCase{"NoCopyTheTableStaysMissing", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Relations that the load order cannot follow stop a normal run without the
// done marker; the data-only run the front end starts next copies the rest.
struct CycleCase {
  const char* name;
  std::function<void(dao::Database&)> relate;
  Names cycle;
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }


class CycleTest : public RunTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleTest, ANormalRunStopsTheDataOnlyRunEnds) {
  const CycleCase& c = GetParam();
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    for (const char* table : {"A", "B", "C", "D"}) {
      MakeTable(db, table, {{"Nr", 4}, {"Ref", 4}}, {{"PrimaryKey", "+Nr", true}});
      AddRow(db, table, {{"Nr", Long(1)}});
    }
    c.relate(db);
  });

  EXPECT_EQ(Run(false), kExitStop);
  EXPECT_FALSE(TargetFolderHas(files::kDoneMarker));
  EXPECT_TRUE(TargetFolderHas(files::kSchemaDoneMarker));
  {
    dao::Database target = Open(targetPath_);
    for (const char* table : {"A", "B", "C", "D"}) {
      const bool inCycle = std::count(c.cycle.begin(), c.cycle.end(), table) > 0;
      EXPECT_EQ(Rows(target, table).size(), inCycle ? 0u : 1u) << table;
    }
  }

  EXPECT_EQ(Run(true), kExitNormal);
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
  EXPECT_FALSE(TargetFolderHas(files::kSchemaDoneMarker));
  dao::Database target = Open(targetPath_);
  for (const char* table : {"A", "B", "C", "D"}) EXPECT_EQ(Rows(target, table), Names{"1|NULL"}) << table;
}

INSTANTIATE_TEST_SUITE_P(
    Relations, CycleTest,
    ::testing::Values(CycleCase{"TwoTablesReferToEachOther",
                                [](dao::Database& db) {
                                  Relate(db, "AB", "A", "Nr", "B", "Ref");
                                  Relate(db, "BA", "B", "Nr", "A", "Ref");
                                },
                                {"A", "B"}},
                      CycleCase{"ThreeTablesInACircle",
                                [](dao::Database& db) {
                                  Relate(db, "AB", "A", "Nr", "B", "Ref");
                                  Relate(db, "BC", "B", "Nr", "C", "Ref");
                                  Relate(db, "CA", "C", "Nr", "A", "Ref");
                                },
                                {"A", "B", "C"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tables named after the rows of "KD_MakrosKopf" are dropped and built
// anew from the source, in the order of its rows, when the run copied
// "KD_MakrosKopf" itself. The target's tables lack the source's "Extra".
struct MacroCase {
  const char* name;
  const char* dataOkJournal;
  bool rebuilt;
};
void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }


class MacroTablesTest : public RunTest, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(MacroTablesTest, RebuildsTheTablesOfTheMacroRows) {
  const MacroCase& c = GetParam();
  MakeDatabase(sourcePath_, [](dao::Database& db) {
    MakeTable(db, "KD_MakrosKopf", {{"MakroID", 4}, {"Name", 10, 20}});
    AddRow(db, "KD_MakrosKopf", {{"MakroID", Long(3)}, {"Name", Text("drei")}});
    AddRow(db, "KD_MakrosKopf", {{"MakroID", Long(12)}, {"Name", Text("zwölf")}});
    for (const char* table : {"KD_Ausstattung003", "KD_Ausstattung012"}) {
      MakeTable(db, table, {{"Nr", 4}, {"Extra", 10, 20}});
      AddRow(db, table, {{"Nr", Long(1)}, {"Extra", Text(table)}});
    }
  });
  MakeDatabase(targetPath_, [](dao::Database& db) {
    MakeTable(db, "KD_MakrosKopf", {{"MakroID", 4}, {"Name", 10, 20}});
    for (const char* table : {"KD_Ausstattung003", "KD_Ausstattung012"}) MakeTable(db, table, {{"Nr", 4}});
  });
  if (*c.dataOkJournal) WriteSingleLine(dir_ + "/" + files::kDataOkJournal, c.dataOkJournal);

  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  EXPECT_TRUE(recorder_.messages.empty());
  dao::Database target = Open(targetPath_);
  for (const std::string table : {"KD_Ausstattung003", "KD_Ausstattung012"}) {
    EXPECT_EQ(FieldNames(target, table), c.rebuilt ? (Names{"Nr", "Extra"}) : (Names{"Nr"})) << table;
    EXPECT_EQ(Rows(target, table), c.rebuilt ? Names{"1|'" + table + "'"} : Names{"1"}) << table;
  }
  // Each table's rows are read once by the loop and once more by a rebuild.
  Names reads;
  for (const auto& status : recorder_.statuses)
    if (status.rfind("lese Daten von KD_Ausstattung", 0) == 0) reads.push_back(status);
  ASSERT_EQ(reads.size(), c.rebuilt ? 4u : 2u);
  if (c.rebuilt) {
    EXPECT_EQ(Names(reads.end() - 2, reads.end()),
              (Names{"lese Daten von KD_Ausstattung003 ...", "lese Daten von KD_Ausstattung012 ..."}));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, MacroTablesTest,
                         ::testing::Values(MacroCase{"MacroRowsCopied", "", true},
                                           MacroCase{"MacroTableDoneEarlier", "KD_MakrosKopf", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A data-only run replaces the rows of a target whose enforced relations
// keep them: the children are emptied before their parent, when the source
// has them too (they are filled again); a child only the target has keeps
// its rows, and so does its parent.
TEST_F(RunRepairTest, ADataOnlyRunEmptiesChildTablesBeforeTheirParent) {
  auto tables = [](dao::Database& db, bool notes) {
    MakeTable(db, "Kunde", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
    MakeTable(db, "Auftrag", {{"Nr", 4}, {"KundeNr", 4}}, {{"PrimaryKey", "+Nr", true}});
    Relate(db, "KundeAuftrag", "Kunde", "Nr", "Auftrag", "KundeNr");
    if (notes) {
      MakeTable(db, "Notiz", {{"KundeNr", 4}});
      Relate(db, "KundeNotiz", "Kunde", "Nr", "Notiz", "KundeNr");
    }
  };
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    tables(db, false);
    AddRow(db, "Kunde", {{"Nr", Long(7)}});
    AddRow(db, "Auftrag", {{"Nr", Long(70)}, {"KundeNr", Long(7)}});
  });
  for (const bool notes : {false, true}) {
    SCOPED_TRACE(notes ? "with a child the source lacks" : "children all from the source");
    std::filesystem::remove(targetPath_);
    for (const char* journal : {files::kErrorJournal, files::kReport}) std::filesystem::remove(dir_ + "/" + journal);
    MakeDatabase(targetPath_, [&](dao::Database& db) {
      tables(db, notes);
      AddRow(db, "Kunde", {{"Nr", Long(1)}});
      AddRow(db, "Auftrag", {{"Nr", Long(10)}, {"KundeNr", Long(1)}});
      if (notes) AddRow(db, "Notiz", {{"KundeNr", Long(1)}});
    });
    Run(true);
    dao::Database target = Open(targetPath_);
    if (!notes) {
      EXPECT_EQ(Rows(target, "Kunde"), Names{"7"});
      EXPECT_EQ(Rows(target, "Auftrag"), Names{"70|7"});
    } else {
      EXPECT_EQ(Rows(target, "Kunde"), Names{"1"});
      EXPECT_EQ(Rows(target, "Notiz"), Names{"1"});
    }
  }
}

// Indexes come over as Jet keeps them: each relation's foreign-key index
// once, sharing the real index of an index on the same columns, so every
// table of every corpus file with relations (but a password) has as many
// logical and real indexes as in the source.
TEST_F(RunRepairTest, ARepairKeepsEachTablesIndexCounts) {
  std::vector<std::string> files;
  for (const char* folder : {"jet3", "jet4"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TABFIX_CORPUS_DIR) + "/" + folder)) {
      if (entry.path().extension() != ".mdb") continue;
      int relations = 0;
      Suppressed([&] {  // files with a password are left out
        dao::Database source = workspace_->OpenDatabase(entry.path().string(), true, "");
        for (const dao::Relation& relation : source.Relations()) relations += !relation.Table().starts_with("MSys");
      });
      if (relations > 0) files.push_back(entry.path().string());
    }
  }
  ASSERT_GE(files.size(), 7u);
  int foreign_keys = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::filesystem::remove(targetPath_);
    std::filesystem::copy_file(file, sourcePath_, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
    dao::Database source = Open(sourcePath_);
    dao::Database target = Open(targetPath_);
    for (const dao::TableDef& table : source.TableDefs()) {
      if (table.Name().starts_with("MSys")) continue;
      SCOPED_TRACE(table.Name());
      const dao::TableDef& copied = target.TableDefs()[table.Name()];
      EXPECT_EQ(copied.Definition().logical_indexes.size(), table.Definition().logical_indexes.size());
      EXPECT_EQ(copied.Definition().real_indexes.size(), table.Definition().real_indexes.size());
      for (const jet::LogicalIndex& index : table.Definition().logical_indexes) foreign_keys += index.IsForeignKey();
    }
  }
  EXPECT_GT(foreign_keys, 0);
}

// A normal run that finds its target resumes one that died in the definition
// pass, before any relation was made: the relations still come from the
// source, and parents are copied before children.
TEST_F(RunRepairTest, AResumedNormalRunStillMakesTheRelations) {
  auto kunde = [](dao::Database& db) { MakeTable(db, "Kunde", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}}); };
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    kunde(db);
    MakeTable(db, "Auftrag", {{"Nr", 4}, {"Kunde", 4}}, {{"PrimaryKey", "+Nr", true}});
    Relate(db, "KundeAuftrag", "Kunde", "Nr", "Auftrag", "Kunde");
    AddRow(db, "Kunde", {{"Nr", Long(1)}});
    AddRow(db, "Auftrag", {{"Nr", Long(5)}, {"Kunde", Long(1)}});
  });
  MakeDatabase(targetPath_, kunde);
  WriteSingleLine(dir_ + "/" + files::kOkJournal, "Kunde");

  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  EXPECT_EQ(RelationsOf(target), Names{"KundeAuftrag:Kunde(Nr)>Auftrag(Kunde)"});
  EXPECT_EQ(Rows(target, "Kunde"), Names{"1"});
  EXPECT_EQ(Rows(target, "Auftrag"), Names{"5|1"});
  EXPECT_FALSE(TargetFolderHas(files::kErrorJournal));
}

// Every file below `folder`, sorted, as paths relative to it.
Names Listing(const std::string& folder) {
  Names names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// What no further run can mend ends the run before anything is written, with
// a status that says so and a last line that says why.
TEST_F(RunRepairTest, ARunThatNoFurtherRunCouldMendEndsBeforeWriting) {
  struct Case {
    const char* label;
    const char* source;    // "": none; "plain"; "geheim": protected by that password
    const char* password;  // TABFIXER_PASSWORD, nullptr for none
    bool targetIsFolder;
    bool dataOnly;         // into a target that is not there
    int status;
    std::string why;
  };
  const std::string source = dir_ + "/alt.mdb", target = dir_ + "/neu.mdb";
  const std::string unreadable = "Die Quelldatenbank '" + source + "' lässt sich nicht lesen (Fehler ";
  const Case cases[] = {
      {"wrong password", "geheim", "falsch", false, false, kExitWrongPassword,
       unreadable + "3031): Das Kennwort für die Datenbank '" + source + "' ist nicht gültig."},
      {"no password", "geheim", nullptr, false, false, kExitWrongPassword,
       unreadable + "3031): Die Datenbank '" + source + "' ist durch ein Kennwort geschützt, es wurde keines angegeben."},
      {"wrong password, data only", "geheim", "falsch", false, true, kExitWrongPassword,
       unreadable + "3031): Das Kennwort für die Datenbank '" + source + "' ist nicht gültig."},
      {"no source", "", nullptr, false, false, kExitGaveUp, unreadable + "3024): "},
      {"target is a folder", "plain", nullptr, true, false, kExitGaveUp,
       "Die Zieldatenbank '" + target + "' ist ein Ordner, keine Datenbankdatei."},
      {"no target for a data-only run", "plain", nullptr, false, true, kExitGaveUp,
       "Laufzeitfehler 3024: Die Datenbankdatei '" + target + "' wurde nicht gefunden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(source);
    std::filesystem::remove_all(target);
    recorder_ = RecordingUi();
    if (*c.source != '\0') {
      dao::Database db = workspace_->CreateDatabase(source, kLocale, std::string(c.source) == "plain" ? "" : c.source);
      MakeTable(db, "Kunde", {{"Nr", 4}});
      AddRow(db, "Kunde", {{"Nr", Long(1)}});
      db.Close();
    }
    if (c.targetIsFolder) std::filesystem::create_directory(target);
    if (c.password != nullptr) setenv("TABFIXER_PASSWORD", c.password, 1);
    const Names before = Listing(dir_);

    EXPECT_EQ(Run(c.dataOnly), c.status);
    unsetenv("TABFIXER_PASSWORD");
    ASSERT_EQ(recorder_.errors.size(), 1u);
    EXPECT_EQ(recorder_.errors[0].rfind(c.why, 0), 0u) << recorder_.errors[0];
    EXPECT_TRUE(recorder_.messages.empty());
    EXPECT_EQ(Listing(dir_), before) << "nothing is written, the copy marker included";
  }
}

}  // namespace
}  // namespace tabfix::testing
