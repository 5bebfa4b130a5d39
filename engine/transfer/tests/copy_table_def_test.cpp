/*
 * Checks that CopyTableDef builds a source table's fields and indexes in the target, and that it
 * returns false and leaves the target alone when it cannot. Each test makes its tables with the
 * fixture, copies the definition only, and reads it back through the target's TableDefs. Rows play
 * no part here.
 */
#include "engine/transfer/copy_table_def.h"

#include "engine/transfer/tests/transfer_fixture.h"

namespace tabfix::testing {
namespace {

using CopyTableDefTest = TransferTest;

TEST_F(CopyTableDefTest, CopiesFieldsAndIndexesInOrder) {
  MakeTable(*source_, "Kunden",
            {{"Nr", 4, 4, false, true}, {"Name", 10, 40, true, false, "\"?\""}, {"Ort", 10, 30}, {"Notiz", 12}},
            {{"PrimaryKey", "+Nr", true}, {"NameOrt", "+Name;-Ort", false, true}});
  ASSERT_TRUE(CopyTableDef(*source_, *target_, "kunden"));
  const dao::TableDef& t = target_->TableDefs()["kunden"];
  EXPECT_EQ(t.Name(), "kunden") << "the caller's letter case";
  ASSERT_EQ(t.Fields().Count(), 4);
  const dao::TableDef& s = source_->TableDefs()["Kunden"];
  // Both sides are read by position, so a field copied in the wrong place fails as surely as one
  // with a wrong property.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.Fields()[i].Name(), s.Fields()[i].Name());
    EXPECT_EQ(t.Fields()[i].Type(), s.Fields()[i].Type());
    EXPECT_EQ(t.Fields()[i].Size(), s.Fields()[i].Size());
    EXPECT_EQ(t.Fields()[i].Required(), s.Fields()[i].Required());
    EXPECT_EQ(t.Fields()[i].DefaultValue(), s.Fields()[i].DefaultValue());
    EXPECT_EQ(t.Fields()[i].Attributes(), s.Fields()[i].Attributes());
  }
  EXPECT_TRUE(t.Fields()["Name"].AllowZeroLength());
  ASSERT_EQ(t.Indexes().Count(), 2);
  EXPECT_EQ(t.Indexes()["NameOrt"].Fields(), "+Name;-Ort");
  EXPECT_TRUE(t.Indexes()["PrimaryKey"].Primary());
  EXPECT_TRUE(t.Indexes()["NameOrt"].Unique());
}

TEST_F(CopyTableDefTest, FailsWithoutChangingTheTarget) {
  MakeTable(*source_, "A", {{"X", 4}});
  MakeTable(*target_, "A", {{"Y", 10, 5}});
  const int before = target_->TableDefs().Count();
  EXPECT_FALSE(CopyTableDef(*source_, *target_, "Fehlt"));
  // "A" is already in the target with another field. The call must fail, and the field Y checked
  // below shows that the old table was not replaced.
  EXPECT_FALSE(CopyTableDef(*source_, *target_, "A"));
  // Reads the collection anew, so that a table left half made in the file would be counted too.
  target_->TableDefs().Refresh();
  EXPECT_EQ(target_->TableDefs().Count(), before);
  EXPECT_EQ(target_->TableDefs()["A"].Fields()[0].Name(), "Y");
}

TEST_F(CopyTableDefTest, ATableWithoutIndexes) {
  MakeTable(*source_, "Log", {{"Zeile", 12}});
  ASSERT_TRUE(CopyTableDef(*source_, *target_, "Log"));
  EXPECT_EQ(target_->TableDefs()["Log"].Indexes().Count(), 0);
}

// A relation's foreign-key index is made by the relation itself; copied as
// a plain index it would be there twice once the relation is made again.
TEST_F(CopyTableDefTest, LeavesForeignKeyIndexesToTheRelation) {
  MakeTable(*source_, "Kunden", {{"Nr", 4}}, {{"PrimaryKey", "+Nr", true}});
  MakeTable(*source_, "Bestellungen", {{"Nr", 4}, {"KundenNr", 4}}, {{"PrimaryKey", "+Nr", true}});
  // Makes the same relation in either database: first in the source, where it brings the index
  // along, later in the target, as a relation rebuild would.
  auto relate = [](dao::Database& db) {
    dao::Relation relation = db.CreateRelation("KundenBestellungen", "Kunden", "Bestellungen", 0);
    relation.Fields().Append(relation.CreateField("Nr"));
    relation.Fields()["Nr"].SetForeignName("KundenNr");
    db.Relations().Append(relation);
  };
  relate(*source_);
  source_->TableDefs().Refresh();
  // A precondition of the test: without a foreign index in the source there would be nothing to
  // leave out, and the checks below would prove nothing.
  ASSERT_TRUE(source_->TableDefs()["Bestellungen"].Indexes()["KundenBestellungen"].Foreign());

  ASSERT_TRUE(CopyTableDef(*source_, *target_, "Kunden"));
  ASSERT_TRUE(CopyTableDef(*source_, *target_, "Bestellungen"));
  relate(*target_);
  target_->TableDefs().Refresh();
  const dao::TableDef& copied = target_->TableDefs()["Bestellungen"];
  int named = 0;
  // Counted in a loop because a lookup by name returns one index and would hide a second of the
  // same name. Each match adds 1.
  for (int i = 0; i < copied.Indexes().Count(); ++i) named += copied.Indexes()[i].Name() == "KundenBestellungen";
  EXPECT_EQ(named, 1);
  EXPECT_TRUE(copied.Indexes()["KundenBestellungen"].Foreign());
  EXPECT_TRUE(copied.Indexes()["PrimaryKey"].Primary());
}

}  // namespace
}  // namespace tabfix::testing
