// Rows of real files, against what mdb-reader (mdbdump-js) returns for them.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbengine/pages/tests/corpus.h"
#include "dbengine/rows/tests/table_scan.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;
using testing::ScanTable;

// One table of one file: the page its definition starts on, and the number of rows a scan must
// return.
struct TableCase {
  const char* file;
  const char* password;
  uint32_t tdef_page;
  size_t rows;
};

class CorpusTable : public ::testing::TestWithParam<TableCase> {};

// Only the number of rows is compared here, not their values. The damaged count must be 0 as well,
// because a damaged entry would otherwise hide a row that was lost.
TEST_P(CorpusTable, ReturnsTheRowsTheOracleReturns) {
  const TableCase& c = GetParam();
  auto db = DatabaseFile::Open(CorpusFile(c.file), c.password);
  testing::ScannedTable table = ScanTable(*db, c.tdef_page);
  EXPECT_EQ(table.damaged, 0);
  EXPECT_EQ(table.rows.size(), c.rows);
}

// The expected numbers follow the row slots, not the count stored in the file: one table stores 2
// and must return 5, another stores 10 and must return 9.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusTable,
    ::testing::Values(
        TableCase{"jet3/northwind_jet3_mdbtestdata.mdb", "", 415, 2155},     // Order Details
        TableCase{"jet3/northwind_jet3_mdbtestdata.mdb", "", 753, 830},      // Umsätze: old pages left out
        TableCase{"jet3/cddatabase_german_biederdb.mdb", "", 190, 1545},     // Artikel_Backup, memos
        TableCase{"jet3/jackcess_overflowTestV1997.mdb", "", 29, 7},         // overflow rows
        TableCase{"jet4/jackcess_overflowTestV2003.mdb", "", 24, 7},
        TableCase{"jet4/northwind_jet4_kbfakt.mdb", "", 395, 830},           // Orders
        TableCase{"jet4/testdatenbank_german_loeffelmann.mdb", "", 34, 16498},  // Zeiten
        TableCase{"encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb", "", 37, 2},
        TableCase{"encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb", "", 22, 2},
        TableCase{"damaged/jet4_rowcount_mismatch_catalogonline_biblio.mdb", "", 24, 5},  // stored count 2
        TableCase{"damaged/jet4_rowcount_orphans_optical_shop.mdb", "", 176, 9},         // stored count 10
        TableCase{"damaged/jet4_rowcount_orphans_optical_shop.mdb", "", 105, 0},         // Trans
        TableCase{"damaged/jet4_uncompacted_rowcount_mismatch_loaner_pc.mdb", "", 35, 0}));  // check_in

// Pages a table gave up keep its owner stamp and their old rows; an intact
// usage map leaves them out, the owner scan would bring them back.
TEST(CorpusRows, AnIntactUsageMapIsTrusted) {
  // The cases above expect 830 rows from the first table and none from the second, so whatever the
  // owner scan finds in the second is an old row.
  for (auto [file, tdef_page] : {std::pair{"jet3/northwind_jet3_mdbtestdata.mdb", 753u},
                                 std::pair{"damaged/jet4_rowcount_orphans_optical_shop.mdb", 105u}}) {
    auto db = DatabaseFile::Open(CorpusFile(file), "");
    TableDefinition table = ReadTableDefinition(db->pages(), tdef_page, db->version(), db->text()).ValueOrThrow();
    PageInventory inventory(db->pages());
    TablePages mapped = FindTablePages(db->pages(), table, inventory);
    // Without this the comparison below would mean little: for a damaged map, FindTablePages adds
    // the owner scan's pages to the list itself.
    EXPECT_FALSE(mapped.map_damage.has_value());
    size_t by_map = testing::ScanRows(db->pages(), table, db->text(), mapped.pages).rows.size();
    size_t by_owner =
        testing::ScanRows(db->pages(), table, db->text(), inventory.DataPagesOwnedBy(tdef_page)).rows.size();
    EXPECT_GT(by_owner, by_map) << file;
  }
}

// The first column must be a Long that is not null in the rows searched. The result points into
// `table`, so it is valid only while that object lives unchanged; it is null when no row has the
// id.
const Value* FindRow(const testing::ScannedTable& table, int32_t id) {
  for (const std::vector<Value>& row : table.rows)
    if (row[0].As<int32_t>() == id) return row.data();
  return nullptr;
}

// The index into a row is the column's place in stored order, so these numbers hold for these two
// tables only.
TEST(CorpusRows, MemoAndOleValuesOfEveryStorageKind) {
  auto jet3 = DatabaseFile::Open(CorpusFile("jet3/northwind_jet3_mdbtestdata.mdb"), "");
  testing::ScannedTable categories = ScanTable(*jet3, 23);
  const Value* beverages = FindRow(categories, 1);
  ASSERT_NE(beverages, nullptr);
  EXPECT_EQ(beverages[1].As<std::string>(), "Beverages");
  EXPECT_EQ(beverages[2].As<std::string>().size(), 43u);
  EXPECT_EQ(beverages[3].type(), DaoType::kLongBinary);
  EXPECT_EQ(beverages[3].As<Bytes>().size(), 10746u);

  auto jet4 = DatabaseFile::Open(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), "");
  testing::ScannedTable employees = ScanTable(*jet4, 64);
  const Value* davolio = FindRow(employees, 1);
  ASSERT_NE(davolio, nullptr);
  // At 4096 bytes a Jet4 page, 41978 bytes need at least 11 pages, so a chain that is cut short or
  // followed wrongly shows in the size.
  EXPECT_EQ(davolio[14].As<Bytes>().size(), 41978u);  // chained over many LVAL pages
  EXPECT_EQ(davolio[15].type(), DaoType::kMemo);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(davolio[15].As<std::string>().rfind("Education includes a BA in psychology", 0), 0u);
}

TEST(CorpusRows, DecimalValues) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/jackcess_fixedNumericTestV2000.mdb"), "");
  TableDefinition table;
  PageInventory inventory(db->pages());
  // The definition page is not given, so each page from 3 on is tried as one. Pages that do not
  // parse are passed over, and the table is known by its first column's name; if several match,
  // the last one counts.
  for (uint32_t page = 3; page < db->pages().PageCount(); ++page) {
    Result<TableDefinition> found = ReadTableDefinition(db->pages(), page, db->version(), db->text());
    if (found && !found->columns.empty() && found->columns[0].name == "col1") table = *found;
  }
  // Stops the test when the search found no table or the wrong one, before the columns are used by
  // index.
  ASSERT_EQ(table.columns.size(), 7u);
  testing::ScannedTable rows =
      testing::ScanRows(db->pages(), table, db->text(), FindTablePages(db->pages(), table, inventory).pages);
  ASSERT_EQ(rows.rows.size(), 1u);
  std::vector<std::string> decimals;
  // Column 0 is text and is checked separately below; columns 1 to 6 hold the decimals.
  for (size_t k = 1; k < 7; ++k) decimals.push_back(rows.rows[0][k].As<Decimal>().ToString());
  EXPECT_EQ(decimals, (std::vector<std::string>{"1", "0", "0", "4", "-1", "1"}));
  EXPECT_EQ(rows.rows[0][0].As<std::string>(), "some data");
}

// Each body a scan returns (overflowed rows' too) reads again at its
// pointer; a pointer to another table's page or past its slots fails.
TEST(CorpusRows, EveryScannedBodyReadsAgainWhereItLies) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/jackcess_overflowTestV2003.mdb"), "");
  constexpr uint32_t kTdefPage = 24;
  TableDefinition table = ReadTableDefinition(db->pages(), kTdefPage, db->version(), db->text()).ValueOrThrow();
  PageInventory inventory(db->pages());
  const TablePages found = FindTablePages(db->pages(), table, inventory);
  // The scanner gets a copy of `found`, whose page list is still needed at the end of the test.
  // Passing the whole object, not just the pages, also tells the scanner about map damage.
  RowScanner scanner(db->pages(), table, found);
  size_t moved = 0;
  while (scanner.Next()) {
    ASSERT_TRUE(scanner.row().ok());
    const RowBytes& scanned = *scanner.row();
    // Adds 1 for a row whose body lies somewhere other than its head, that is, one reached through
    // a pointer.
    moved += scanned.body != scanner.location();
    Result<RowBytes> again = ReadRowBody(db->pages(), table, scanned.body);
    ASSERT_TRUE(again.ok()) << again.error().text;
    // The two reads may hold separate pages, so the contents are compared, not the addresses.
    EXPECT_TRUE(std::ranges::equal(again->bytes.bytes(), scanned.bytes.bytes()));
  }
  // Without an overflowed row in the file the loop would pass and leave the pointer case untested.
  EXPECT_GT(moved, 0u);
  // The table's own definition page is refused too, since it is not a data page.
  EXPECT_FALSE(ReadRowBody(db->pages(), table, RowPointer{kTdefPage, 0}).ok());
  EXPECT_FALSE(ReadRowBody(db->pages(), table, RowPointer{found.pages.at(0), 255}).ok());
}

}  // namespace
}  // namespace tabfix::jet
