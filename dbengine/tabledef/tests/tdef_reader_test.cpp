/*
 * Reads table definitions from corpus databases and checks both what is decoded and what is
 * refused. The first tests compare whole tables with known values through Read. The later ones
 * mostly load a corpus file into MemoryPages, overwrite single fields at offsets taken from the
 * layout constants, and read again. ReadDefinitionBytes gathers the bytes of a definition along
 * its page chain and DecodeTableDefinition turns them into columns and indexes, so chain damage is
 * tested on the former and truncation on the latter.
 */
#include "dbengine/tabledef/tdef_reader.h"

#include <gtest/gtest.h>

#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/pages/tests/memory_pages.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;
using testing::MemoryPages;

// ADD_FAILURE records the error text but does not leave the function, so ValueOrThrow is still
// reached after a failed read. The database closes on return; callers use the definition without
// it.
TableDefinition Read(const std::string& file, uint32_t tdef_page) {
  auto db = DatabaseFile::Open(CorpusFile(file), "");
  Result<TableDefinition> table = ReadTableDefinition(db->pages(), tdef_page, db->version(), db->text());
  if (!table) ADD_FAILURE() << table.error().text;
  return std::move(table).ValueOrThrow();
}

// "Order Details" of Northwind, the same design in both formats: checked
// against mdb-schema (primary key OrderID+ProductID, two foreign keys).
class OrderDetails : public ::testing::TestWithParam<std::pair<const char*, uint32_t>> {};

// UnitPrice at offset 8 leaves room for two 4-byte long integers ahead of it.
TEST_P(OrderDetails, ColumnsAndIndexes) {
  TableDefinition table = Read(GetParam().first, GetParam().second);
  ASSERT_EQ(table.columns.size(), 5u);
  EXPECT_EQ(table.stored_row_count, 2155u);
  EXPECT_EQ(table.columns[2].name, "UnitPrice");
  EXPECT_EQ(table.columns[2].type, kJetCurrency);
  EXPECT_EQ(table.columns[2].fixed_offset, 8);
  EXPECT_TRUE(table.columns[2].IsFixedLength());
  EXPECT_FALSE(table.HasVariableColumns());

  // Five logical indexes over three real ones means that some share a real index. The sizes are
  // asserted, not expected, because the subscripts below depend on them.
  ASSERT_EQ(table.real_indexes.size(), 3u);
  ASSERT_EQ(table.logical_indexes.size(), 5u);
  const LogicalIndex& primary = table.logical_indexes[2];
  EXPECT_EQ(primary.name, "PrimaryKey");
  EXPECT_TRUE(primary.IsPrimaryKey());
  // A logical index refers to its real index by position in real_indexes.
  const RealIndex& key = table.real_indexes[primary.real_index];
  EXPECT_TRUE(key.IsUnique());
  EXPECT_TRUE(key.IsRequired());
  ASSERT_EQ(key.columns.size(), 2u);
  EXPECT_EQ(key.columns[1].column_number, 1);
  EXPECT_TRUE(key.columns[1].ascending);
  const LogicalIndex& foreign = table.logical_indexes[1];
  EXPECT_EQ(foreign.name, "OrdersOrder Details");
  EXPECT_TRUE(foreign.IsForeignKey());
  EXPECT_EQ(foreign.foreign_key_side, 2);
}

INSTANTIATE_TEST_SUITE_P(Northwind, OrderDetails,
                         ::testing::Values(std::pair{"jet3/northwind_jet3_mdbtestdata.mdb", 415u},
                                           std::pair{"jet4/northwind_jet4_kbfakt.mdb", 365u}));

// MSP_PROJECTS (74 columns) continues on a second TDEF page in both formats.
TEST(TdefReader, DefinitionsSpanningPages) {
  // The last column, the index names and the long-value list lie far back in the definition, so
  // they come out right only if reading went on properly across the page boundary.
  for (auto [file, page] : {std::pair{"jet3/jackcess_test2V1997.mdb", 29u}, std::pair{"jet4/jackcess_test2V2000.mdb", 15u}}) {
    TableDefinition table = Read(file, page);
    ASSERT_EQ(table.columns.size(), 74u) << file;
    EXPECT_EQ(table.columns.back().name, "RESERVED_BINARY_DATA");
    EXPECT_EQ(table.columns.back().type, kJetOle);
    EXPECT_EQ(table.logical_indexes[1].name, "I_PROJ_NAME");
    EXPECT_FALSE(table.long_value_maps.empty());
  }
}

// Tries each prefix from no bytes to one byte short of the whole. Failing is a good result; a
// success has to bring all 14 columns, never a shortened list.
TEST(TdefReader, EveryCutOfADefinitionFailsCleanly) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), "");
  std::vector<uint8_t> bytes = ReadDefinitionBytes(db->pages(), 395).ValueOrThrow();
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::span<const uint8_t> cut(bytes.data(), length);
    Result<TableDefinition> table = DecodeTableDefinition(cut, 395, db->version(), db->text());
    if (table) {
      EXPECT_EQ(table->columns.size(), 14u);  // cut only in the long-value list
    }
  }
}

// The cases build on each other. The length stays at 9000, more than two pages of 4096 bytes
// (8192) can give, so the reader has to go on following the chain instead of stopping once it has
// enough.
TEST(TdefReader, ContinuationChainsThatLoopOrLeaveTheFileFail) {
  MemoryPages pages = MemoryPages::FromFile(CorpusFile("jet4/jackcess_test2V2000.mdb"), 4096);
  ASSERT_TRUE(ReadDefinitionBytes(pages, 15).ok());
  pages.Put32(15, kJet4Tdef.length, 9000);  // longer than both pages hold
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
  // Now the chain runs 15, 19, 15 and so on; next, page 15 names itself.
  pages.Put32(19, tdef_page_layout::kNextPage, 15);
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
  pages.Put32(15, tdef_page_layout::kNextPage, 15);
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
  pages.Put32(15, tdef_page_layout::kNextPage, 0xFFFFFF);
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
  // A next page of 0 ends the chain after one page, well short of 9000 bytes.
  pages.Put32(15, tdef_page_layout::kNextPage, 0);
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
  // The largest 32-bit length: adding even 1 to it in 32 bits would wrap to 0 and look short.
  pages.Put32(15, kJet4Tdef.length, 0xFFFFFFFF);
  EXPECT_FALSE(ReadDefinitionBytes(pages, 15).ok());
}

TEST(TdefReader, RepeatedColumnNumbersFailTheTable) {
  MemoryPages pages = MemoryPages::FromFile(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), 4096);
  // The entries of the three real indexes come before the columns, so the second column starts
  // after those three and one column entry.
  size_t second_column = kJet4Tdef.variable_part + 3 * kJet4Tdef.real_index_count_entry + kJet4Tdef.column_entry;
  ASSERT_TRUE(ReadTableDefinition(pages, 365, JetVersion::kJet4, TextEncoding::Jet4()).ok());
  size_t first_number = second_column - kJet4Tdef.column_entry + kJet4Tdef.col_number;
  pages.Put16(365, second_column + kJet4Tdef.col_number, pages.page(365)[first_number]);
  Result<TableDefinition> table = ReadTableDefinition(pages, 365, JetVersion::kJet4, TextEncoding::Jet4());
  ASSERT_FALSE(table.ok());
  // The error has to name the page of the definition.
  EXPECT_NE(table.error().text.find("365"), std::string::npos);
}

TEST(TdefReader, PagesOfOtherTypesAreNoDefinition) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), "");
  EXPECT_FALSE(ReadTableDefinition(db->pages(), 366, db->version(), db->text()).ok());
  // Page 8388608 would start at 32 GiB, far beyond the 2 GB a Jet file can reach.
  EXPECT_FALSE(ReadTableDefinition(db->pages(), 1u << 23, db->version(), db->text()).ok());
}

// Only type and flags are set, as the two things the answer is to depend on.
bool IsGuidCounter(uint8_t type, uint8_t flags) {
  Column column;
  column.type = type;
  column.flags = flags;
  return column.IsReplicationAutoNumber();
}

// Access writes 0x40 on text columns as well (northwind_jet4's CategoryName
// has flags 0x42): a GUID counter is only a GUID column with that flag.
TEST(TdefReader, ReplicationCounterOnlyOnGuidColumns) {
  EXPECT_TRUE((IsGuidCounter(kJetGuid, 0x40)));
  EXPECT_FALSE((IsGuidCounter(kJetText, 0x42)));
  EXPECT_FALSE((IsGuidCounter(kJetGuid, 0x02)));
}

}  // namespace
}  // namespace tabfix::jet
