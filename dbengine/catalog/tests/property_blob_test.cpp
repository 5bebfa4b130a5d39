/*
 * Builds property blobs byte by byte and checks what DecodePropertyBlob makes of them. The helpers
 * nest: Record output goes into Properties, Names and Properties wrap their bodies with Block, and
 * Jet4Blob puts the signature in front. One blob of known layout serves both the plain decoding
 * test and the damage cases, which alter single bytes of it or cut it short.
 */
#include "dbengine/catalog/property_blob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabfix::jet {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first; bits above the lowest 16 are dropped.
void PutU16(Bytes& out, size_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& out, size_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
// Works for ASCII only, where each character becomes its byte followed by a zero byte.
Bytes Utf16(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) PutU16(out, static_cast<uint8_t>(c));
  return out;
}
Bytes Block(uint16_t type, const Bytes& body) {
  Bytes out;
  // The stored length includes the 6 bytes of length and type.
  PutU32(out, body.size() + 6);
  PutU16(out, type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
Bytes Names(const std::vector<std::string>& names) {
  Bytes body;
  for (const auto& name : names) {
    Bytes stored = Utf16(name);
    // The length counts bytes, not characters: "Build" is stored with length 10.
    PutU16(body, stored.size());
    body.insert(body.end(), stored.begin(), stored.end());
  }
  return Block(0x80, body);
}
// `name` is the index into the names block. The record length adds the 8 header bytes, so the text
// "08.50" with its 10 bytes gives a record of 18.
Bytes Record(uint8_t ddl, uint8_t type, uint16_t name, const Bytes& value) {
  Bytes out;
  PutU16(out, value.size() + 8);
  out.push_back(ddl);
  out.push_back(type);
  PutU16(out, name);
  PutU16(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
Bytes Properties(uint16_t type, const std::string& column, const std::vector<Bytes>& records) {
  Bytes body;
  Bytes name = Utf16(column);
  // The header length covers itself and the name length field, 6 bytes in all, plus the name.
  PutU32(body, 6 + name.size());
  PutU16(body, name.size());
  body.insert(body.end(), name.begin(), name.end());
  for (const auto& record : records) body.insert(body.end(), record.begin(), record.end());
  return Block(type, body);
}
Bytes Jet4Blob(const std::vector<Bytes>& blocks) {
  Bytes out = {'M', 'R', '2', 0};
  for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The Access 2000 MSysDb example: names AccessVersion and Build, the object
// block with AccessVersion (Text) "08.50" and Build (Long) 6620.
Bytes AccessVersionBlob() {
  return Jet4Blob({Names({"AccessVersion", "Build"}),
                   Properties(0, "", {Record(0, 0x0A, 0, Utf16("08.50")), Record(0, 0x04, 1, {0xDC, 0x19, 0, 0})})});
}

TEST(PropertyBlobTest, DecodesObjectProperties) {
  const Bytes bytes = AccessVersionBlob();
  // 4 bytes of signature, 46 of names and 42 of object block. The damage cases address bytes by
  // fixed offsets, so a change to this blob would invalidate them.
  ASSERT_EQ(bytes.size(), 92u);
  PropertyBlob blob = DecodePropertyBlob(bytes, TextEncoding::Jet4());
  EXPECT_FALSE(blob.damage);
  ASSERT_EQ(blob.object.size(), 2u);
  EXPECT_EQ(blob.object[0].name, "AccessVersion");
  EXPECT_EQ(blob.object[0].type, 0x0A);
  EXPECT_EQ(blob.object[0].value, Utf16("08.50"));
  EXPECT_EQ(blob.object[1].name, "Build");
  EXPECT_EQ(blob.object[1].value, (Bytes{0xDC, 0x19, 0, 0}));
  EXPECT_TRUE(blob.columns.empty());
}

// LvProp of Table3 in jet4/jackcess_testV2000.mdb, column blocks only
// (names block shortened to the names they use).
TEST(PropertyBlobTest, DecodesColumnBlocksFromCorpusLayout) {
  const Bytes guid = {0x14, 0x5f, 0x66, 0x06, 0x3a, 0x7d, 0x20, 0x48, 0x91, 0x2b, 0x54, 0x55, 0x81, 0x50, 0xd6, 0x15};
  const Bytes bytes = Jet4Blob(
      {Names({"ColumnWidth", "Required", "AllowZeroLength", "DisplayControl", "GUID"}),
       Properties(1, "a", {Record(0, 0x03, 0, {0xff, 0xff, 0xff, 0xff})}),
       Properties(1, "b", {Record(1, 0x01, 1, {0x00}), Record(1, 0x01, 2, {0x00}), Record(1, 0x03, 3, {0x6d, 0x00}),
                           Record(1, 0x09, 4, guid)})});
  PropertyBlob blob = DecodePropertyBlob(bytes, TextEncoding::Jet4());
  EXPECT_FALSE(blob.damage);
  ASSERT_EQ(blob.columns.size(), 2u);
  // The column is stored as "b"; asking for "B" checks that letter case is ignored.
  const PropertyBlock* b = blob.Column("B");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->properties.size(), 4u);
  EXPECT_EQ(b->properties[1].name, "AllowZeroLength");
  EXPECT_TRUE(b->properties[1].ddl);
  EXPECT_EQ(b->properties[3].value, guid);
  // The value keeps its 4 stored bytes although type 0x03 is an Integer; shortening it is left to
  // the value decoder.
  EXPECT_EQ(blob.Column("a")->properties[0].value.size(), 4u);
  EXPECT_EQ(blob.Column("c"), nullptr);
}

// Assembled by hand because the helpers write UTF-16 names. Here "Title" takes 5 bytes, and the
// object header is 6 with an empty name. The record length of 12 is 8 header bytes plus the 4 of
// the value.
TEST(PropertyBlobTest, Jet3NamesAreCodePageBytes) {
  Bytes bytes = {'K', 'K', 'D', 0};
  const Bytes names = Block(0x80, {5, 0, 'T', 'i', 't', 'l', 'e'});
  Bytes object = {6, 0, 0, 0, 0, 0};
  const Bytes record = {12, 0, 1, 0x0A, 0, 0, 4, 0, 't', 0xE9, 's', 't'};
  object.insert(object.end(), record.begin(), record.end());
  const Bytes block = Block(0, object);
  bytes.insert(bytes.end(), names.begin(), names.end());
  bytes.insert(bytes.end(), block.begin(), block.end());
  PropertyBlob blob = DecodePropertyBlob(bytes, TextEncoding::Jet3(1252).value());
  EXPECT_FALSE(blob.damage);
  ASSERT_EQ(blob.object.size(), 1u);
  EXPECT_EQ(blob.object[0].name, "Title");
  // The value stays in its raw code page bytes; only the names are converted while the blob is
  // decoded.
  EXPECT_EQ(blob.object[0].value, (Bytes{'t', 0xE9, 's', 't'}));
}

// Describes one way to damage the intact blob, by cutting, by overwriting a byte, or both.
struct DamageCase {
  const char* what;
  size_t cut;          // keep this many bytes of the intact blob (0 = all)
  int flip_at;         // byte to overwrite (-1 = none)
  uint8_t flip_to;
  size_t kept_object;  // object properties still decoded
};

class PropertyBlobDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(PropertyBlobDamageTest, KeepsWhatPrecedesTheDamage) {
  Bytes bytes = AccessVersionBlob();
  const DamageCase& c = GetParam();
  // Cutting comes first, so `flip_at` has to lie within the shortened blob.
  if (c.cut != 0) bytes.resize(c.cut);
  if (c.flip_at >= 0) bytes[static_cast<size_t>(c.flip_at)] = c.flip_to;
  PropertyBlob blob = DecodePropertyBlob(bytes, TextEncoding::Jet4());
  ASSERT_TRUE(blob.damage) << c.what;
  EXPECT_EQ(blob.damage->number, kJetCorrupt);
  // The count shows where decoding stopped. Cutting to 85 bytes keeps nothing, although the first
  // record is intact, because the object block claims 42 bytes from offset 50 and is rejected as a
  // whole. Overwriting byte 84, 80 or 86 damages only the second record, so the first one remains:
  // index 9 exceeds the two names, length 3 is below 8, and a value of 64 bytes does not fit into
  // the 4 available.
  EXPECT_EQ(blob.object.size(), c.kept_object) << c.what;
}

// Layout of the intact blob: signature 0..3, names block 4..49, object block
// 50..91 (header at 56, first record at 62, second record at 80).
INSTANTIATE_TEST_SUITE_P(Cases, PropertyBlobDamageTest,
                         testing::Values(DamageCase{"wrong signature", 0, 0, 'X', 0},
                                         DamageCase{"block longer than the blob", 0, 50, 0xFF, 0},
                                         DamageCase{"truncated in the second record", 85, -1, 0, 0},
                                         DamageCase{"name index out of range", 0, 84, 9, 1},
                                         DamageCase{"record length below its header", 0, 80, 3, 1},
                                         DamageCase{"value longer than its record", 0, 86, 0x40, 1}));

// Empty input returns before the signature check, so the absent signature does not count as
// damage.
TEST(PropertyBlobTest, NoDataMeansNoProperties) {
  PropertyBlob blob = DecodePropertyBlob({}, TextEncoding::Jet4());
  EXPECT_FALSE(blob.damage);
  EXPECT_TRUE(blob.object.empty());
}

}  // namespace
}  // namespace tabfix::jet
