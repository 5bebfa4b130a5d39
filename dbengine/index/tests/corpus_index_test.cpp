// The leaf-entry check (leaf_entry_check.h) on every Jet file of the corpus,
// and every corpus index rebuilt into new pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "dbengine/index/index_build.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/index/tests/leaf_entry_check.h"
#include "dbengine/index/tests/tree_checker.h"
#include "dbengine/index/tests/tree_pages.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using index_testing::CheckFile;
using index_testing::Figures;
using index_testing::LocalTables;
using testing::CorpusFile;

// The Jet and ACE files of a corpus folder with their passwords (the manifests name them).
std::vector<std::pair<std::filesystem::path, std::string>> JetFiles(const std::string& folder) {
  // Looked up by bare file name, whatever the folder; a file not listed here is opened with an
  // empty password.
  const std::map<std::string, std::string> passwords = {
      {"jet4_password_mdbreader_V2003_with-password.mdb", "password"},
      {"jet4_password_ucanaccess.mdb", "ucanaccess"},
      {"hotel_reservation_jaypabs.mdb", "12345"},  // these two read from their headers
      {"kbfakt5_german.mdb", "chopper"},
      {"accdb_agile_tika_testAccess2_encrypted.accdb", "tika"},
      {"agile_encrypted_ucanaccess_password_protected.accdb", "alligator3"}};
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  // The iterator does not descend into subfolders, and it throws when the folder does not exist.
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(folder))) {
    if (entry.path().extension() != ".mdb" && entry.path().extension() != ".accdb") continue;
    auto password = passwords.find(entry.path().filename().string());
    files.emplace_back(entry.path(), password == passwords.end() ? "" : password->second);
  }
  // Directory order is unspecified; sorting by path keeps the printed report in the same order
  // from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The parameter is the name of a corpus folder, so each folder passes or fails as a test of its
// own.
class CorpusIndexTest : public ::testing::TestWithParam<const char*> {};

// Sums the figures of CheckFile over one folder and judges the totals at the end, so a file with
// differences does not keep the later ones from being reported. Entries in uncovered indexes and
// entries that were built but not stored are printed without failing the test.
TEST_P(CorpusIndexTest, KeyBuilderReproducesTheLeafEntries) {
  Figures total;
  for (const auto& [path, password] : JetFiles(GetParam())) {
    Figures f = CheckFile(path, password);
    std::cout << path.filename().string() << ": " << f.reproduced << " / " << f.file_entries << " reproduced";
    if (f.uncovered_entries) std::cout << ", " << f.uncovered_entries << " entries in indexes not covered";
    std::cout << "\n";
    for (const auto& text : f.uncovered) std::cout << "  not covered: " << text << "\n";
    for (const auto& text : f.known) std::cout << "  known difference: " << text << "\n";
    for (const auto& text : f.problems) std::cout << "  DIFFERS: " << text << "\n";
    // std::hex stays set on the stream, so std::dec must follow before the count is printed.
    for (const auto& [unit, count] : f.ignored_units) {
      std::cout << "  ignored code unit U+" << std::hex << int(unit) << std::dec << " x" << count << "\n";
    }
    total.file_entries += f.file_entries;
    total.reproduced += f.reproduced;
    total.built_only += f.built_only;
    total.uncovered_entries += f.uncovered_entries;
    total.known_entries += f.known_entries;
    total.problems.insert(total.problems.end(), f.problems.begin(), f.problems.end());
  }
  std::cout << GetParam() << " total: " << total.reproduced << " / " << total.file_entries << " reproduced, "
            << total.built_only << " built entries not stored, " << total.known_entries
            << " known differences, " << total.uncovered_entries << " entries in indexes not covered\n";
  // Without this an empty folder would pass, since 0 + 0 equals 0 below.
  EXPECT_GT(total.file_entries, 0u);
  // A stored entry has to be reproduced or be a known difference: of 100 entries, 98 and 2 pass,
  // 97 and 2 fail.
  EXPECT_EQ(total.reproduced + total.known_entries, total.file_entries);
  EXPECT_TRUE(total.problems.empty());
}

// Every index read from the corpus, built again into new pages, walks back to
// the same entries and passes the strict tree check.
TEST_P(CorpusIndexTest, RebuiltIndexesGiveTheirEntriesBack) {
  // Counts the indexes that got through the rebuild, for the check after the loops.
  size_t indexes = 0;
  for (const auto& [path, password] : JetFiles(GetParam())) {
    auto db = DatabaseFile::Open(path.string(), password);
    PageInventory inventory(db->pages());
    for (uint32_t tdef : LocalTables(*db, inventory)) {
      const TableDefinition table =
          ReadTableDefinition(db->pages(), tdef, db->version(), db->text()).ValueOrThrow();
      for (const RealIndex& index : table.real_indexes) {
        // The tree is read with this table's TDEF page as the owner its pages must name; a damaged
        // or foreign page ends the test here with the file and table in the message.
        Result<std::vector<IndexEntry>> entries =
            IndexTree(db->pages(), db->version(), index.first_page, tdef).Entries();
        ASSERT_TRUE(entries) << path << " table@" << tdef << ": " << entries.error().text;
        // The rebuilt tree keeps the root page number and owner it has in the file, so the checker
        // is given the same two numbers.
        index_testing::TreePages rebuilt(db->version());
        ASSERT_TRUE(BuildIndexTree(rebuilt, db->version(), tdef, index.first_page, FlatEntries::Of(*entries)));
        index_testing::TreeChecker(rebuilt, db->version(), tdef, index.first_page).Check(*entries);
        // A fatal assertion inside Check returns from Check alone. Asking for it here stops the
        // test as well and adds which file, table and root were being compared.
        ASSERT_FALSE(HasFatalFailure()) << path << " table@" << tdef << " root " << index.first_page;
        ++indexes;
      }
    }
  }
  // A folder whose tables yield no index would otherwise pass with nothing compared.
  EXPECT_GT(indexes, 0u);
}

// Five folders times two TEST_P bodies give ten tests.
INSTANTIATE_TEST_SUITE_P(Folders, CorpusIndexTest, ::testing::Values("jet3", "jet4", "encrypted", "accdb", "accdb-more"));

}  // namespace
}  // namespace tabfix::jet
