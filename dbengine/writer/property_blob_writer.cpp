/*
 * Turns values into stored properties and whole sets of them into the bytes of a property blob.
 * MakeProperty picks a type code and encodes the value; EncodePropertyBlob arranges the results in
 * blocks. Properties name themselves by an index into one list shared by all blocks. That list is
 * written first but is complete only after the last block, so the block bodies are built in memory
 * beforehand.
 */
#include "dbengine/writer/property_blob_writer.h"

#include <algorithm>

#include "dbengine/pages/byte_writer.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/row_encoder.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

// Block types and signature; the reader's copies are private to
// catalog/property_blob.cpp.
constexpr uint16_t kNamesBlock = 0x0080;
constexpr uint16_t kObjectBlock = 0x0000;
constexpr uint16_t kColumnBlock = 0x0001;
constexpr uint8_t kJet4Signature[4] = {'M', 'R', '2', 0};

uint8_t JetTypeOf(DaoType type) {
  switch (type) {
    case DaoType::kBoolean: return kJetBoolean;
    case DaoType::kByte: return kJetByte;
    case DaoType::kInteger: return kJetInteger;
    case DaoType::kLong: return kJetLong;
    case DaoType::kCurrency: return kJetCurrency;
    case DaoType::kSingle: return kJetSingle;
    case DaoType::kDouble: return kJetDouble;
    case DaoType::kDate: return kJetDateTime;
    case DaoType::kText: return kJetText;
    case DaoType::kLongBinary: return kJetOle;
    case DaoType::kMemo: return kJetMemo;
    case DaoType::kGuid: return kJetGuid;
    case DaoType::kDecimal: return kJetDecimal;
    // Types without a case are stored as binary, so ValueBytes will ask the value for Bytes.
    default: return kJetBinary;
  }
}

std::vector<uint8_t> ValueBytes(uint8_t jet_type, const Value& value) {
  if (value.IsNull()) return {};
  switch (jet_type) {
    case kJetBoolean: return {static_cast<uint8_t>(value.As<bool>() ? 0x01 : 0x00)};
    case kJetText:
    case kJetMemo: return Utf16LeBytes(Utf8ToUtf16(value.As<std::string>()));
    case kJetBinary:
    case kJetOle: return value.As<Bytes>();
    default: {
      // FixedValueBytes goes by a column's type and length, so a bare column carries just these
      // two: a Long of 5 becomes 05 00 00 00.
      Column column;
      column.type = jet_type;
      column.length = static_cast<uint16_t>(FixedTypeSize(jet_type));
      return FixedValueBytes(column, value);
    }
  }
}

// Names are only appended, so an index once given stays right: Caption, Format, Caption yield 0,
// 1, 0.
uint16_t NameIndex(std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it != names.end()) return static_cast<uint16_t>(it - names.begin());
  names.push_back(name);
  return static_cast<uint16_t>(names.size() - 1);
}

void Block(ByteSink& out, uint16_t type, std::span<const uint8_t> body) {
  // The length counts its own 4 bytes and the 2 of the type: a 10-byte body gives 16.
  out.U32(static_cast<uint32_t>(6 + body.size()));
  out.U16(type);
  out.Append(body);
}

std::vector<uint8_t> PropertiesBody(const std::string& column, const std::vector<StoredProperty>& properties,
                                    std::vector<std::string>& names) {
  ByteSink body;
  std::vector<uint8_t> name = Utf16LeBytes(Utf8ToUtf16(column));
  // Counts itself, the name length and the name: "ID" takes 4 bytes and gives 10, the object's
  // empty name gives 6.
  body.U32(static_cast<uint32_t>(6 + name.size()));
  body.U16(static_cast<uint16_t>(name.size()));
  body.Append(name);
  for (const StoredProperty& property : properties) {
    // The 8 covers this length, the flag, the type, the name index and the value length; a 4-byte
    // value gives 12.
    body.U16(static_cast<uint16_t>(8 + property.value.size()));
    body.U8(property.ddl ? 1 : 0);
    body.U8(property.type);
    body.U16(NameIndex(names, property.name));
    body.U16(static_cast<uint16_t>(property.value.size()));
    body.Append(property.value);
  }
  return std::move(body.bytes());
}

}  // namespace

StoredProperty MakeProperty(const std::string& name, const Value& value, bool ddl) {
  uint8_t type = JetTypeOf(value.type());
  return StoredProperty{name, type, ddl, ValueBytes(type, value)};
}

std::vector<uint8_t> EncodePropertyBlob(const PropertyBlob& blob) {
  bool any = !blob.object.empty() ||
             std::any_of(blob.columns.begin(), blob.columns.end(), [](const PropertyBlock& b) { return !b.properties.empty(); });
  if (!any) return {};
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> blocks;
  // Pushed even without properties, because the loop at the end takes block 0 for the object's;
  // columns without properties are left out.
  blocks.push_back(PropertiesBody("", blob.object, names));
  for (const PropertyBlock& column : blob.columns)
    if (!column.properties.empty()) blocks.push_back(PropertiesBody(column.column, column.properties, names));

  ByteSink out;
  out.Append(kJet4Signature);
  ByteSink names_body;
  // Follows the order of the list, which gives each name the position its properties refer to.
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes = Utf16LeBytes(Utf8ToUtf16(name));
    names_body.U16(static_cast<uint16_t>(bytes.size()));
    names_body.Append(bytes);
  }
  Block(out, kNamesBlock, names_body.bytes());
  for (size_t k = 0; k < blocks.size(); ++k) Block(out, k == 0 ? kObjectBlock : kColumnBlock, blocks[k]);
  return std::move(out.bytes());
}

}  // namespace tabfix::jet
