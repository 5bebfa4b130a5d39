// Copies of corpus files with a damaged table definition, read through the
// object model: the table comes back with its columns and every row, or,
// when its columns are gone, stays listed and unreadable.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "dbengine/catalog/catalog.h"
#include "dbengine/model/row_text.h"
#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_layout.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;

struct Table {
  uint32_t tdef_page = 0;
  std::string content;  // field names and types, then every row
};

// The user tables by name; a table whose fields cannot be read has no content.
std::map<std::string, Table> UserTables(const std::string& path) {
  std::map<std::string, Table> tables;
  Database db = Database::Open(path, true, "");
  for (const TableDef& table : db.TableDefs()) {
    if (table.Name().rfind("MSys", 0) == 0) continue;
    Table& found = tables[table.Name()];
    Suppressed([&] {
      found.tdef_page = table.Definition().tdef_page;
      std::vector<std::string> names;
      for (const Field& field : table.Fields()) {
        names.push_back(field.Name());
        found.content += field.Name() + ":" + std::to_string(field.Type()) + " ";
      }
      found.content += "\n";
      for (Recordset rs = db.OpenRecordset(table.Name()); !rs.Eof(); rs.MoveNext()) {
        std::vector<jet::Value> values;
        for (const Field& field : rs.Fields()) values.push_back(field.Value());
        found.content += RowText(values, names) + "\n";
      }
    });
  }
  return tables;
}

enum class Kind {
  kHeadFlipped,        // 16 bytes flipped in the head of the definition's first page
  kOwnedMapMoved,      // the owned-pages map pointer names the free-space map
  kCatalogZeroed,      // page 2, the catalog's own definition, zeroed
  kDefinitionZeroed,   // the definition's first page zeroed
};

struct DefinitionDamage {
  const char* file;
  Kind kind;
  unsigned seed;
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user table with the most content.
std::string Biggest(const std::map<std::string, Table>& tables) {
  std::string biggest;
  for (const auto& [name, table] : tables)
    if (biggest.empty() || table.content.size() > tables.at(biggest).content.size()) biggest = name;
  return biggest;
}

void Damage(std::string& bytes, Kind kind, uint32_t tdef_page, unsigned seed) {
  const bool jet3 = bytes[0x14] == 0;
  const size_t page_size = jet3 ? 2048 : 4096;
  const jet::TdefLayout& L = jet3 ? jet::kJet3Tdef : jet::kJet4Tdef;
  char* page = bytes.data() + size_t{tdef_page} * page_size;
  std::mt19937 random(seed);
  switch (kind) {
    case Kind::kHeadFlipped:
      for (int k = 0; k < 16; ++k) page[L.length + random() % (L.variable_part - L.length)] ^= static_cast<char>(1 + random() % 255);
      break;
    case Kind::kOwnedMapMoved:
      ++page[L.owned_map];  // the slot byte: the free-space map's row follows the owned map's
      break;
    case Kind::kCatalogZeroed:
      std::fill_n(bytes.data() + jet::kCatalogTdefPage * page_size, page_size, '\0');
      break;
    case Kind::kDefinitionZeroed:
      std::fill_n(page, page_size, '\0');
      break;
  }
}

class DamagedDefinitionTest : public ::testing::TestWithParam<DefinitionDamage> {};

TEST_P(DamagedDefinitionTest, TableComesBackWithColumnsAndRowsOrStaysUnreadable) {
  const DefinitionDamage c = GetParam();
  const std::map<std::string, Table> intact = UserTables(CorpusFile(c.file));
  const std::string target = Biggest(intact);
  SCOPED_TRACE(target);
  testing::ScratchFolder folder;
  const std::string path = folder.File("beschaedigt.mdb");
  std::string bytes = Bytes(CorpusFile(c.file));
  Damage(bytes, c.kind, intact.at(target).tdef_page, c.seed);
  std::ofstream(path, std::ios::binary) << bytes;

  const std::map<std::string, Table> read = UserTables(path);
  ASSERT_EQ(read.size(), intact.size());
  for (const auto& [name, table] : intact) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(read.contains(name));
    if (c.kind == Kind::kDefinitionZeroed && name == target)
      EXPECT_EQ(read.at(name).content, "");  // listed, no columns invented
    else
      EXPECT_EQ(read.at(name).content, table.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedDefinitionTest,
    ::testing::Values(DefinitionDamage{"jet3/esadb_data_german.mdb", Kind::kHeadFlipped, 1},
                      DefinitionDamage{"jet3/esadb_data_german.mdb", Kind::kHeadFlipped, 2},
                      DefinitionDamage{"jet4/adressen_german_wwrk.mdb", Kind::kHeadFlipped, 3},
                      DefinitionDamage{"jet4/northwind_jet4_kbfakt.mdb", Kind::kHeadFlipped, 4},
                      DefinitionDamage{"jet3/northwind_jet3_mdbtestdata.mdb", Kind::kOwnedMapMoved, 0},
                      DefinitionDamage{"jet4/northwind_jet4_kbfakt.mdb", Kind::kOwnedMapMoved, 0},
                      DefinitionDamage{"jet3/esadb_data_german.mdb", Kind::kCatalogZeroed, 0},
                      DefinitionDamage{"jet4/adressen_german_wwrk.mdb", Kind::kCatalogZeroed, 0},
                      DefinitionDamage{"jet3/esadb_data_german.mdb", Kind::kDefinitionZeroed, 0},
                      DefinitionDamage{"jet4/adressen_german_wwrk.mdb", Kind::kDefinitionZeroed, 0}));

}  // namespace
}  // namespace tabfix::dao
