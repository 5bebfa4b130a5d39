// Rows built byte by byte: layouts the corpus does not show, and damage.
#include "dbengine/rows/row_layout.h"

#include <gtest/gtest.h>

#include "dbengine/pages/tests/memory_pages.h"
#include "dbengine/rows/column_value.h"

namespace tabfix::jet {
namespace {

Column MakeColumn(const char* name, uint8_t type, uint16_t number, bool fixed, uint16_t offset_or_index,
                  uint16_t length) {
  Column column;
  column.name = name;
  column.type = type;
  column.number = number;
  column.flags = fixed ? 0x03 : 0x02;
  if (fixed)
    column.fixed_offset = offset_or_index;
  else
    column.var_index = offset_or_index;
  column.length = length;
  return column;
}

// Id (Long, fixed at 0), A and B (Text, variable slots 0 and 1), and Later
// (Long, fixed at 4), added after the rows below were written.
TableDefinition Table(JetVersion version) {
  TableDefinition table;
  table.version = version;
  table.max_columns = 4;
  table.variable_columns = 2;
  table.columns = {MakeColumn("Id", kJetLong, 0, true, 0, 4), MakeColumn("A", kJetText, 1, false, 0, 255),
                   MakeColumn("B", kJetText, 2, false, 1, 255), MakeColumn("Later", kJetLong, 3, true, 4, 4)};
  return table;
}

std::vector<uint8_t> Jet4Row(const std::string& a, const std::string& b, uint8_t null_mask) {
  std::vector<uint8_t> row = {3, 0, 42, 0, 0, 0};  // 3 column slots, Id = 42
  uint16_t start_a = static_cast<uint16_t>(row.size());
  for (char ch : a) row.insert(row.end(), {static_cast<uint8_t>(ch), 0});
  uint16_t start_b = static_cast<uint16_t>(row.size());
  for (char ch : b) row.insert(row.end(), {static_cast<uint8_t>(ch), 0});
  uint16_t end = static_cast<uint16_t>(row.size());
  for (uint16_t word : {end, start_b, start_a, uint16_t{2}}) row.insert(row.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
  row.push_back(null_mask);
  return row;
}

std::vector<Result<Value>> Decode(const std::vector<uint8_t>& row, const TableDefinition& table) {
  testing::MemoryPages no_pages(4096);
  Result<std::vector<Result<Value>>> values = DecodeRow(ByteView(row), table, TextEncoding::Jet4(), no_pages);
  EXPECT_TRUE(values.ok());
  return values.ok() ? *values : std::vector<Result<Value>>{};
}

TEST(RowLayout, Jet4RowWrittenBeforeAColumnWasAdded) {
  std::vector<Result<Value>> values = Decode(Jet4Row("xy", "", 0b0111), Table(JetVersion::kJet4));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0]->As<int32_t>(), 42);
  EXPECT_EQ(values[1]->As<std::string>(), "xy");
  EXPECT_EQ(values[2]->As<std::string>(), "");  // present and empty
  EXPECT_TRUE(values[3]->IsNull());              // no slot in this row
}

TEST(RowLayout, NullMaskDecidesNullOverStoredBytes) {
  std::vector<Result<Value>> values = Decode(Jet4Row("xy", "", 0b0001), Table(JetVersion::kJet4));
  EXPECT_TRUE(values[1]->IsNull());
  EXPECT_TRUE(values[2]->IsNull());
  EXPECT_EQ(values[1]->type(), DaoType::kText);
}

TEST(RowLayout, ABadVariableOffsetCostsThatColumnOnly) {
  std::vector<uint8_t> row = Jet4Row("xy", "zz", 0b0111);
  row[row.size() - 1 - 2 - 4] = 0xF0;  // start of B, far past the row
  std::vector<Result<Value>> values = Decode(row, Table(JetVersion::kJet4));
  EXPECT_EQ(values[0]->As<int32_t>(), 42);
  EXPECT_FALSE(values[2].ok());
  EXPECT_EQ(values[2].error().number, kJetCorrupt);
  EXPECT_NE(values[2].error().text.find("'B'"), std::string::npos);
}

TEST(RowLayout, RowsTooShortForTheirHeaderFail) {
  TableDefinition table = Table(JetVersion::kJet4);
  for (std::vector<uint8_t> row : {std::vector<uint8_t>{}, std::vector<uint8_t>{3}, std::vector<uint8_t>{3, 0},
                                   std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3}, std::vector<uint8_t>{3, 0, 0xFF, 0x7F, 1}})
    EXPECT_FALSE(RowLayout::Parse(ByteView(row), table).ok()) << row.size();
}

TEST(RowLayout, AFixedColumnPastTheFixedAreaFails) {
  TableDefinition table = Table(JetVersion::kJet4);
  table.columns[0].fixed_offset = 200;
  std::vector<Result<Value>> values = Decode(Jet4Row("xy", "", 0b0111), table);
  EXPECT_FALSE(values[0].ok());
  EXPECT_EQ(values[1]->As<std::string>(), "xy");
}

// A Jet3 row of 321 bytes: A spans 300 bytes, so B's 1-byte offset needs the
// jump table to say it lies past 256.
TEST(RowLayout, Jet3JumpTableForRowsOf256BytesAndMore) {
  std::vector<uint8_t> row = {3, 42, 0, 0, 0};
  row.insert(row.end(), 300, 'a');
  row.insert(row.end(), 10, 'b');
  // offsets: end of data 315, B 305, A 5 (low bytes); jump byte: slot 1 is
  // the first past 256; then V = 2 and the null mask.
  row.insert(row.end(), {315 & 0xFF, 305 & 0xFF, 5, 1, 2, 0b0111});
  ASSERT_EQ(row.size(), 321u);
  testing::MemoryPages no_pages(2048);
  Result<std::vector<Result<Value>>> values =
      DecodeRow(ByteView(row), Table(JetVersion::kJet3), TextEncoding::Jet3(1252).value(), no_pages);
  ASSERT_TRUE(values.ok()) << values.error().text;
  EXPECT_EQ((*values)[0]->As<int32_t>(), 42);
  EXPECT_EQ((*values)[1]->As<std::string>(), std::string(300, 'a'));
  EXPECT_EQ((*values)[2]->As<std::string>(), std::string(10, 'b'));
}

TEST(RowLayout, BooleansLiveInTheNullMask) {
  TableDefinition table;
  table.version = JetVersion::kJet4;
  table.max_columns = 2;
  table.columns = {MakeColumn("Yes", kJetBoolean, 0, true, 0, 1), MakeColumn("No", kJetBoolean, 1, true, 0, 1)};
  std::vector<Result<Value>> values = Decode({2, 0, 0b01}, table);
  EXPECT_TRUE(values[0]->As<bool>());
  EXPECT_FALSE(values[1]->As<bool>());
}

}  // namespace
}  // namespace tabfix::jet
