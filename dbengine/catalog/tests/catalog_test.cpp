/*
 * Checks the catalog and relationship readers against database files of the corpus and, for the
 * grouping of rows, against rows built by hand. The tests that read a catalog open a file, build a
 * page inventory over its pages and hand both to ReadCatalog; ReadRelationships then takes that
 * same file and inventory together with the resulting catalog. One test walks whole folders
 * instead and compares table definitions directly, without reading a catalog.
 */
#include "dbengine/catalog/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/failure.h"
#include "dbengine/catalog/catalog_definition.h"
#include "dbengine/catalog/relationships.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

// Ids and parents are compared as constants because they are expected to be the same in every
// file. The four tables, for example, all name 0x0F000001 as parent, which is the id of the
// "Tables" entry.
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
  EXPECT_TRUE(catalog->damage.empty());
  for (const FixedObject& expected : kJetObjects) {
    // Looks each object up by its exact name, so neither the order of the rows nor further objects
    // in the file matter.
    auto found = std::find_if(catalog->objects.begin(), catalog->objects.end(),
                              [&](const CatalogObject& o) { return o.name == expected.name; });
    ASSERT_NE(found, catalog->objects.end()) << expected.name;
    EXPECT_EQ(found->id, expected.id) << expected.name;
    EXPECT_EQ(found->parent_id, expected.parent_id) << expected.name;
    EXPECT_EQ(found->type, expected.type) << expected.name;
    EXPECT_EQ(found->flags, catalog_flags::kJetSystem) << expected.name;
    EXPECT_TRUE(found->IsSystem());
  }
  // The lower-case spelling is deliberate: the stored name is "MSysObjects", so this lookup
  // succeeds only if letter case is ignored.
  const CatalogObject* objects = catalog->FindTable("msysobjects");
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->TdefPage(), kCatalogTdefPage);
  EXPECT_EQ(catalog->FindTable("Tables"), nullptr);  // a container, no table
}

INSTANTIATE_TEST_SUITE_P(Corpus, CatalogTest,
                         ::testing::Values("jet3/jackcess_testV1997.mdb", "jet4/jackcess_testV2000.mdb",
                                           "encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb"));

// The layout that stands in for a damaged page 2 is the one every catalog of
// the corpus has, column by column.
TEST(CatalogTest, KnownLayoutIsEveryCatalogsOwn) {
  int files = 0;
  for (const char* folder : {"jet3", "jet4"}) {
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(folder))) {
      std::unique_ptr<DatabaseFile> file;
      if (Suppressed([&] { file = DatabaseFile::Open(entry.path().string(), ""); })) continue;
      SCOPED_TRACE(entry.path().filename().string());
      ++files;
      const TableDefinition known = KnownCatalogLayout(file->header());
      const TableDefinition stored =
          ReadTableDefinition(file->pages(), kCatalogTdefPage, file->version(), file->text()).value();
      EXPECT_EQ(known.max_columns, stored.max_columns);
      EXPECT_EQ(known.variable_columns, stored.variable_columns);
      EXPECT_EQ(known.table_type, stored.table_type);
      // Must be an ASSERT, since the loop below indexes both column lists with the same k.
      ASSERT_EQ(known.columns.size(), stored.columns.size());
      for (size_t k = 0; k < known.columns.size(); ++k) {
        const Column& a = known.columns[k];
        const Column& b = stored.columns[k];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.collation, b.collation);
        // A column's position is described by its byte offset if it has a fixed length and by its
        // index among the variable columns otherwise, so only the member that applies to the
        // column is compared.
        if (a.IsFixedLength()) EXPECT_EQ(a.fixed_offset, b.fixed_offset);
        else EXPECT_EQ(a.var_index, b.var_index);
      }
    }
  }
  // Guards against a pass with little or nothing compared: files that fail to open are skipped
  // above, so at least 21 must have got through.
  EXPECT_GT(files, 20);
}

TEST(CatalogTest, UserTablesCarryTheirPropertyData) {
  auto file = DatabaseFile::Open(CorpusFile("jet4/jackcess_testV2000.mdb"), "");
  PageInventory inventory(file->pages());
  Catalog catalog = ReadCatalog(*file, inventory).value();
  const CatalogObject* table3 = catalog.FindTable("Table3");
  ASSERT_NE(table3, nullptr);
  EXPECT_FALSE(table3->IsSystem());
  EXPECT_EQ(table3->TdefPage(), 736u);
  ASSERT_GE(table3->properties.size(), 4u);
  // The explicit length of 4 keeps the terminating zero byte in the expected signature; built from
  // the literal alone, the string would end after "MR2".
  EXPECT_EQ(std::string(table3->properties.begin(), table3->properties.begin() + 4), std::string("MR2\0", 4));
}

TEST(RelationshipsTest, ReadsTheCorpusRelationships) {
  auto file = DatabaseFile::Open(CorpusFile("jet3/jackcess_indexTestV1997.mdb"), "");
  PageInventory inventory(file->pages());
  Catalog catalog = ReadCatalog(*file, inventory).value();
  Result<Relationships> relationships = ReadRelationships(*file, inventory, catalog);
  ASSERT_TRUE(relationships.ok());
  ASSERT_EQ(relationships->list.size(), 2u);
  // Picks the relationship by name, because the order of the list follows the stored rows and is
  // not what this test is about.
  const StoredRelationship& r = relationships->list[0].name == "Table2Table1" ? relationships->list[0]
                                                                               : relationships->list[1];
  EXPECT_EQ(r.table, "Table1");
  EXPECT_EQ(r.referenced_table, "Table2");
  // 0x1000 is the cascade-deletes bit; equality also rules out 0x2, so integrity is enforced.
  EXPECT_EQ(r.flags, 0x1000);
  ASSERT_EQ(r.columns.size(), 1u);
  EXPECT_EQ(r.columns[0].column, "otherfk1");
  EXPECT_EQ(r.columns[0].referenced_column, "id");
}

// The two OrdersLines rows are separated by another relationship and come in reverse position
// order. Grouping must join them into one entry, put OrderNo (position 0) before OrderYear
// (position 1), and still list OrdersLines first because its first row precedes that of
// CustomersOrders.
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
