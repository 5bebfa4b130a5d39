/*
 * Opens corpus databases read-only through a fresh workspace and checks what the object model
 * reports about them: tables, fields, indexes, relations, version and the numbers of its failures.
 * Open supplies the Database, and FailureNumber turns a step that fails into a number to compare.
 * The collections belong to the Database they come from, so a test keeps it in a local variable
 * while it looks at them. One test builds its collection by hand instead, and one copies a corpus
 * file to the temporary folder to open it for writing.
 */
#include "dbengine/model/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dbengine/model/workspace.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;

// The engine and the workspace are temporaries that end with this statement, so the returned
// Database has to work without them. The argument true opens the file read-only, which keeps the
// corpus unchanged.
Database Open(const std::string& relative, const std::string& password = "") {
  return DBEngine().CreateWorkspace("test", "Admin", "").OpenDatabase(CorpusFile(relative), true, password);
}

// Suppressed hands back the Failure that ended the step, or nothing. 0 therefore means that the
// step went through.
int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

std::vector<std::string> Names(const Collection<TableDef>& tabledefs) {
  std::vector<std::string> names;
  for (const TableDef& tabledef : tabledefs) names.push_back(tabledef.Name());
  return names;
}

// The catalog's name order ignores letter case: "MSysAccessObjects" before
// "MSysACEs"; system tables are listed.
TEST(DatabaseTest, TableDefsInNameOrder) {
  Database db = Open("jet4/jackcess_testV2000.mdb");
  EXPECT_EQ(Names(db.TableDefs()),
            (std::vector<std::string>{"MSysAccessObjects", "MSysACEs", "MSysObjects", "MSysQueries",
                                      "MSysRelationships", "Table1", "Table2", "Table3", "Table4"}));
  EXPECT_EQ(db.Version(), "4.0");
}

TEST(DatabaseTest, CollectionItemsByPositionAndName) {
  Database db = Open("jet3/jackcess_indexTestV1997.mdb");
  Collection<TableDef>& tabledefs = db.TableDefs();
  EXPECT_EQ(tabledefs["tAbLe2"].Name(), "Table2");
  // Positions count from 0: the last item is at Count() - 1, and Count() itself is refused below
  // just like -1 and an unknown name.
  EXPECT_EQ(tabledefs[tabledefs.Count() - 1].Name(), "Table3");
  EXPECT_EQ(FailureNumber([&] { tabledefs["Table9"]; }), jet::kJetItemNotFound);
  EXPECT_EQ(FailureNumber([&] { tabledefs[tabledefs.Count()]; }), jet::kJetItemNotFound);
  EXPECT_EQ(FailureNumber([&] { tabledefs[-1]; }), jet::kJetItemNotFound);
  const int count = tabledefs.Count();
  tabledefs.Refresh();
  EXPECT_EQ(tabledefs.Count(), count);
  EXPECT_EQ(db.Version(), "3.0");
}

// Names that differ only in case (a damaged catalog): the exact one wins,
// any other spelling finds the first.
TEST(DatabaseTest, CollectionPrefersTheExactName) {
  // A Field made from bare FieldData needs no database, which allows two names that differ only in
  // case.
  auto field = [](const char* name) {
    auto data = std::make_shared<FieldData>();
    data->name = name;
    return Field(data);
  };
  const Collection<Field> fields(std::vector<Field>{field("Kunden"), field("KUNDEN")});
  // Comparing addresses shows which of the two entries was found; an equal name alone would not
  // tell the positions apart.
  EXPECT_EQ(fields.Find("KUNDEN"), &fields[1]);
  EXPECT_EQ(fields.Find("Kunden"), &fields[0]);
  EXPECT_EQ(fields.Find("kunden"), &fields[0]);
  EXPECT_EQ(fields.Find("Kunde"), nullptr);
}

TEST(DatabaseTest, FieldsCarryTheirStoredProperties) {
  Database db = Open("jet4/jackcess_indexTestV2000.mdb");
  const TableDef& table1 = db.TableDefs()["Table1"];
  EXPECT_EQ(table1.Attributes(), 0);
  const Collection<Field>& fields = table1.Fields();
  ASSERT_EQ(fields.Count(), 5);
  const Field& id = fields[0];
  EXPECT_EQ(id.Name(), "id");
  EXPECT_EQ(id.Type(), static_cast<int>(jet::DaoType::kLong));
  EXPECT_EQ(id.Size(), 4);
  EXPECT_EQ(id.Attributes(), kFixedField);
  EXPECT_EQ(id.DefaultValue(), "0");
  EXPECT_FALSE(id.Required());
  const Field& data = fields["DATA"];
  EXPECT_EQ(data.Type(), static_cast<int>(jet::DaoType::kText));
  EXPECT_EQ(data.Size(), 50);
  EXPECT_EQ(data.Attributes(), kVariableField);
  EXPECT_TRUE(data.AllowZeroLength());
  EXPECT_EQ(data.DefaultValue(), "");
  EXPECT_EQ(data.Properties()["UnicodeCompression"].Value(), jet::Value(jet::DaoType::kBoolean, true));
  EXPECT_EQ(data.Properties()["DisplayControl"].Value(), jet::Value(jet::DaoType::kInteger, int16_t{109}));
  // A field of a table definition stands on no row, so asking for its value is refused.
  EXPECT_EQ(FailureNumber([&] { data.Value(); }), jet::kJetInvalidOperation);
}

TEST(DatabaseTest, IndexesAsDaoDescribesThem) {
  Database db = Open("jet3/jackcess_indexTestV1997.mdb");
  const Collection<Index>& indexes = db.TableDefs()["Table1"].Indexes();
  ASSERT_EQ(indexes.Count(), 4);
  const Index& primary = indexes["PrimaryKey"];
  // Index columns come back as one string: a sign for the direction before each name, semicolons
  // between them. "+Name;+Type;-Version" below sorts the first two ascending and Version
  // descending.
  EXPECT_EQ(primary.Fields(), "+id");
  EXPECT_TRUE(primary.Primary());
  EXPECT_TRUE(primary.Unique());
  EXPECT_FALSE(primary.Foreign());
  EXPECT_TRUE(indexes["Table2Table1"].Foreign());
  EXPECT_EQ(indexes["Table2Table1"].Fields(), "+otherfk1");
  const Index& modules = db.TableDefs()["MSysModules2"].Indexes()["Index1"];
  EXPECT_EQ(modules.Fields(), "+Name;+Type;-Version");
  EXPECT_FALSE(modules.Unique());
  const Index& by_object = db.TableDefs()["MSysRelationships"].Indexes()["szObject"];
  EXPECT_TRUE(by_object.IgnoreNulls());
}

TEST(DatabaseTest, RelationsWithPrimaryTableFirst) {
  Database db = Open("jet4/jackcess_indexTestV2000.mdb");
  const Relation& relation = db.Relations()["table2table1"];
  EXPECT_EQ(relation.Name(), "Table2Table1");
  EXPECT_EQ(relation.Table(), "Table2");
  EXPECT_EQ(relation.ForeignTable(), "Table1");
  EXPECT_EQ(relation.Attributes(), kRelationDeleteCascade);
  ASSERT_EQ(relation.Fields().Count(), 1);
  // In a relation's field, Name is the column of the primary table and ForeignName the column of
  // the foreign one: Table2.id is referred to by Table1.otherfk1.
  EXPECT_EQ(relation.Fields()[0].Name(), "id");
  EXPECT_EQ(relation.Fields()[0].ForeignName(), "otherfk1");
  EXPECT_EQ(db.Relations()["Table3Table1"].Attributes(), kRelationUpdateCascade);
  EXPECT_EQ(db.Relations().Count(), 4);  // two of them between Access's own system tables
}

TEST(DatabaseTest, PasswordIsNeeded) {
  const std::string file = "encrypted/jet4_password_mdbreader_V2003_with-password.mdb";
  EXPECT_EQ(FailureNumber([&] { Open(file); }), jet::kJetNotValidPassword);
  // The password is case-sensitive, and a wrong one gives the same number as none at all.
  EXPECT_EQ(FailureNumber([&] { Open(file, "Password"); }), jet::kJetNotValidPassword);
  EXPECT_GT(Open(file, "password").TableDefs().Count(), 0);
}

TEST(DatabaseTest, OpenFailures) {
  EXPECT_EQ(FailureNumber([] { Open("jet4/does_not_exist.mdb"); }), jet::kJetFileNotFound);
  // Encrypted ACE files are not read yet.
  EXPECT_EQ(FailureNumber([] { Open("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"); }),
            jet::kJetNotValidPassword);
}

TEST(DatabaseTest, ReadOnlyOptionAndClose) {
  Database db = Open("jet3/jackcess_testV1997.mdb");
  EXPECT_FALSE(db.Updatable());
  db.Close();
  EXPECT_EQ(FailureNumber([&] { db.TableDefs(); }), jet::kJetObjectClosed);
  EXPECT_EQ(FailureNumber([&] { db.OpenRecordset("Table1"); }), jet::kJetObjectClosed);

  // The name in the temporary folder is fixed, so the copy below overwrites what an aborted run
  // may have left.
  const auto copy = std::filesystem::temp_directory_path() / "tabfix_model_updatable.mdb";
  std::filesystem::copy_file(CorpusFile("jet3/jackcess_testV1997.mdb"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  // The copy can inherit a write protection from the corpus file, which would make Updatable()
  // false.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // The Database is a temporary and is gone at the end of this statement, before the copy is
  // removed.
  EXPECT_TRUE(DBEngine().CreateWorkspace("", "Admin", "").OpenDatabase(copy.string()).Updatable());
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace tabfix::dao
