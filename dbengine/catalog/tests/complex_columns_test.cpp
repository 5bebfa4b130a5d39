/*
 * Checks how complex columns are tied to their stored rows and how the name of a template table
 * determines the kind of a column. The corpus test starts from the table definitions, looks up
 * each complex column's row and follows that row's ids back into the catalog. The other tests use
 * entries and names written by hand to pin down the lookup's fallback and the recognised name
 * patterns.
 */
#include "dbengine/catalog/complex_columns.h"

#include <gtest/gtest.h>

#include <set>

#include "common/utf8.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

struct AceFile {
  const char* file;
  const char* password;
};

class ComplexColumnsOfFile : public ::testing::TestWithParam<AceFile> {};

// Returns a pointer into the catalog's own list, valid as long as the catalog is neither changed
// nor destroyed; null if no object has the id.
const CatalogObject* ObjectWithId(const Catalog& catalog, int32_t id) {
  for (const CatalogObject& object : catalog.objects)
    if (object.id == id) return &object;
  return nullptr;
}

// Every complex column finds its row by the id in its definition entry, and
// every row belongs to a complex column; each names a flat table and a
// template of a known kind.
TEST_P(ComplexColumnsOfFile, EachColumnFindsItsRowByItsComplexId) {
  auto file = DatabaseFile::Open(CorpusFile(GetParam().file), GetParam().password);
  PageInventory inventory(file->pages());
  const Catalog catalog = ReadCatalog(*file, inventory).ValueOrThrow();
  const ComplexColumns complex = ReadComplexColumns(*file, inventory, catalog).ValueOrThrow();
  EXPECT_TRUE(complex.damage.empty());
  // Holds the addresses of entries within complex.list, so a row reached from two columns counts
  // once and cannot hide a row that no column reached.
  std::set<const ComplexColumn*> found;
  for (const CatalogObject& object : catalog.objects) {
    if (!object.IsLocalTable()) continue;
    const TableDefinition table =
        ReadTableDefinition(file->pages(), object.TdefPage(), file->version(), file->text()).ValueOrThrow();
    for (const Column& column : table.columns) {
      if (column.type != kJetComplex) continue;
      const ComplexColumn* entry = complex.Find(object.TdefPage(), column);
      ASSERT_NE(entry, nullptr) << object.name << "." << column.name;
      // Find can also succeed through the column name, so the id is compared separately to show
      // that the row really is the one the definition refers to.
      EXPECT_EQ(static_cast<uint32_t>(entry->complex_id), column.complex_id) << object.name << "." << column.name;
      EXPECT_TRUE(EqualsIgnoreCase(entry->column_name, column.name)) << entry->column_name;
      const CatalogObject* flat = ObjectWithId(catalog, entry->flat_table_id);
      ASSERT_NE(flat, nullptr) << column.name;
      EXPECT_TRUE(flat->IsLocalTable());
      const CatalogObject* kind_table = ObjectWithId(catalog, entry->template_id);
      ASSERT_NE(kind_table, nullptr) << column.name;
      EXPECT_TRUE(ComplexKindOfTemplate(kind_table->name).has_value()) << kind_table->name;
      found.insert(entry);
    }
  }
  // Without this check, a file in which no complex column was recognised would pass with both
  // counts at zero.
  EXPECT_FALSE(complex.list.empty());
  EXPECT_EQ(found.size(), complex.list.size());
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ComplexColumnsOfFile,
    ::testing::Values(AceFile{"accdb/jackcess_complexDataTestV2010.accdb", ""},
                      AceFile{"accdb/warhammer_german_armybuilder.accdb", ""},
                      AceFile{"accdb-more/jackcess_complexdatatest_v2007.accdb", ""},
                      AceFile{"accdb-more/mdbreader_attachments_v2016.accdb", ""},
                      AceFile{"accdb-more/northwind2007_japanese_sortorder_spider.accdb", ""},
                      AceFile{"accdb-more/northwind_efcore_jet.accdb", ""},
                      AceFile{"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika"}));

// A definition entry whose complex id is damaged still finds its row, by
// the column's name within its table.
TEST(ComplexColumns, ADamagedComplexIdFallsBackOnTheColumnName) {
  ComplexColumns complex;
  // The last two numbers of an entry are what the lookups below depend on: the id of the owning
  // table and the complex id. "Attachments" thus belongs to the table on page 64 and has complex
  // id 2.
  complex.list = {{"Attachments", 39, 97, 64, 2}, {"Data", 39, 69, 67, 1}, {"Other", 39, 70, 0x01000064, 3}};
  Column column{.name = "attachments", .type = kJetComplex, .complex_id = 2};
  EXPECT_EQ(complex.Find(64, column), &complex.list[0]);
  column.complex_id = 77;
  // No entry has id 77, so the name decides, with letter case ignored.
  EXPECT_EQ(complex.Find(64, column), &complex.list[0]);
  column.name = "Other";
  // "Other" does exist, but in the table on page 100; the fallback on the name must not reach into
  // another table.
  EXPECT_EQ(complex.Find(64, column), nullptr);
  column.complex_id = 3;
  // 0x01000064 without its top byte is 0x64, which is page 100.
  EXPECT_EQ(complex.Find(100, column), &complex.list[2]);  // the page is the id's low 24 bits
  // Id 3 and the name both match the third entry, yet the page differs, so even a matching id does
  // not find a row of another table.
  EXPECT_EQ(complex.Find(67, column), nullptr);
}

TEST(ComplexColumns, TheTemplateNamesTheKind) {
  EXPECT_EQ(ComplexKindOfTemplate("MSysComplexType_Attachment"), ComplexKind::kAttachment);
  EXPECT_EQ(ComplexKindOfTemplate("MSysComplexType_Text"), ComplexKind::kMultiValue);
  EXPECT_EQ(ComplexKindOfTemplate("MSysComplexType_Long"), ComplexKind::kMultiValue);
  EXPECT_EQ(ComplexKindOfTemplate("MSysComplexTypeVH_7B4A12A4BE0B4564884754E9E31577B2"), ComplexKind::kVersionHistory);
  // The prefix alone, with no type name after it, is not a template.
  EXPECT_EQ(ComplexKindOfTemplate("MSysComplexType_"), std::nullopt);
  EXPECT_EQ(ComplexKindOfTemplate("MSysObjects"), std::nullopt);
}

}  // namespace
}  // namespace tabfix::jet
