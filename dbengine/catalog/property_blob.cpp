/*
 * Decodes the property data of one object in a single pass. DecodePropertyBlob checks the
 * signature, then ReadBlocks walks the blocks and hands each to ReadNames or ReadPropertyBlock
 * according to its type. The names gathered on the way are shared state: property records refer to
 * them by index, so a names block has to come before the blocks that use it. The first error ends
 * the walk and is stored in the result next to everything decoded until then.
 */
#include "dbengine/catalog/property_blob.h"

#include "common/utf8.h"
#include "dbengine/pages/byte_view.h"

namespace tabfix::jet {
namespace {

constexpr uint16_t kNamesBlock = 0x0080;
constexpr uint16_t kObjectBlock = 0x0000;
constexpr uint16_t kColumnBlock = 0x0001;
constexpr size_t kBlockHeader = 6;
constexpr size_t kRecordHeader = 8;

Error Damage(const std::string& what, size_t offset) {
  return Corrupt("Eigenschaftsdaten beschädigt: " + what + " bei Byte " + std::to_string(offset));
}

bool ValidSignature(ByteView blob, bool jet4) {
  const char* expected = jet4 ? "MR2" : "KKD";
  for (size_t k = 0; k < 3; ++k) {
    if (blob.U8(k) != static_cast<uint8_t>(expected[k])) return false;
  }
  return blob.U8(3) == 0 && !blob.overrun();
}

// `base` is the block's offset within the blob, so that errors report positions in the blob and
// not in the block. Names are appended, so a further names block continues the numbering.
Status ReadNames(ByteView block, size_t base, const TextEncoding& text, std::vector<std::string>& names) {
  for (size_t at = kBlockHeader; at < block.size();) {
    const size_t length = block.U16(at);
    if (block.overrun() || !block.Contains(at + 2, length)) return Damage("Namensliste", base + at);
    names.push_back(text.DecodeName(block.Slice(at + 2, length).bytes()));
    at += 2 + length;
  }
  return {};
}

// The records of an object or column block; stops at the first record that
// does not fit, keeping those before it.
Status ReadRecords(ByteView block, size_t at, size_t base, const std::vector<std::string>& names,
                   std::vector<StoredProperty>& out) {
  while (at < block.size()) {
    const size_t length = block.U16(at);
    const size_t value_length = block.U16(at + 6);
    // The order of these tests matters: a length below 8 is rejected before 8 is subtracted from
    // it, which would otherwise wrap around. The minimum also guarantees that `at` advances. A
    // record of 12 bytes leaves room for a value of at most 4.
    if (block.overrun() || length < kRecordHeader || !block.Contains(at, length) ||
        value_length > length - kRecordHeader) {
      return Damage("Eigenschaftseintrag", base + at);
    }
    const size_t name_index = block.U16(at + 4);
    if (name_index >= names.size()) return Damage("Eigenschaftsname", base + at);
    const auto value = block.Slice(at + kRecordHeader, value_length).bytes();
    out.push_back(StoredProperty{names[name_index], block.U8(at + 3), block.U8(at + 2) != 0,
                                 std::vector<uint8_t>(value.begin(), value.end())});
    at += length;
  }
  return {};
}

Status ReadPropertyBlock(ByteView block, uint16_t type, size_t base, const TextEncoding& text,
                         const std::vector<std::string>& names, PropertyBlob& blob) {
  // The header length counts its own 4 bytes and the 2 of the name length, hence the minimum of 6.
  // With an empty name the header is exactly 6 and the records start at byte 12 of the block.
  const size_t header_length = block.U32(kBlockHeader);
  const size_t name_length = block.U16(kBlockHeader + 4);
  if (block.overrun() || header_length < 6 || !block.Contains(kBlockHeader, header_length) ||
      name_length > header_length - 6) {
    return Damage("Blockkopf", base);
  }
  PropertyBlock target{text.DecodeName(block.Slice(kBlockHeader + 6, name_length).bytes()), {}};
  Status status = ReadRecords(block, kBlockHeader + header_length, base, names, target.properties);
  // The records are stored before the status is returned, so those read ahead of a damaged one
  // survive. Several object blocks merge into one list, while each column block gets its own
  // entry.
  if (type == kObjectBlock) {
    blob.object.insert(blob.object.end(), target.properties.begin(), target.properties.end());
  } else {
    blob.columns.push_back(std::move(target));
  }
  return status;
}

Status ReadBlocks(ByteView whole, const TextEncoding& text, PropertyBlob& blob) {
  std::vector<std::string> names;
  for (size_t at = 4; at < whole.size();) {
    const size_t length = whole.U32(at);
    const uint16_t type = whole.U16(at + 4);
    if (whole.overrun() || length < kBlockHeader || !whole.Contains(at, length)) return Damage("Block", at);
    const ByteView block = whole.Slice(at, length);
    Status status;
    // A block of another type leaves the status at success and is stepped over by its length.
    if (type == kNamesBlock) {
      status = ReadNames(block, at, text, names);
    } else if (type == kObjectBlock || type == kColumnBlock) {
      status = ReadPropertyBlock(block, type, at, text, names, blob);
    }
    if (!status) return status;
    at += length;
  }
  return {};
}

}  // namespace

const PropertyBlock* PropertyBlob::Column(std::string_view name) const {
  for (const auto& block : columns) {
    if (EqualsIgnoreCase(block.column, name)) return &block;
  }
  return nullptr;
}

PropertyBlob DecodePropertyBlob(std::span<const uint8_t> bytes, const TextEncoding& text) {
  PropertyBlob blob;
  if (bytes.empty()) return blob;
  const ByteView whole(bytes);
  if (!ValidSignature(whole, text.jet4())) {
    blob.damage = Damage("unbekannte Kennung", 0);
    return blob;
  }
  if (Status status = ReadBlocks(whole, text, blob); !status) blob.damage = status.error();
  return blob;
}

}  // namespace tabfix::jet
