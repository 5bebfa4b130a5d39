/*
 * Checks the catalog and relationship readers against database files of the corpus, and the
 * grouping of relationship rows against rows built by hand. The file tests follow the order the
 * readers need: open the file, build the page inventory, read the catalog, then look up tables or
 * relationships in it.
 */
#include "dbengine/catalog/catalog.h"

#include <gtest/gtest.h>

#include "dbengine/catalog/relationships.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

// The expected values of one catalog row. Flags are not listed because the test expects the same
// value for all eight.
struct FixedObject {
  int32_t id;
  int32_t parent_id;
  const char* name;
  int16_t type;
};

// The eight rows Jet writes into every new database.
constexpr FixedObject kJetObjects[] = {
    {0x0F000001, 0x0F000000, "Tables", 3},          {0x0F000002, 0x0F000000, "Databases", 3},
    {0x0F000003, 0x0F000000, "Relationships", 3},   {0x10000000, 0x0F000002, "MSysDb", 2},
    {2, 0x0F000001, "MSysObjects", 1},              {3, 0x0F000001, "MSysACEs", 1},
    {4, 0x0F000001, "MSysQueries", 1},              {5, 0x0F000001, "MSysRelationships", 1},
};

class CatalogTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CatalogTest, HoldsJetsOwnObjects) {
  auto file = DatabaseFile::Open(CorpusFile(GetParam()), "");
  PageInventory inventory(file->pages());
  Result<Catalog> catalog = ReadCatalog(*file, inventory);
  ASSERT_TRUE(catalog.ok()) << catalog.error().text;
  // Without damage, AddLostTables has not run, so the objects checked below come from real catalog
  // rows and not from generated entries.
  EXPECT_TRUE(catalog->damage.empty());
  for (const FixedObject& expected : kJetObjects) {
    // Searches the list directly because FindTable returns local tables only and would miss the
    // containers of type 3.
    auto found = std::find_if(catalog->objects.begin(), catalog->objects.end(),
                              [&](const CatalogObject& o) { return o.name == expected.name; });
    ASSERT_NE(found, catalog->objects.end()) << expected.name;
    EXPECT_EQ(found->id, expected.id) << expected.name;
    EXPECT_EQ(found->parent_id, expected.parent_id) << expected.name;
    EXPECT_EQ(found->type, expected.type) << expected.name;
    // Compares the whole value and not just the bit, so an additional flag would fail the test.
    EXPECT_EQ(found->flags, catalog_flags::kJetSystem) << expected.name;
    EXPECT_TRUE(found->IsSystem());
  }
  // Written in lower case to show that the lookup ignores letter case.
  const CatalogObject* objects = catalog->FindTable("msysobjects");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->TdefPage(), kCatalogTdefPage);
  EXPECT_EQ(catalog->FindTable("Tables"), nullptr);  // a container, no table
}

// Runs the same expectations on both file formats and on an encrypted file.
INSTANTIATE_TEST_SUITE_P(Corpus, CatalogTest,
                         ::testing::Values("jet3/jackcess_testV1997.mdb", "jet4/jackcess_testV2000.mdb",
                                           "encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb"));

TEST(CatalogTest, UserTablesCarryTheirPropertyData) {
  auto file = DatabaseFile::Open(CorpusFile("jet4/jackcess_testV2000.mdb"), "");
  PageInventory inventory(file->pages());
  Catalog catalog = ReadCatalog(*file, inventory).value();
  const CatalogObject* table3 = catalog.FindTable("Table3");
  ASSERT_NE(table3, nullptr);
  EXPECT_FALSE(table3->IsSystem());
  EXPECT_EQ(table3->TdefPage(), 736u);
  // Must be an ASSERT, as the next line takes four bytes from the start of the data.
  ASSERT_GE(table3->properties.size(), 4u);
  // The explicit length of 4 keeps the closing zero byte in the expected string; without it the
  // string would end after "MR2".
  EXPECT_EQ(std::string(table3->properties.begin(), table3->properties.begin() + 4), std::string("MR2\0", 4));
}

TEST(RelationshipsTest, ReadsTheCorpusRelationships) {
  auto file = DatabaseFile::Open(CorpusFile("jet3/jackcess_indexTestV1997.mdb"), "");
  PageInventory inventory(file->pages());
  Catalog catalog = ReadCatalog(*file, inventory).value();
  Result<Relationships> relationships = ReadRelationships(*file, inventory, catalog);
  ASSERT_TRUE(relationships.ok());
  ASSERT_EQ(relationships->list.size(), 2u);
  // Picks the relationship by name, so the test does not depend on the order of the stored rows.
  const StoredRelationship& r = relationships->list[0].name == "Table2Table1" ? relationships->list[0]
                                                                               : relationships->list[1];
  EXPECT_EQ(r.table, "Table1");
  EXPECT_EQ(r.referenced_table, "Table2");
  // 0x1000 is the attribute for cascading deletes.
  EXPECT_EQ(r.flags, 0x1000);
  ASSERT_EQ(r.columns.size(), 1u);
  EXPECT_EQ(r.columns[0].column, "otherfk1");
  EXPECT_EQ(r.columns[0].referenced_column, "id");
}

// The rows of OrdersLines are split by another relationship and arrive with position 1 before 0.
// The group must still come first, since its first row does, and its pairs must be turned round:
// OrderNo, then OrderYear with Year.
TEST(RelationshipsTest, GroupsRowsAndOrdersPairsByPosition) {
  const std::vector<RelationshipRow> rows = {
      {"OrdersLines", 0x100, 1, "Lines", "OrderYear", "Orders", "Year"},
      {"CustomersOrders", 0x2, 0, "Orders", "Customer", "Customers", "Id"},
      {"OrdersLines", 0x100, 0, "Lines", "OrderNo", "Orders", "No"},
  };
  const std::vector<StoredRelationship> grouped = GroupRelationshipRows(rows);
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].name, "OrdersLines");
  EXPECT_EQ(grouped[0].flags, 0x100);
  ASSERT_EQ(grouped[0].columns.size(), 2u);
  EXPECT_EQ(grouped[0].columns[0].column, "OrderNo");
  EXPECT_EQ(grouped[0].columns[1].referenced_column, "Year");
  EXPECT_EQ(grouped[1].name, "CustomersOrders");
}

}  // namespace
}  // namespace tabfix::jet
