// Database::CopyObjectsFrom: the queries, forms, reports, macros and modules
// of corpus files carried into a new database, once however often it runs;
// what cannot be read is named.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbengine/model/tests/catalog_objects.h"
#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;
using testing::CatalogObjects;
using testing::DamageLastCatalogPage;
using testing::ReadCatalogObjects;

// The target has none of the source's user tables: their catalog rows are
// left out on both sides.
CatalogObjects WithoutUserTables(CatalogObjects objects) {
  std::erase_if(objects.objects, [](const std::string& object) { return object.find(" (1): ") != std::string::npos; });
  return objects;
}

void ExpectSame(const CatalogObjects& source, const CatalogObjects& target) {
  EXPECT_EQ(target.objects, source.objects);
  EXPECT_EQ(target.queryRows, source.queryRows);
  EXPECT_EQ(target.systemRows, source.systemRows);
}

class CopyObjectsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CopyObjectsTest, CarriesEveryObjectOnce) {
  testing::ScratchFolder folder;
  Database source = Database::Open(CorpusFile(GetParam()), true, "");
  const CatalogObjects expected = WithoutUserTables(ReadCatalogObjects(source));
  ASSERT_FALSE(expected.queryRows.empty());
  Database target = Database::Create(folder.File("ziel.mdb"), "");

  const ObjectsCopied first = target.CopyObjectsFrom(source);
  EXPECT_GT(first.objects, 0);
  EXPECT_TRUE(first.skipped.empty()) << first.skipped.front().name << ": " << first.skipped.front().reason;
  ExpectSame(expected, WithoutUserTables(ReadCatalogObjects(target)));

  const ObjectsCopied again = target.CopyObjectsFrom(source);
  EXPECT_EQ(again.objects, 0);
  EXPECT_TRUE(again.skipped.empty());
  ExpectSame(expected, WithoutUserTables(ReadCatalogObjects(target)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CopyObjectsTest,
                         ::testing::Values("jet3/northwind_jet3_mdbtestdata.mdb", "jet4/northwind_jet4_kbfakt.mdb",
                                           "jet3/jackcess_queryTestV1997.mdb"));

// Catalog rows that cannot be read are named by their place, and nothing
// inside them is carried; the rest is, once.
TEST(CopyObjectsDamageTest, NamesWhatItCannotRead) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("beschaedigt.mdb");
  std::filesystem::copy_file(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), path);
  DamageLastCatalogPage(path);
  Database source = Database::Open(path, true, "");
  Database target = Database::Create(folder.File("ziel.mdb"), "");

  const ObjectsCopied first = target.CopyObjectsFrom(source);
  ASSERT_FALSE(first.skipped.empty());
  EXPECT_GT(first.objects, 0);
  for (const ObjectNotCopied& object : first.skipped) {
    SCOPED_TRACE(object.name + " (" + object.kind + "): " + object.reason);
    const bool unread = object.name.starts_with("Katalogzeile ") && object.reason == "seine Katalogzeile ist nicht lesbar";
    EXPECT_TRUE(unread || object.reason == "sein Container wurde nicht übernommen");
  }
  const CatalogObjects carried = ReadCatalogObjects(target);
  const ObjectsCopied again = target.CopyObjectsFrom(source);
  EXPECT_EQ(again.objects, 0);
  EXPECT_EQ(again.skipped.size(), first.skipped.size());
  EXPECT_EQ(ReadCatalogObjects(target).objects, carried.objects);
}

}  // namespace
}  // namespace tabfix::dao
