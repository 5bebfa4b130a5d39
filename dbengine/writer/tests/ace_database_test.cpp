// ACE files written through DatabaseWriter: new ones of every format, their
// tables, rows, indexes and relations, and tables of files Access made; each
// read back by our reader, held against the strict checks of
// written_file_check.h and the two independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dbengine/catalog/catalog.h"
#include "dbengine/index/index_key.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::OracleComplaint;
using testing::ReadTables;
using testing::TempFolder;

int FailureNumber(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.Number();
  }
  return 0;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Value Long(int32_t v) { return Value(DaoType::kLong, v); }
Value Text(const std::string& s) { return Value(DaoType::kText, s); }

const std::vector<testing::TableContent>::value_type* Find(const std::vector<testing::TableContent>& tables,
                                                           const std::string& name) {
  for (const testing::TableContent& table : tables)
    if (table.name == name) return &table;
  return nullptr;
}

struct NewFileCase {
  FileFormat format;
  uint8_t sort_version;
  uint8_t byte_15;
  bool resources;      // MSysResources and its hidden table
  bool relationships;  // the navigation pane's two relations
};

class AceNewFile : public ::testing::TestWithParam<NewFileCase> {};

TEST_P(AceNewFile, HasItsVersionSortOrderAndSystemTables) {
  const NewFileCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.File("leer.accdb");
  DatabaseWriter::Create(path, kGeneralLocale, c.format);
  auto db = DatabaseFile::Open(path, "");
  EXPECT_EQ(db->header().ace_version, static_cast<uint8_t>(c.format));
  EXPECT_EQ(db->header().sort_order, 1033);
  EXPECT_EQ(db->header().sort_version, c.sort_version);
  EXPECT_EQ(db->header().database_key, 0u);
  EXPECT_FALSE(db->header().HasPassword());
  EXPECT_EQ(db->pages().Read(0)->view().U8(0x15), c.byte_15);
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  size_t relationships = 0;
  for (const CatalogObject& object : catalog.objects) relationships += object.type == kObjectRelationship;
  EXPECT_EQ(relationships, c.relationships ? 2u : 0u);
  EXPECT_EQ(catalog.FindTable("MSysResources") != nullptr, c.resources);
  for (const char* table : {"MSysComplexColumns", "MSysAccessStorage", "MSysNavPaneGroupCategories", "MSysNavPaneGroups",
                            "MSysNavPaneGroupToObjects"}) {
    ASSERT_NE(catalog.FindTable(table), nullptr) << table;
    EXPECT_TRUE(catalog.FindTable(table)->IsSystem()) << table;
  }
  ExpectSoundFile(path);
  EXPECT_EQ(OracleComplaint(path), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, AceNewFile,
                         ::testing::Values(NewFileCase{FileFormat::kAccess2007, 0, 0, false, false},
                                           NewFileCase{FileFormat::kAccess2010, 1, 1, true, false},
                                           NewFileCase{FileFormat::kAccess2016, 1, 0, true, true},
                                           NewFileCase{FileFormat::kAccess2019, 1, 0, true, true}),
                         [](const auto& info) { return "Version" + std::to_string(static_cast<int>(info.param.format)); });

// The check of written files holds for the files Access made: its ACE rules
// are Access's. Not for calcFieldTestV2010, whose table keeps a stale row
// count (3 for 4 rows).
TEST(AceAccessMadeFile, PassesTheWrittenFileCheck) {
  for (const char* folder : {"accdb", "accdb-more"}) {
    for (const auto& entry : std::filesystem::directory_iterator(jet::testing::CorpusFile(folder))) {
      if (entry.path().filename() == "jackcess_calcfieldtest_v2010.accdb") continue;
      const std::string bytes = FileBytes(entry.path().string());
      const Result<DatabaseHeader> header =
          DecodeDatabaseHeader(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      if (entry.path().extension() != ".accdb" || !header || header->database_key != 0) continue;
      SCOPED_TRACE(entry.path().filename().string());
      ExpectSoundFile(entry.path().string(), true);
    }
  }
}

}  // namespace
}  // namespace tabfix::jet
