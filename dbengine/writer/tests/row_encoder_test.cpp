#include "dbengine/writer/row_encoder.h"

#include <gtest/gtest.h>

#include "dbengine/rows/row_layout.h"
#include "dbengine/tabledef/tdef_layout.h"

namespace tabfix::jet {
namespace {

Column Fixed(const char* name, uint8_t type, uint16_t number, uint16_t offset, uint16_t length) {
  Column column;
  column.name = name;
  column.type = type;
  column.number = number;
  column.fixed_offset = offset;
  column.length = length;
  column.flags = column_flags::kFixedLength;
  return column;
}

// Long #0, Yes/No #1, Long #2: no variable part, a one-byte null mask.
TableDefinition ThreeColumns() {
  TableDefinition table;
  table.max_columns = 3;
  // The Yes/No column has length 0 because its answer is kept in the null mask; the two Longs
  // therefore lie next to each other at offsets 0 and 4.
  table.columns = {Fixed("A", kJetLong, 0, 0, 4), Fixed("B", kJetBoolean, 1, 0, 0), Fixed("C", kJetLong, 2, 4, 4)};
  return table;
}

std::vector<uint8_t> Encoded(const TableDefinition& table, std::vector<Value> values) {
  return EncodeRow(table, values, [](const Column&, std::span<const uint8_t>) { return std::vector<uint8_t>(); })
      .ValueOrThrow();
}

TEST(RowEncoder, NullMaskMarksPresentValuesAndYesNoAnswers) {
  const Value seven(DaoType::kLong, int32_t{7});
  // The mask has bit 0 set for A and bit 1 for the answer Yes. C is null: its bit is clear, but
  // its four bytes are still written as zeros.
  EXPECT_EQ(Encoded(ThreeColumns(), {seven, Value(DaoType::kBoolean, true), Value::Null(DaoType::kLong)}),
            (std::vector<uint8_t>{3, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0b011}));
  // A clear bit 1 here means No, not null; only bit 2, for C, is set.
  EXPECT_EQ(Encoded(ThreeColumns(), {Value::Null(DaoType::kLong), Value(DaoType::kBoolean, false), seven}),
            (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0b100}));
}

// A damaged definition read from a file: a column numbered past the row's
// column slots has no bit in the null mask.
TEST(RowEncoder, RefusesAColumnBeyondTheRowsSlots) {
  TableDefinition table = ThreeColumns();
  table.columns[2].number = 40;
  const Result<std::vector<uint8_t>> row =
      EncodeRow(table, std::vector<Value>{Value::Null(DaoType::kLong), Value::Null(DaoType::kBoolean), Value(DaoType::kLong, int32_t{7})},
                [](const Column&, std::span<const uint8_t>) { return std::vector<uint8_t>(); });
  // This has to stop the test on failure, since the next line reads the error of the result.
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().number, kJetCorrupt);
}

// Access keeps the Long columns of an attachment's hidden table among the
// variable columns: their values take the fixed form there.
TEST(RowEncoder, ANumberAmongTheVariableColumnsTakesItsFixedForm) {
  TableDefinition table;
  table.max_columns = 1;
  table.variable_columns = 1;
  Column column;
  column.name = "_Data";
  column.type = kJetLong;
  column.length = 4;
  table.columns = {column};
  const std::vector<uint8_t> row = Encoded(table, {Value(DaoType::kLong, int32_t{0x01020304})});
  const RowLayout layout = RowLayout::Parse(ByteView(row), table).ValueOrThrow();
  const std::optional<ByteView> stored = layout.VariableBytes(table.columns[0]).ValueOrThrow();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::vector<uint8_t>(stored->bytes().begin(), stored->bytes().end()),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

}  // namespace
}  // namespace tabfix::jet
