// Tables with enforced relations to themselves: a row whose parent row in
// the same table comes later is stored after the others, so that every row
// whose parent is in the source is taken over, and a resumed copy neither
// loses nor doubles such a row.
#include <algorithm>
#include <fstream>

#include "common/repair_files.h"
#include "engine/run/state/row_position.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

using Names = std::vector<std::string>;

struct Person {
  int32_t nr;
  std::optional<int32_t> chef;
  std::optional<int32_t> mentor;
};

jet::Value LongOrNull(std::optional<int32_t> v) { return v ? Long(*v) : jet::Value::Null(jet::DaoType::kLong); }

std::string Shown(const Person& p) {
  const auto shown = [](std::optional<int32_t> v) { return v ? std::to_string(*v) : std::string("NULL"); };
  return std::to_string(p.nr) + "|" + shown(p.chef) + "|" + shown(p.mentor);
}

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SelfRelationTest : public RunTest {
 protected:
  static void MakePeople(dao::Database& db) {
    MakeTable(db, "Mitarbeiter", {{"Nr", 4}, {"Chef", 4}, {"Mentor", 4}}, {{"PrimaryKey", "+Nr", true}});
  }
  static void AddPeople(dao::Database& db, const std::vector<Person>& people) {
    for (const Person& p : people)
      AddRow(db, "Mitarbeiter", {{"Nr", Long(p.nr)}, {"Chef", LongOrNull(p.chef)}, {"Mentor", LongOrNull(p.mentor)}});
  }
  static void RelatePeople(dao::Database& db) {
    Relate(db, "MitarbeiterChef", "Mitarbeiter", "Nr", "Mitarbeiter", "Chef");
    Relate(db, "MitarbeiterMentor", "Mitarbeiter", "Nr", "Mitarbeiter", "Mentor");
  }
  std::string ReportLine(const std::string& table) const {
    for (const std::string& line : ReportLines(dir_ + "/" + files::kReport))
      if (line.rfind("  " + table + ": ", 0) == 0) return line;
    return "";
  }
};

// A normal run: the table related to itself neither stops the run nor comes
// after its children, and its rows whose chiefs come later are taken over.
TEST_F(SelfRelationTest, ANormalRunTakesEveryRowOfATableRelatedToItselfAndItsChildren) {
  const std::vector<Person> people = {{1, 2, {}}, {2, 3, {}}, {3, 4, {}}, {4, {}, {}}, {5, 4, {}}};
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakePeople(db);
    MakeTable(db, "Auftrag", {{"Nr", 4}, {"Mitarbeiter", 4}}, {{"PrimaryKey", "+Nr", true}});
    AddPeople(db, people);
    for (int32_t nr : {1, 2, 3, 4, 5}) AddRow(db, "Auftrag", {{"Nr", Long(10 + nr)}, {"Mitarbeiter", Long(nr)}});
    Relate(db, "MitarbeiterChef", "Mitarbeiter", "Nr", "Mitarbeiter", "Chef");
    Relate(db, "MitarbeiterAuftrag", "Mitarbeiter", "Nr", "Auftrag", "Mitarbeiter");
  });
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  EXPECT_TRUE(TargetFolderHas(files::kDoneMarker));
  dao::Database target = Open(targetPath_);
  Names expected;
  for (const Person& p : people) expected.push_back(Shown(p));
  EXPECT_EQ(Sorted(Rows(target, "Mitarbeiter")), Sorted(expected));
  EXPECT_EQ(Rows(target, "Auftrag").size(), 5u);
  EXPECT_EQ(RelationsOf(target), (Names{"MitarbeiterAuftrag:Mitarbeiter(Nr)>Auftrag(Mitarbeiter)",
                                        "MitarbeiterChef:Mitarbeiter(Nr)>Mitarbeiter(Chef)"}));
  EXPECT_TRUE(JournalLines().empty()) << ::testing::PrintToString(JournalLines());
  EXPECT_EQ(ReportLines(dir_ + "/" + files::kReport).at(1), files::kReportComplete);
}

// Data-only runs into a target whose table is related to itself twice: the
// rows come in the source's order; those whose parent row is missing from
// the source, or only in a cycle, are refused with their descendants, each
// named once and kept in the side table.
struct OrderCase {
  const char* name;
  std::vector<Person> source;
  std::vector<int32_t> refused;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SelfRelationOrderTest : public SelfRelationTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SelfRelationOrderTest, EveryRowWhoseParentIsInTheSourceIsTakenOver) {
  const OrderCase& c = GetParam();
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakePeople(db);
    AddPeople(db, c.source);
  });
  MakeDatabase(targetPath_, [](dao::Database& db) {
    MakePeople(db);
    RelatePeople(db);
  });
  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  Names taken, refused;
  for (const Person& p : c.source)
    (std::count(c.refused.begin(), c.refused.end(), p.nr) != 0 ? refused : taken).push_back(Shown(p));
  EXPECT_EQ(Sorted(Rows(target, "Mitarbeiter")), Sorted(taken));
  const Names lines = JournalLines();
  ASSERT_EQ(lines.size(), c.refused.size()) << ::testing::PrintToString(lines);
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind("Tabelle: Mitarbeiter - Tabelle 'Mitarbeiter': Der Datensatz braucht einen zugeh", 0), 0u) << line;
  std::string line = "  Mitarbeiter: " + std::to_string(taken.size()) + " von " + std::to_string(c.source.size()) +
                     " übernommen";
  if (!c.refused.empty()) {
    line += "; nicht übernommen: " + std::to_string(refused.size()) +
            " fehlender Datensatz der übergeordneten Tabelle; davon " + std::to_string(refused.size()) +
            " aufbewahrt in der Tabelle Mitarbeiter_Importfehler";
    EXPECT_EQ(Sorted(Rows(target, "Mitarbeiter_Importfehler")), Sorted(refused));
  }
  EXPECT_EQ(ReportLine("Mitarbeiter"), line);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelfRelationOrderTest,
    ::testing::Values(OrderCase{"ChildrenFirst", {{1, 2, {}}, {2, 3, {}}, {3, 4, {}}, {4, 5, {}}, {5, {}, {}}}, {}},
                      OrderCase{"ParentsFirst", {{5, {}, {}}, {4, 5, {}}, {3, 4, {}}}, {}},
                      OrderCase{"TwoRelations", {{1, 2, 3}, {2, 3, {}}, {4, {}, 1}, {3, {}, {}}}, {}},
                      OrderCase{"AnOrphanAndItsDescendants", {{1, 2, {}}, {2, 99, {}}, {3, {}, {}}, {4, 3, 1}, {5, 3, {}}},
                                {1, 2, 4}},
                      OrderCase{"ACycle", {{1, 2, {}}, {2, 1, {}}, {3, {}, 2}, {4, {}, {}}}, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy killed at its waiting rows, as the run record, the target's
// committed rows and the row position leave it. Source rows 0 and 1 wait
// (their chiefs come later), rows 2 and 3 are stored in order; of the
// waiting ones row 1 is stored first, then row 0. The resumed copy stores
// every row once. A death writing a journal is no death at its row, however
// often the engine died there before.
struct DeathCase {
  const char* name;
  const char* record;                // after "kopie-begonnen" and the two waiting rows
  std::vector<int32_t> committed;    // numbers of the rows in the target
  int64_t position;
  bool writing = false;              // the engine died writing a journal
};
void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.name; }

class SelfRelationResumeTest : public SelfRelationTest, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(SelfRelationResumeTest, AResumedCopyStoresEveryWaitingRowOnce) {
  const DeathCase& c = GetParam();
  const std::vector<Person> people = {{1, 2, {}}, {2, 3, {}}, {3, {}, {}}, {4, {}, {}}};
  MakeDatabase(sourcePath_, [&](dao::Database& db) {
    MakePeople(db);
    AddPeople(db, people);
  });
  MakeDatabase(targetPath_, [&](dao::Database& db) {
    MakePeople(db);
    RelatePeople(db);
    for (int32_t nr : c.committed) AddPeople(db, {people[static_cast<size_t>(nr - 1)]});
  });
  CreateEmptyFile(dir_ + "/" + files::kSchemaDoneMarker);
  WriteSingleLine(dir_ + "/" + files::kDataNokJournal, "Mitarbeiter");
  AppendBytes(dir_ + "/" + files::kRunRecord,
              std::string("kopie-begonnen\tMitarbeiter\nzeile-zurueckgestellt\tMitarbeiter\t0\n"
                          "zeile-zurueckgestellt\tMitarbeiter\t1\n") +
                  c.record);
  {
    RowPosition position(dir_ + "/" + files::kRowPosition, "Mitarbeiter");
    position.Set(c.position);
    position.SetWriting(c.writing);
  }

  ASSERT_EQ(Run(true), kExitNormal) << ::testing::PrintToString(recorder_.errors);
  dao::Database target = Open(targetPath_);
  Names expected;
  for (const Person& p : people) expected.push_back(Shown(p));
  EXPECT_EQ(Sorted(Rows(target, "Mitarbeiter")), Sorted(expected));
  EXPECT_TRUE(JournalLines().empty()) << ::testing::PrintToString(JournalLines());
  EXPECT_EQ(ReportLine("Mitarbeiter"), "  Mitarbeiter: 4 von 4 übernommen");
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, SelfRelationResumeTest,
    ::testing::Values(DeathCase{"BeforeTheLastRowInOrder", "", {3}, 3},
                      DeathCase{"BeforeTheWaitingRows", "", {3, 4}, 4},
                      DeathCase{"AWaitingRowStoredNotCommitted", "nachholen-begonnen\tMitarbeiter\t4\t2\n"
                                                                 "zeile-nachgeholt\tMitarbeiter\t1\n",
                                {3, 4}, 1},
                      DeathCase{"AWaitingRowCommittedNotNoted", "nachholen-begonnen\tMitarbeiter\t4\t2\n", {3, 4, 2}, 1},
                      DeathCase{"AWaitingRowCommittedAndNoted", "nachholen-begonnen\tMitarbeiter\t4\t2\n"
                                                                "zeile-nachgeholt\tMitarbeiter\t1\n",
                                {3, 4, 2}, 0},
                      DeathCase{"AtAWaitingRowDiedAtBeforeWritingAJournal", "zeile-abbruch\tMitarbeiter\t1\n", {}, 1, true},
                      DeathCase{"AWaitingRowCommittedWhileItsNoteWasWritten", "nachholen-begonnen\tMitarbeiter\t4\t2\n",
                                {3, 4, 2}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabfix::testing
