/*
 * Checks which relations RebuildRelations creates in the target, and the load order and
 * parent-to-children lists it leaves in the run. Each test relates tables A, B and C, calls it
 * once and compares the results as text. SavedRelations and the last argument decide whether
 * relations are created, only counted or ignored.
 */
#include "engine/salvage/relation_rebuild.h"

#include <algorithm>

#include "engine/transfer/tests/transfer_fixture.h"

namespace tabfix::testing {
namespace {

class RebuildRelationsTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // Both databases get the tables, because a relation read from the source is created between
    // the target's tables of the same names.
    for (auto* db : {&*source_, &*target_}) {
      MakeTable(*db, "A", {{"Nr", 4}, {"B", 4}}, {{"PrimaryKey", "+Nr", true}});
      MakeTable(*db, "B", {{"Nr", 4}, {"A", 4}}, {{"PrimaryKey", "+Nr", true}});
      MakeTable(*db, "C", {{"Nr", 4}, {"A", 4}, {"Chef", 4}}, {{"PrimaryKey", "+Nr", true}});
    }
  }

  // `table` is the parent side, `foreignTable` the child. The field is appended first so that it
  // can then be found by name.
  static void Relate(dao::Database& db, const std::string& name, const std::string& table, const std::string& field,
                     const std::string& foreignTable, const std::string& foreignField) {
    dao::Relation rel = db.CreateRelation(name, table, foreignTable, 0);
    rel.Fields().Append(rel.CreateField(field));
    rel.Fields()[field].SetForeignName(foreignField);
    db.Relations().Append(rel);
  }

  std::vector<std::string> LoadOrder() {
    std::vector<std::string> order;
    SortedCollection copy = run_->loadOrder;
    SortedCollection::Key key = 0;
    while (auto name = copy.Min(key)) order.push_back(*name + ":" + std::to_string(key));
    return order;
  }

  std::vector<std::string> TargetRelations() {
    target_->Relations().Refresh();
    std::vector<std::string> names;
    for (const dao::Relation& r : target_->Relations()) names.push_back(r.Name() + ":" + r.Table() + ">" + r.ForeignTable());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RebuildRelationsTest, WithoutSavedRelationsOnlyTheLoadOrder) {
  Relate(*source_, "AC", "A", "Nr", "C", "A");
  RebuildRelations(*run_, *target_, *source_, false);
  // C keeps key 0 although AC gives it a parent. Equal keys come out in reverse of the order SetUp
  // made the tables.
  EXPECT_EQ(LoadOrder(), (std::vector<std::string>{"C:0", "B:0", "A:0"}));
  EXPECT_TRUE(TargetRelations().empty());
  EXPECT_EQ(run_->dependencies.Count(), 0u);
}

TEST_F(RebuildRelationsTest, CreatesRelationsAndCountsParents) {
  // Being set is enough, even while empty: the relations come from the source.
  run_->SavedRelations.emplace();
  Relate(*source_, "AC", "A", "Nr", "C", "A");
  Relate(*source_, "AC2", "a", "Nr", "c", "A");  // the same tables again: neither created nor counted
  Relate(*source_, "AB", "A", "Nr", "B", "A");
  Relate(*source_, "BA", "B", "Nr", "A", "B");    // the other way round
  Relate(*source_, "CC", "C", "Nr", "C", "Chef");  // a table with itself: created, but no parent of itself
  RebuildRelations(*run_, *target_, *source_, false);
  EXPECT_EQ(TargetRelations(), (std::vector<std::string>{"AB:A>B", "AC:A>C", "BA:B>A", "CC:C>C"}));
  // The key counts parents: C has only A, since AC2 and CC add nothing.
  EXPECT_EQ(LoadOrder(), (std::vector<std::string>{"A:1", "B:1", "C:1"}));
  EXPECT_EQ(run_->dependencies.Item("a"), "C;B;");
  EXPECT_EQ(run_->dependencies.Item("C"), std::nullopt);
}

TEST_F(RebuildRelationsTest, ATakenNameMovesOnToItsSuccessor) {
  run_->SavedRelations.emplace();
  Relate(*target_, "Rel9", "B", "Nr", "C", "A");
  Relate(*source_, "Rel9", "A", "Nr", "C", "A");
  RebuildRelations(*run_, *target_, *source_, false);
  // Rel9 is taken, so its 9 wraps to 0 and carries into the l, giving Rem0.
  EXPECT_EQ(TargetRelations(), (std::vector<std::string>{"Rel9:B>C", "Rem0:A>C"}));
}

TEST_F(RebuildRelationsTest, DataOnlyReadsTheTargetsRelationsWithoutCreating) {
  Relate(*target_, "AC", "A", "Nr", "C", "A");
  RebuildRelations(*run_, *target_, *target_, true);
  EXPECT_EQ(TargetRelations(), (std::vector<std::string>{"AC:A>C"}));
  // The target's own AC is counted though SavedRelations is unset, so C comes after its parent A.
  EXPECT_EQ(LoadOrder(), (std::vector<std::string>{"B:0", "A:0", "C:1"}));
}

}  // namespace
}  // namespace tabfix::testing
