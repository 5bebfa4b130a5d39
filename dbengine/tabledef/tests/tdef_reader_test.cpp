#include "dbengine/tabledef/tdef_reader.h"

#include <gtest/gtest.h>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

TEST(TdefReader, ReadsTheCatalogDefinition) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/jackcess_testV2000.mdb"), "");
  Result<TableDefinition> table = ReadTableDefinition(db->pages(), 2, db->version(), db->text());
  ASSERT_TRUE(table.ok()) << table.error().text;
  std::vector<std::string> names;
  for (const Column& column : table->columns) names.push_back(column.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "Name"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Id"), names.end());
}

}  // namespace
}  // namespace tabfix::jet
