// The value encodings ACE added, decoded from rows built byte by byte: Large
// Number, Date/Time Extended, the complex value id, calculated columns.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/pages/tests/memory_pages.h"
#include "dbengine/rows/column_value.h"

namespace tabfix::jet {
namespace {

using Bytes = std::vector<uint8_t>;

// One fixed column at offset 0 and one variable column in slot 0; the row
// holds `fixed` and `variable` and marks both present.
struct TwoColumns {
  Column fixed;
  Column variable;
};

// The variable column always carries the calculated flag. Tests that are about the fixed column
// pass a result type of 0 and look at values[0] only.
TwoColumns Columns(uint8_t fixed_type, uint16_t fixed_length, uint8_t variable_type, uint8_t result_type) {
  TwoColumns c;
  c.fixed.name = "F";
  c.fixed.type = fixed_type;
  c.fixed.flags = 0x03;
  c.fixed.length = fixed_length;
  c.variable.name = "V";
  c.variable.type = variable_type;
  c.variable.number = 1;
  c.variable.flags = 0x02;
  c.variable.extra_flags = column_flags::kCalculated;
  c.variable.result_type = result_type;
  return c;
}

// Builds a Jet4 row. With 4 fixed bytes and a wrapped 4-byte value (27 bytes), the value starts at
// 6 and ends at 33, the words 33, 6 and 1 follow at 33, 35 and 37, and the null mask is byte 39 of
// 40.
std::vector<Result<Value>> Decode(const TwoColumns& c, const Bytes& fixed, const Bytes& variable) {
  Bytes row = {2, 0};
  row.insert(row.end(), fixed.begin(), fixed.end());
  const auto start = static_cast<uint16_t>(row.size());
  row.insert(row.end(), variable.begin(), variable.end());
  const auto end = static_cast<uint16_t>(row.size());
  // The offset table runs from high to low slots, so the end of the data comes before the start of
  // slot 0; the variable count comes last.
  for (uint16_t word : {end, start, uint16_t{1}})
    row.insert(row.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
  // Both bits are set even when `variable` is empty: the column is then present with a length of
  // zero, which is not the same as a null bit.
  row.push_back(0b11);
  TableDefinition table;
  table.max_columns = 2;
  table.variable_columns = 1;
  table.columns = {c.fixed, c.variable};
  testing::MemoryPages no_pages(4096);
  Result<std::vector<Result<Value>>> values = DecodeRow(ByteView(row), table, TextEncoding::Jet4(), no_pages);
  EXPECT_TRUE(values.ok());
  return values.ok() ? *values : std::vector<Result<Value>>{};
}

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end() + 1); }

// The calculated wrapper: 16 zero bytes, the data's length, the data, 3 zeros.
Bytes Wrapped(const Bytes& data) {
  Bytes out(16, 0);
  // The length is little-endian at bytes 16 to 19, so 4 data bytes give 04 00 00 00. The damage
  // test below changes byte 16 for this reason.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(data.size() >> (8 * k)));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), 3, 0);
  return out;
}

TEST(AceValues, LargeNumberIsSigned64Bit) {
  struct Case {
    Bytes stored;
    int64_t value;
  };
  // The negative cases need all eight bytes and the sign: a decoder that kept only the low half
  // would read the last one as 0.
  for (const Case& c : {Case{{0x2A, 0, 0, 0, 0, 0, 0, 0}, 42},  // mdb-reader's bigint.accdb
                        Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
                        Case{{0, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN}}) {
    std::vector<Result<Value>> values = Decode(Columns(kJetBigInt, 8, kJetText, 0), c.stored, {});
    ASSERT_TRUE(values[0].ok());
    EXPECT_EQ(values[0]->type(), DaoType::kBigInt);
    EXPECT_EQ(values[0]->As<int64_t>(), c.value);
  }
}

// The first number counts days from 0001-01-01, the second 100-nanosecond steps since midnight.
// For example, 819123456789 steps are 81912.3456789 seconds, which is 22:45:12.3456789.
TEST(AceValues, DateTimeExtendedReadsItsDigits) {
  struct Case {
    std::string stored;
    std::string text;  // empty: damaged
  };
  // The limits are tested from both sides: day 3652058 is the last valid one and 3652059 fails,
  // and 863999999999 steps are valid where 864000000000, a full day, fail. A letter among the
  // digits or a wrong separator is damage too.
  for (const Case& c : {
           // extDateTestV2019: shown by Access as 6/14/2021 10:45:12.3456789 PM
           Case{"0000000000000737954:0000000819123456789:7", "2021-06-14 22:45:12.3456789"},
           Case{"0000000000000036323:0000000459001234567:7", "0100-06-14 12:45:00.1234567"},
           Case{"0000000000000000000:0000000000000000000:7", "0001-01-01 00:00:00.0000000"},
           Case{"0000000000003652058:0000000863999999999:7", "9999-12-31 23:59:59.9999999"},
           Case{"0000000000003652059:0000000000000000000:7", ""},  // after 9999
           Case{"0000000000000737954:0000000864000000000:7", ""},  // 24:00:00
           Case{"00000000000007379x4:0000000819123456789:7", ""},
           Case{"0000000000000737954/0000000819123456789:7", ""},
       }) {
    SCOPED_TRACE(c.stored);
    // The text has 19 + 1 + 19 + 1 + 1 = 41 characters, and the zero that Ascii appends fills the
    // column's 42 bytes.
    std::vector<Result<Value>> values = Decode(Columns(kJetDateTimeExtended, 42, kJetText, 0), Ascii(c.stored), {});
    if (c.text.empty()) {
      ASSERT_FALSE(values[0].ok());
      EXPECT_EQ(values[0].error().number, kJetCorrupt);
      continue;
    }
    ASSERT_TRUE(values[0].ok()) << values[0].error().text;
    EXPECT_EQ(values[0]->type(), DaoType::kDateTimeExtended);
    EXPECT_EQ(values[0]->As<DateTimeExtended>().ToString(), c.text);
  }
}

TEST(AceValues, ComplexColumnHoldsTheComplexValueId) {
  // The stored four bytes come back as a plain Long; the decoder is not expected to look up the
  // values behind the id.
  std::vector<Result<Value>> values = Decode(Columns(kJetComplex, 4, kJetText, 0), {3, 0, 0, 0}, {});
  ASSERT_TRUE(values[0].ok());
  EXPECT_EQ(values[0]->type(), DaoType::kLong);
  EXPECT_EQ(values[0]->As<int32_t>(), 3);
}

TEST(AceValues, CalculatedResultsAreUnwrappedAsTheirResultType) {
  // Entry type and result type differ as in calcFieldTestV2010.
  std::vector<Result<Value>> values = Decode(Columns(kJetLong, 4, kJetDouble, kJetLong), {1, 0, 0, 0}, Wrapped({12, 0, 0, 0}));
  ASSERT_TRUE(values[1].ok());
  EXPECT_EQ(values[1]->As<int32_t>(), 12);

  // Unlike a plain Boolean, whose value is its null-mask bit, a calculated one carries a data byte
  // in the wrapper.
  values = Decode(Columns(kJetLong, 4, kJetInteger, kJetBoolean), {1, 0, 0, 0}, Wrapped({0xFF}));
  ASSERT_TRUE(values[1].ok());
  EXPECT_TRUE(values[1]->As<bool>());

  // "Wayne, Bruce" compressed (FF FE, then one byte a character).
  const std::string text = "Wayne, Bruce";
  Bytes compressed = {0xFF, 0xFE};
  compressed.insert(compressed.end(), text.begin(), text.end());
  values = Decode(Columns(kJetLong, 4, kJetText, kJetText), {1, 0, 0, 0}, Wrapped(compressed));
  ASSERT_TRUE(values[1].ok());
  EXPECT_EQ(values[1]->As<std::string>(), text);

  // 1 000 000 / 52 = 192 307 692 307 692 / 10^10
  values = Decode(Columns(kJetLong, 4, kJetDouble, kJetDecimal), {1, 0, 0, 0},
                  Wrapped({0x0E, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0xEC, 0x04, 0xB0, 0x1F, 0xE7, 0xAE, 0x00, 0x00}));
  // The last eight bytes, read as a little-endian number, are 192307692307692, and the 0x0A in the
  // third byte is the scale that moves the point ten places.
  ASSERT_TRUE(values[1].ok());
  EXPECT_EQ(values[1]->As<Decimal>().ToString(), "19230.7692307692");

  // A wrapper with a data length of 0 means null, although the null-mask bit says the column is
  // present.
  values = Decode(Columns(kJetLong, 4, kJetDateTime, kJetDateTime), {1, 0, 0, 0}, Wrapped({}));
  ASSERT_TRUE(values[1].ok());
  EXPECT_TRUE(values[1]->IsNull());
}

TEST(AceValues, DamagedCalculatedWrapperFailsThatColumnOnly) {
  Bytes too_long = Wrapped({12, 0, 0, 0});
  too_long[16] = 0xF0;  // length beyond the stored bytes
  // Three kinds of damage: 10 bytes cannot hold the 20 bytes before the data, a length of 240 runs
  // past the 4 bytes stored, and 2 data bytes are too few for a Long.
  for (const Bytes& stored : {Bytes(10, 0), too_long, Wrapped({1, 2})}) {
    std::vector<Result<Value>> values = Decode(Columns(kJetLong, 4, kJetDouble, kJetLong), {7, 0, 0, 0}, stored);
    EXPECT_EQ(values[0]->As<int32_t>(), 7);
    ASSERT_FALSE(values[1].ok());
    EXPECT_EQ(values[1].error().number, kJetCorrupt);
  }
}

}  // namespace
}  // namespace tabfix::jet
