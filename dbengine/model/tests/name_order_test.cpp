/*
 * Checks that table names come out in the order Jet's own catalog index gives them. The first test
 * lists each corpus database through TableDefs and compares the result with a second list, which
 * TablesInCatalogIndexOrder builds from the raw pages by scanning the MSysObjects rows and then
 * walking the ParentIdName index. The second test feeds GeneralOrder a handful of names and needs
 * no file.
 */
#include "dbengine/model/name_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dbengine/catalog/catalog.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;

// Keyed by bare file name, without the folder, because PasswordOf looks up path.filename().
const std::map<std::string, std::string> kPasswords = {
    {"jet4_password_mdbreader_V2003_with-password.mdb", "password"},
    {"jet4_password_ucanaccess.mdb", "ucanaccess"},
    {"hotel_reservation_jaypabs.mdb", "12345"},
    {"kbfakt5_german.mdb", "chopper"},
};

std::string PasswordOf(const std::filesystem::path& path) {
  auto found = kPasswords.find(path.filename().string());
  return found == kPasswords.end() ? "" : found->second;
}

// The local tables in the order of the entries of MSysObjects' own
// (ParentId, Name) index, as Jet wrote them.
std::vector<std::string> TablesInCatalogIndexOrder(const std::string& path) {
  auto file = jet::DatabaseFile::Open(path, PasswordOf(path));
  const jet::TableDefinition catalog =
      jet::ReadTableDefinition(file->pages(), jet::kCatalogTdefPage, file->version(), file->text()).ValueOrThrow();
  // Index entries carry only a row location, so the scan first records what lies at each location
  // and the index walk looks it up afterwards.
  std::map<jet::RowPointer, std::pair<std::string, int64_t>> rows;  // name and type by row location
  jet::PageInventory inventory(file->pages());
  jet::RowScanner scanner(file->pages(), catalog, jet::FindTablePages(file->pages(), catalog, inventory).pages);
  while (scanner.Next()) {
    auto layout = jet::RowLayout::Parse(scanner.row()->bytes, catalog);
    auto value = [&](const char* name) {
      for (const jet::Column& column : catalog.columns) {
        if (column.name == name) return jet::DecodeColumnValue(*layout, column, file->text(), file->pages()).value();
      }
      // Reached when the catalog definition has no column of that name, so a misread definition
      // stops the test instead of comparing wrong data.
      throw std::runtime_error(name);
    };
    rows[scanner.location()] = {value("Name").As<std::string>(), value("Type").As<int16_t>()};
  }
  const jet::LogicalIndex& by_name = *std::find_if(catalog.logical_indexes.begin(), catalog.logical_indexes.end(),
                                                   [](const auto& index) { return index.name == "ParentIdName"; });
  // The logical index supplies the name and the number of a real index; the page where the tree
  // starts belongs to the real index.
  jet::IndexTree tree(file->pages(), file->version(), catalog.real_indexes[by_name.real_index].first_page,
                      jet::kCatalogTdefPage);
  const std::vector<jet::IndexEntry> entries = tree.Entries().value();
  std::vector<std::string> names;
  for (const jet::IndexEntry& entry : entries) {
    // at() throws when the index points to a row the scan did not meet, so a disagreement between
    // the two cannot go unnoticed.
    const auto& [name, type] = rows.at(entry.row);
    // The index covers catalog objects of other types too; dropping them here keeps the index
    // order among the tables that remain.
    if (type == jet::kObjectLocalTable) names.push_back(name);
  }
  return names;
}

TEST(NameOrderTest, TableDefsFollowTheCatalogIndexOfEveryCorpusFile) {
  int files = 0;
  for (const char* folder : {"jet3", "jet4", "encrypted"}) {
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(folder))) {
      if (entry.path().extension() != ".mdb") continue;
      const std::string path = entry.path().string();
      Database db = DBEngine().CreateWorkspace("", "Admin", "").OpenDatabase(path, true, PasswordOf(entry.path()));
      std::vector<std::string> listed;
      for (const TableDef& tabledef : db.TableDefs()) listed.push_back(tabledef.Name());
      EXPECT_EQ(listed, TablesInCatalogIndexOrder(path)) << path;
      ++files;
    }
  }
  // Guards against a loop that passes because it found few or no files. Adding an .mdb file to one
  // of the three folders means raising this number.
  EXPECT_EQ(files, 40);
}

TEST(NameOrderTest, IgnoresLetterCaseAndBreaksTiesByName) {
  const std::vector<std::string> names = {"b", "A", "a", "Ä", "B"};
  std::vector<std::string> ordered;
  // GeneralOrder returns positions in the input, not names; here they are 1, 2, 3, 4, 0. "B" comes
  // before "b" although "b" stands first in the input, so ties are settled by the names and not by
  // input order.
  for (size_t position : GeneralOrder(names, jet::JetVersion::kJet4)) ordered.push_back(names[position]);
  EXPECT_EQ(ordered, (std::vector<std::string>{"A", "a", "Ä", "B", "b"}));
}

}  // namespace
}  // namespace tabfix::dao
