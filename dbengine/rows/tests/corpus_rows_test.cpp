#include <gtest/gtest.h>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

TEST(CorpusRows, ReadsTheCatalogRows) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/jackcess_testV2000.mdb"), "");
  TableDefinition catalog = ReadTableDefinition(db->pages(), 2, db->version(), db->text()).ValueOrThrow();
  PageInventory inventory(db->pages());
  TablePages pages = FindTablePages(db->pages(), catalog, inventory);
  EXPECT_FALSE(pages.map_damage.has_value());
  RowScanner scanner(db->pages(), catalog, pages.pages);
  int rows = 0;
  while (scanner.Next()) {
    ASSERT_TRUE(scanner.row().ok()) << scanner.row().error().text;
    auto values = DecodeRow(scanner.row()->bytes, catalog, db->text(), db->pages());
    ASSERT_TRUE(values.ok()) << values.error().text;
    ++rows;
  }
  EXPECT_GT(rows, 10);
}

}  // namespace
}  // namespace tabfix::jet
