/*
 * Decodes the reference a row holds for a Memo or OLE value and gathers the value's bytes, or the
 * rows that store them, from the page source. DecodeLongValueRef comes first, and its result
 * drives both ReadLongValue and LongValueRows. Rows outside the referring row are loaded through
 * LongValueRow, which checks page, owner and slot. Chains go through WalkChain, which hands each
 * part to a visitor, so reading bytes and listing rows follow the same path and fail alike on a
 * broken chain.
 */
#include "dbengine/longvalue/long_value.h"

#include <functional>
#include <set>
#include <span>

#include "dbengine/pages/data_page.h"

namespace tabfix::jet {
namespace {

namespace L = long_value_layout;

// Gives page, row and chain failures one kind of error and one prefix; callers pass on only the
// text of the underlying error.
Error Damaged(const std::string& why) { return Corrupt("Langer Wert (Memo/OLE) beschädigt: " + why); }

std::string Where(RowPointer at) { return "Seite " + std::to_string(at.page) + ", Zeile " + std::to_string(at.slot); }

// The long-value row at `at`, with the page that holds its bytes.
Result<std::pair<DataPage, ByteView>> LongValueRow(PageSource& pages, JetVersion version, RowPointer at) {
  Result<Page> page = pages.Read(at.page);
  if (!page) return Damaged(page.error().text);
  Result<DataPage> data = DataPage::Decode(*page, version);
  if (!data) return Damaged(data.error().text);
  if (!data->IsLongValuePage()) return Damaged(Where(at) + " liegt auf keiner LVAL-Seite.");
  Result<ByteView> row = data->Row(at.slot);
  if (!row) return Damaged(row.error().text);
  return std::pair<DataPage, ByteView>(std::move(data).value(), *row);
}

// The caller must have checked that length does not exceed the bytes available.
std::vector<uint8_t> Prefix(ByteView bytes, size_t length) {
  return std::vector<uint8_t>(bytes.bytes().begin(), bytes.bytes().begin() + length);
}

// Visits the rows of a chain with the data each contributes to the value.
Status WalkChain(PageSource& pages, JetVersion version, const LongValueRef& ref,
                 const std::function<void(RowPointer, std::span<const uint8_t>)>& visit) {
  size_t done = 0;
  // Each row is visited at most once, which ends the walk even on a loop whose rows hold no data
  // and therefore never advance done.
  std::set<RowPointer> visited;
  RowPointer at = ref.first;
  // A length of 0 reads no row at all, so the first pointer is not even examined.
  while (done < ref.length) {
    if (at.IsNull()) return Damaged("die Kette endet nach " + std::to_string(done) + " von " +
                                    std::to_string(ref.length) + " Bytes.");
    if (!visited.insert(at).second) return Damaged("die Kette bildet bei " + Where(at) + " eine Schleife.");
    auto part = LongValueRow(pages, version, at);
    if (!part) return part.error();
    ByteView row = part->second;
    // Has to precede the subtraction below, which would wrap around for a row under 4 bytes.
    if (row.size() < L::kChainPointerSize) return Damaged(Where(at) + " ist kürzer als ein Verweis.");
    size_t data = row.size() - L::kChainPointerSize;
    // The length cuts the last part: with length 8 and parts of 4 and 8 data bytes, the second
    // contributes 4.
    size_t take = std::min<size_t>(data, ref.length - done);
    // The span points into the page held by part, which is gone after this round, so a visitor
    // must copy what it keeps.
    visit(at, row.bytes().subspan(L::kChainPointerSize, take));
    done += take;
    // Once the length is reached the loop ends and this pointer is not followed, whatever it
    // holds.
    at = RowPointer::FromStored(row.U32(0));
  }
  return {};
}

}  // namespace

Result<LongValueRef> DecodeLongValueRef(ByteView field) {
  // Covers the fixed reads at offsets 0 and 4 and keeps the size subtraction for the inline data
  // from going below zero.
  if (field.size() < L::kReferenceSize)
    return Damaged("der Verweis ist " + std::to_string(field.size()) + " statt 12 Bytes lang.");
  LongValueRef ref;
  uint32_t head = field.U32(0);
  ref.length = head & L::kLengthMask;
  // The top two bits of the word are the kind, the other 30 the length: 0x40000003 is a single row
  // of 3 bytes.
  ref.kind = static_cast<uint8_t>((head >> 24) & 0xC0);
  ref.first = RowPointer::FromStored(field.U32(4));
  if (ref.kind == 0xC0) return Damaged("unbekannte Speicherart.");
  ref.inline_data = field.Slice(L::kReferenceSize, field.size() - L::kReferenceSize);
  return ref;
}

Result<std::vector<uint8_t>> ReadLongValue(PageSource& pages, JetVersion version, const LongValueRef& ref) {
  switch (ref.kind) {
    case L::kInline:
      if (ref.inline_data.size() < ref.length)
        return Damaged("der Wert in der Zeile ist kürzer als seine Länge " + std::to_string(ref.length) + ".");
      return Prefix(ref.inline_data, ref.length);
    case L::kSingleRow: {
      auto row = LongValueRow(pages, version, ref.first);
      if (!row) return row.error();
      // A longer row is accepted and cut to the length.
      if (row->second.size() < ref.length)
        return Damaged(Where(ref.first) + " ist kürzer als die Länge " + std::to_string(ref.length) + ".");
      return Prefix(row->second, ref.length);
    }
    default: {
      // Grows with the parts actually found. Reserving by ref.length instead would let a damaged
      // reference request nearly 1 GiB.
      std::vector<uint8_t> value;
      Status walked = WalkChain(pages, version, ref, [&](RowPointer, std::span<const uint8_t> bytes) {
        value.insert(value.end(), bytes.begin(), bytes.end());
      });
      if (!walked) return walked.error();
      return value;
    }
  }
}

Result<std::vector<RowPointer>> LongValueRows(PageSource& pages, JetVersion version, const LongValueRef& ref) {
  std::vector<RowPointer> rows;
  if (ref.kind == L::kInline) return rows;
  if (ref.kind == L::kSingleRow) {
    auto row = LongValueRow(pages, version, ref.first);
    if (!row) return row.error();
    rows.push_back(ref.first);
    return rows;
  }
  // The visitor ignores the data, but the walk still loads and checks each row.
  Status walked = WalkChain(pages, version, ref, [&](RowPointer at, std::span<const uint8_t>) { rows.push_back(at); });
  if (!walked) return walked.error();
  return rows;
}

}  // namespace tabfix::jet
