/*
 * Checks key encoding byte for byte, mostly against expected keys written as hex text. A case
 * names a column type, direction and value; the value goes through AppendColumnKey, or through
 * EncodeKey when several columns may be joined, and the result is compared with the parsed hex.
 * Some cases are entries read from real index pages, others are small values whose bytes can be
 * worked out by hand. The refusal tests also require that a failed call leaves the output buffer
 * as it was.
 */
#include "dbengine/index/index_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dbengine/index/key_value.h"

namespace tabfix::jet {
namespace {

// Spaces serve reading alone and are removed before the digits are paired, so "7F 80000001" and
// "7F 80 00 00 01" give the same five bytes. A single digit left over at the end is dropped.
std::vector<uint8_t> Hex(std::string text) {
  std::erase(text, ' ');
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k + 1 < text.size(); k += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(k, 2), nullptr, 16)));
  }
  return bytes;
}

// The alternative held in `value` has to suit `type`, as the encoder refuses a mismatch; `key` is
// the expected result as text for Hex.
struct KeyCase {
  const char* name;
  uint8_t type;
  bool ascending;
  KeyValue value;
  const char* key;
};

// Collation, sort-order version and code page keep their defaults. The status is checked with
// EXPECT because gtest's ASSERT macros need a function returning void; after a failure the caller
// still compares whatever key came back.
std::vector<uint8_t> KeyOf(JetVersion version, const KeyCase& c) {
  const KeyColumn column{.type = c.type, .ascending = c.ascending};
  std::vector<uint8_t> key;
  Status status = AppendColumnKey(version, column, c.value, key);
  EXPECT_TRUE(status) << c.name << ": " << status.error().text;
  return key;
}

// The first byte tells direction and null: 7F before an ascending value, 80 before a descending
// one, and a lone 00 or FF for null. As 00 is below 7F and FF above 80, nulls come first in
// ascending order and last in descending order.
TEST(IndexKey, EncodesEveryIndexableType) {
  // The key reverses the GUID's first groups of 4, 2 and 2 bytes: 01020304 0506 0708 becomes
  // 04030201 0605 0807. The 09 after these eight bytes says that more follow, the next 09 is the
  // GUID's own ninth byte, and the closing 08 counts the bytes used in the last group.
  const std::vector<uint8_t> guid = Hex("0102030405060708090A0B0C0D0E0F10");
  // Integers go big-endian with the sign bit flipped: 0x1234 gives 92 34, and -1 as a Long gives
  // 7F FF FF FF, below the 80 00 00 01 of 1. Negative doubles have all bits inverted, positive
  // ones just the sign bit. Descending inverts the ascending bytes, so Byte 5 turns from 05 to FA.
  // Binary is padded to eight bytes and followed by the used length, here 03, or FC when inverted;
  // the 09 between groups is not inverted. Descending text ends in an extra 00 that is not
  // inverted either.
  const KeyCase cases[] = {
      {"byte", 0x02, true, int64_t{5}, "7F 05"},
      {"byte desc", 0x02, false, int64_t{5}, "80 FA"},
      {"integer", 0x03, true, int64_t{0x1234}, "7F 92 34"},
      {"long 1", 0x04, true, int64_t{1}, "7F 80 00 00 01"},
      {"long -1", 0x04, true, int64_t{-1}, "7F 7F FF FF FF"},
      {"long desc", 0x04, false, int64_t{1}, "80 7F FF FF FE"},
      {"currency 3.5", 0x05, true, int64_t{35000}, "7F 80 00 00 00 00 00 88 B8"},
      {"single 1", 0x06, true, 1.0, "7F BF 80 00 00"},
      {"double 1", 0x07, true, 1.0, "7F BF F0 00 00 00 00 00 00"},
      {"double -1", 0x07, true, -1.0, "7F 40 0F FF FF FF FF FF FF"},
      {"double 1 desc", 0x07, false, 1.0, "80 40 0F FF FF FF FF FF FF"},
      {"double -1 desc", 0x07, false, -1.0, "80 BF F0 00 00 00 00 00 00"},
      {"date", 0x08, true, -1.25, "7F 40 0B FF FF FF FF FF FF"},
      {"yes", 0x01, true, true, "7F 00"},
      {"no", 0x01, true, false, "7F FF"},
      {"yes desc", 0x01, false, true, "80 FF"},
      {"no desc", 0x01, false, false, "80 00"},
      {"null", 0x04, true, std::monostate{}, "00"},
      {"null desc", 0x0A, false, std::monostate{}, "FF"},
      {"guid", 0x0F, true, guid, "7F 04030201 0605 0807 09 09 0A0B0C0D0E0F10 08"},
      {"binary", 0x09, true, Hex("AABBCC"), "7F AABBCC0000000000 03"},
      {"binary desc", 0x09, false, Hex("AABBCC"), "80 554433FFFFFFFFFF FC"},
      {"binary 9 desc", 0x09, false, Hex("010203040506070809"), "80 FEFDFCFBFAF9F8F7 09 F6FFFFFFFFFFFFFF FE"},
      {"decimal 1", 0x10, true, Hex("00 00000000 00000000 00000000 01000000"),
       "7F FF 00000000 00000000 00000000 00000001"},
      {"decimal -1", 0x10, true, Hex("80 00000000 00000000 00000000 01000000"),
       "7F 00 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE"},
      {"decimal 1 desc", 0x10, false, Hex("00 00000000 00000000 00000000 01000000"),
       "80 FF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE"},
      {"text", 0x0A, true, std::u16string(u"abc"), "7F 4A 4C 4D 01 00"},
      {"memo desc", 0x0C, false, std::u16string(u"abc"), "80 B5 B3 B2 FE FF 00"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const KeyCase& c : cases) EXPECT_EQ(KeyOf(JetVersion::kJet4, c), Hex(c.key)) << c.name;
}

// The column's sort-order version picks the code table.
TEST(IndexKey, TextFollowsTheColumnsSortOrderVersion) {
  // Both columns keep the default collation 1033 and differ in nothing but the version, so a
  // difference between the keys comes from the version.
  const KeyColumn legacy{.type = 0x0A};
  const KeyColumn general{.type = 0x0A, .collation_version = 1};
  std::vector<uint8_t> legacy_key, general_key;
  ASSERT_TRUE(AppendColumnKey(JetVersion::kJet4, legacy, std::u16string(u"Table1"), legacy_key));
  ASSERT_TRUE(AppendColumnKey(JetVersion::kJet4, general, std::u16string(u"Table1"), general_key));
  // Version 0 gives one byte for each of the six characters, version 1 gives two. Both end in 01
  // 00.
  EXPECT_EQ(legacy_key, Hex("7F 6D 4A 4C 5E 51 38 01 00"));
  EXPECT_EQ(general_key, Hex("7F 0E99 0E02 0E09 0E48 0E21 0D19 01 00"));
  EXPECT_TRUE(CheckKeyColumn(JetVersion::kJet4, general));
}

// With `parent` set, the entry belongs to a two-column index and its key starts with the Long:
// 0x0F000000 appears as 7F 8F000000.
struct StoredEntry {
  const char* where;  // file, leaf page, row the entry points to
  uint8_t sort_version;
  std::optional<int64_t> parent;  // the Long column before the text, if any
  std::u16string text;
  const char* key;
};

// Leaf entries read from index pages of ACE files, with the text of the row
// they point to: General in jackcess_test_v2010.accdb, legacy in
// northwind_efcore_jet.accdb (MSysObjects' ParentIdName and Customers, Products
// and Suppliers indexes).
TEST(IndexKey, ReproducesLeafEntriesOfAceFiles) {
  // Case leaves no trace in these keys: both the D and the d of legacy names are 4F. Accents go
  // behind the 01 that ends the letters: in "Bräcke" the ä has the code 4A of a plain a, and the
  // 13 in third place there marks it as the third letter. ß is keyed as two letters, 6B 6B. The
  // apostrophe of "Bon app'" has no code among the letters but adds bytes near the end of the key.
  const StoredEntry entries[] = {
      {"v2010 page 7 row 17:18", 1, 0x0F000000, u"DataAccessPages",
       "7F8F000000 7F 0E1A0E020E990E020E020E0A0E0A0E210E910E910E7E0E020E250E210E91 01 00"},
      {"v2010 page 7 row 17:17", 1, 0x0F000001, u"MSysComplexType_Attachment",
       "7F8F000001 7F 0E510E910EA70E910E0A0E7C0E510E7E0E480E210EA60E990EA70E7E0E21"
       "07440E020E990E990E020E0A0E2C0E510E210E700E99 01 00"},
      {"v2010 page 7 row 17:27", 1, 0x0F000001, u"f_898C46872CBB42C3B522A0546A9097AC_Data",
       "7F8F000001 7F 0E2307440D200D210D200E0A0D1C0D1E0D200D1F0D1A0E0A0E090E090D1C0D1A0E0A0D1B"
       "0E090D1D0D1A0D1A0E020D170D1D0D1C0D1E0E020D210D170D210D1F0E020E0A07440E1A0E020E990E02 01 00"},
      {"v2010 page 52 row 48:6", 1, 1, u"Cmdbars", "7F80000001 7F 0E0A0E510E1A0E090E020E8A0E91 01 00"},
      {"v2010 page 77 row 76:1", 1, std::nullopt, u"hijklmnop", "7F 0E2C0E320E350E360E480E510E700E7C0E7E 01 00"},
      {"v2010 page 78 row 76:1", 1, std::nullopt, u"abcdefg", "7F 0E020E090E0A0E1A0E210E230E25 01 00"},
      {"northwind page 7 row 274:34", 0, 0x0F000000, u"DataAccessPages",
       "7F8F000000 7F 4F4A6D4A4A4D4D516B6B664A55516B 01 00"},
      {"northwind page 87 row 82:8", 0, std::nullopt, u"Bräcke", "7F 4C694A4D5C51 01 020213 00"},
      {"northwind page 88 row 81:4", 0, std::nullopt, u"Berglunds snabbköp",
       "7F 4C5169555E6F624F6B076B624A4C4C5C6466 01 0202020202020202020202020202020213 00"},
      {"northwind page 88 row 81:7", 0, std::nullopt, u"Bólido Comidas preparadas",
       "7F 4C645E594F64074D6460594F4A6B07666951664A694A4F4A6B 01 020E 00"},
      {"northwind page 88 row 81:8", 0, std::nullopt, u"Bon app'", "7F 4C6462074A6666 01 010101 80230680 00"},
      {"northwind page 272 row 268:24", 0, std::nullopt, u"NuNuCa Nuß-Nougat-Creme",
       "7F 626F626F4D4A07626F6B6B62646F554A6D4D69516051 01 010101 80330682 804B0682 00"},
      {"northwind page 292 row 289:11", 0, std::nullopt, u"Plutzer Lebensmittelgroßmärkte AG",
       "7F 665E6F6D785169075E514C51626B60596D6D515E5569646B6B604A695C6D51074A55 01 "
       "020202020202020202020202020202020202020202020202020213 00"},
  };
  for (const StoredEntry& e : entries) {
    std::vector<KeyColumn> columns;
    std::vector<KeyValue> values;
    // Columns and values must grow in step, with the Long first, because EncodeKey joins the parts
    // in the order given.
    if (e.parent) {
      columns.push_back({.type = 0x04});
      values.emplace_back(*e.parent);
    }
    columns.push_back({.type = 0x0A, .collation_version = e.sort_version});
    values.emplace_back(e.text);
    Result<std::vector<uint8_t>> key = EncodeKey(JetVersion::kJet4, columns, values);
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(key) << e.where;
    EXPECT_EQ(*key, Hex(e.key)) << e.where;
  }
}

// Unlike StoredEntry this carries the collation; the sort-order version stays 0.
struct PartlyKnownEntry {
  const char* where;  // file, index page, row the entry points to
  uint16_t collation;
  std::optional<int64_t> parent;  // the Long column before the text, if any
  std::u16string text;
  const char* key;
};

// Leaf entries of indexes in the Japanese, Turkish and Chinese (PRC) orders,
// with the text of the row each points to: General legacy's keys, but for
// the Turkish 'I'.
TEST(IndexKey, ReproducesLeafEntriesInSortOrdersKnownInPart) {
  const PartlyKnownEntry entries[] = {
      {"northwind2007 index 54 row 48:5", 1041, std::nullopt, u"P\u00E9rez-Olaeta",
       "7F 6651695178645E4A516D4A 01 020E 010101 801B0682 00"},
      {"northwind2007 index 54 row 48:4", 1041, std::nullopt, u"O\u2019Donnell", "7F 642B384F646262515E5E 01 00"},
      {"ucanaccess index 7 row 17:25", 1055, 0x0F000002, u"SummaryInfo",
       "7F8F000002 7F 6B6F60604A6976 5806 625364 01 00"},
      {"ucanaccess index 7 row 17:14", 1055, 0x0F000001, u"MSysComplexType_GUID",
       "7F8F000001 7F 606B766B4D6460665E51756D7666512B03 556F 5806 4F 01 00"},
      {"rookies index 14 row 260:0", 2052, std::nullopt, u"Booksloans", "7F 4C64645C6B5E644A626B 01 00"},
      {"cms_chinese index 170 row 168:0", 2052, std::nullopt, u"seo.title", "7F 6B51641C6D596D5E51 01 00"},
  };
  for (const PartlyKnownEntry& e : entries) {
    std::vector<KeyColumn> columns;
    std::vector<KeyValue> values;
    if (e.parent) {
      columns.push_back({.type = 0x04});
      values.emplace_back(*e.parent);
    }
    // The collation alone selects the order here.
    columns.push_back({.type = 0x0A, .collation = e.collation});
    values.emplace_back(e.text);
    Result<std::vector<uint8_t>> key = EncodeKey(JetVersion::kJet4, columns, values);
    ASSERT_TRUE(key) << e.where << ": " << key.error().text;
    EXPECT_EQ(*key, Hex(e.key)) << e.where;
  }
}

// Text with a character whose key such an order has not shown has no key,
// and the column as a whole counts as not keyable.
TEST(IndexKey, SortOrdersKnownInPartRefuseOtherCharacters) {
  // `unit` is the code point as it has to appear in the error text.
  struct Unknown {
    uint16_t collation;
    std::u16string text;
    const char* unit;
  };
  // The first text starts with letters that order 2052 can key and then has three characters that
  // it cannot; the error must name the first of these, U+5B50. "Kasa" shows that a plain Latin
  // letter can be unknown too: in order 1055 it already fails at K.
  const Unknown unknowns[] = {
      {2052, u"loans \u5B50\u7A97\u4F53", "U+5B50"},
      {1041, u"\u30AB", "U+30AB"},
      {1055, u"Kasa", "U+004B"},
      {1055, u"\u0131", "U+0131"},
  };
  for (const Unknown& u : unknowns) {
    const KeyColumn column{.type = 0x0A, .collation = u.collation};
    // The buffer starts with a marker byte, so codes appended before the unknown character was met
    // would show up below.
    std::vector<uint8_t> key{0x55};
    Status status = AppendColumnKey(JetVersion::kJet4, column, u.text, key);
    ASSERT_FALSE(status) << u.unit;
    EXPECT_EQ(status.error().number, 3251) << u.unit;
    EXPECT_NE(status.error().text.find(u.unit), std::string::npos) << status.error().text;
    EXPECT_EQ(key, std::vector<uint8_t>{0x55}) << u.unit << ": nothing appended";
    // CheckKeyColumn answers for the whole column and refuses these orders, although
    // AppendColumnKey keys some texts in them, as the test before this one shows.
    EXPECT_FALSE(CheckKeyColumn(JetVersion::kJet4, column)) << u.collation;
  }
}

// Holds a row-layer Value instead of a KeyValue, so that KeyValueOf is tested along with the
// encoder.
struct StoredAceEntry {
  const char* where;  // file, leaf page, row the entry points to
  uint8_t type;       // of the column in the table definition
  bool ascending;
  Value value;  // as the row holds it
  const char* key;
};

// Leaf entries of ACE indexes on a complex column (the value id),
// Large Number and Date/Time Extended, with the value of the row each points
// to: the value goes through the conversion the writer uses.
TEST(IndexKey, ReproducesLeafEntriesOfAceTypes) {
  const DaoType dtx = DaoType::kDateTimeExtended;
  // An extended date is keyed like Binary, from its 42 stored bytes. Day 36323 is stored as
  // fourteen zeros and "36323", so the second group of eight ends in 33 36 and the third begins
  // with 33 32 33 3A, the rest of the number and the colon. Five full groups leave two bytes, "7"
  // and the zero, hence the closing 02, or FD when descending. A complex value id is keyed as a
  // Long: 45 gives 8000002D.
  const StoredAceEntry entries[] = {
      {"complexdatatest_v2007 page 112 row 111:2", 0x12, true, Value(DaoType::kLong, int32_t{3}), "7F 80000003"},
      {"northwind2007 page 690 row 686:1", 0x12, true, Value(DaoType::kLong, int32_t{45}), "7F 8000002D"},
      {"bigint_v2016 page 96 row 87:0", 0x13, true, Value(DaoType::kBigInt, int64_t{42}), "7F 800000000000002A"},
      {"extdatetest_v2019 page 93 row 92:7", 0x14, true, Value(dtx, DateTimeExtended{36323, 45900, 1234567}),
       "7F 3030303030303030 09 3030303030303336 09 3332333A30303030 09 3030303435393030 09 "
       "313233343536373A 09 3700000000000000 02"},
      {"extdatetest_v2019 page 93 row 92:5", 0x14, true, Value(dtx, DateTimeExtended{737954, 81912, 3456789}),
       "7F 3030303030303030 09 3030303030373337 09 3935343A30303030 09 3030303831393132 09 "
       "333435363738393A 09 3700000000000000 02"},
      {"extdatetest_v2019 page 93 row 92:4", 0x14, true, Value::Null(dtx), "00"},
      {"extdatetest_v2019 page 94 row 92:7", 0x14, false, Value(dtx, DateTimeExtended{36323, 45900, 1234567}),
       "80 CFCFCFCFCFCFCFCF 09 CFCFCFCFCFCFCCC9 09 CCCDCCC5CFCFCFCF 09 CFCFCFCBCAC6CFCF 09 "
       "CECDCCCBCAC9C8C5 09 C8FFFFFFFFFFFFFF FD"},
      {"extdatetest_v2019 page 94 row 92:0", 0x14, false, Value(dtx, DateTimeExtended{737592, 0, 0}),
       "80 CFCFCFCFCFCFCFCF 09 CFCFCFCFCFC8CCC8 09 CAC6CDC5CFCFCFCF 09 CFCFCFCFCFCFCFCF 09 "
       "CFCFCFCFCFCFCFC5 09 C8FFFFFFFFFFFFFF FD"},
      {"extdatetest_v2019 page 94 row 92:4", 0x14, false, Value::Null(dtx), "FF"},
  };
  for (const StoredAceEntry& e : entries) {
    // The conversion has to succeed before its result can be handed to the encoder.
    Result<KeyValue> value = KeyValueOf(e.value, JetVersion::kJet4);
    ASSERT_TRUE(value) << e.where << ": " << value.error().text;
    std::vector<uint8_t> key;
    Status status = AppendColumnKey(JetVersion::kJet4, {.type = e.type, .ascending = e.ascending}, *value, key);
    ASSERT_TRUE(status) << e.where << ": " << status.error().text;
    EXPECT_EQ(key, Hex(e.key)) << e.where;
  }
}

// A Date/Time Extended value outside 0001-01-01 .. 9999-12-31 23:59:59.9999999
// has no stored form, and so no key.
TEST(IndexKey, RefusesDateTimeExtendedOutsideItsRange) {
  // Each value is one step past a limit: below day 0, after day 3652058, after second 86399 and
  // after tick 9999999.
  const DateTimeExtended outside[] = {{-1, 0, 0}, {3652059, 0, 0}, {0, 86400, 0}, {0, 0, 10000000}};
  for (const DateTimeExtended& value : outside) {
    Result<KeyValue> key = KeyValueOf(Value(DaoType::kDateTimeExtended, value), JetVersion::kJet4);
    ASSERT_FALSE(key) << value.ToString();
    // The refusal comes from the conversion, before the encoder is called.
    EXPECT_EQ(key.error().number, kErrInvalidArgument);
  }
}

TEST(IndexKey, Jet3TextWorksOnStoredBytes) {
  // Jet 3 text is passed as code-page bytes, not as UTF-16. Each of the six bytes gives one code,
  // so the two 6C become 6D 6D, and the key ends in 06 00.
  const KeyCase c{"jet3 text", 0x0A, true, Hex("4D FC 6C 6C 65 72"), "7F 6F 78 6D 6D 66 75 06 00"};
  EXPECT_EQ(KeyOf(JetVersion::kJet3, c), Hex(c.key));
}

// Negative numbers sort before positive ones, and descending reverses the order.
TEST(IndexKey, ByteOrderFollowsValueOrder) {
  // Listed in rising order, so each key needs comparing with its predecessor alone. -0.0 and 0.0
  // are equal as doubles, yet their keys differ: inverted, -0.0 begins with 7F FF, while 0.0
  // begins with 80 00.
  const double values[] = {-1e300, -2.5, -0.0, 0.0, 1e-300, 3.0, 1e300};
  for (bool ascending : {true, false}) {
    const KeyColumn column{.type = 0x07, .ascending = ascending};
    std::vector<uint8_t> previous;
    for (double value : values) {
      std::vector<uint8_t> key;
      ASSERT_TRUE(AppendColumnKey(JetVersion::kJet4, column, value, key));
      if (!previous.empty()) {
        // Vectors of uint8_t compare as unsigned bytes from the left, which is the order an index
        // relies on.
        EXPECT_EQ(previous < key, ascending) << value;
      }
      previous = key;
    }
  }
}

// The parts follow each other without a separator. The null in the descending text column takes
// one byte, FF, and adds no value bytes.
TEST(IndexKey, ConcatenatesCompoundKeys) {
  const KeyColumn columns[] = {{.type = 0x04}, {.type = 0x0A, .ascending = false}};
  const KeyValue values[] = {int64_t{1}, std::monostate{}};
  Result<std::vector<uint8_t>> key = EncodeKey(JetVersion::kJet4, columns, values);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, Hex("7F 80000001 FF"));
}

// Two kinds of refusal are told apart by number: 3251 when the column itself cannot be keyed in
// that version or sort order, 5 when the column is fine but the value does not fit its type.
TEST(IndexKey, RefusesWhatItCannotEncode) {
  struct Refusal {
    const char* name;
    JetVersion version;
    KeyColumn column;
    KeyValue value;
    int number;
  };
  // Several values miss by one: 256 for a Byte, 15 bytes for a GUID of 16, 41 bytes for an
  // extended date of 42. The Jet 3 decimal has the full 17 bytes and is still refused, because of
  // its type. Null is an error for Yes/No, which has no null.
  const Refusal refusals[] = {
      {"OLE object", JetVersion::kJet4, {.type = 0x0B}, std::vector<uint8_t>{1}, 3251},
      {"text as number", JetVersion::kJet4, {.type = 0x0A}, int64_t{1}, 5},
      {"byte out of range", JetVersion::kJet4, {.type = 0x02}, int64_t{256}, 5},
      {"short guid", JetVersion::kJet4, {.type = 0x0F}, std::vector<uint8_t>(15), 5},
      {"null boolean", JetVersion::kJet4, {.type = 0x01}, std::monostate{}, 5},
      {"croatian sort order",
       JetVersion::kJet4,
       {.type = 0x0A, .collation = 1050},
       std::u16string(u"a"),
       3251},
      {"general version 2",
       JetVersion::kJet4,
       {.type = 0x0A, .collation_version = 2},
       std::u16string(u"a"),
       3251},
      {"jet3 code page 936",
       JetVersion::kJet3,
       {.type = 0x0A, .code_page = 936},
       std::vector<uint8_t>{0x41},
       3251},
      {"jet3 decimal", JetVersion::kJet3, {.type = 0x10}, std::vector<uint8_t>(17), 3251},
      {"jet3 large number", JetVersion::kJet3, {.type = 0x13}, int64_t{1}, 3251},
      {"short extended date", JetVersion::kJet4, {.type = 0x14}, std::vector<uint8_t>(41, 0x30), 5},
      {"complex id as text", JetVersion::kJet4, {.type = 0x12}, std::u16string(u"1"), 5},
  };
  for (const Refusal& r : refusals) {
    // The marker byte must be all that is left after the failure, so a caller's partly built
    // compound key stays as it was.
    std::vector<uint8_t> key{0x55};
    Status status = AppendColumnKey(r.version, r.column, r.value, key);
    ASSERT_FALSE(status) << r.name;
    EXPECT_EQ(status.error().number, r.number) << r.name;
    EXPECT_EQ(key, std::vector<uint8_t>{0x55}) << r.name << ": nothing appended";
  }
}

}  // namespace
}  // namespace tabfix::jet
