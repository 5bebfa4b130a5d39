/*
 * Turns the usage map stored in a row into a list of page numbers. ReadUsageMap finds the row on
 * its data page and passes it to DecodeUsageMap, which picks the inline or the reference form by
 * the first byte; both forms collect their set bits through AddBits. A failure at any step
 * discards the members found so far, but entries already appended to past_end stay there.
 */
#include "dbengine/rows/usage_map.h"

#include <limits>

#include "dbengine/pages/data_page.h"

namespace tabfix::jet {
namespace {

namespace L = usage_map_layout;

Error Damaged(const std::string& why) { return Corrupt("Seitenverzeichnis beschädigt: " + why); }

// Adds the members of one bitmap. A member outside the file goes to
// `past_end` where given, else fails the map.
Status AddBits(ByteView bitmap, uint64_t first_page, uint32_t page_count, std::vector<uint32_t>& members,
               std::vector<uint32_t>* past_end) {
  for (size_t byte = 0; byte < bitmap.size(); ++byte) {
    uint8_t bits = bitmap.U8(byte);
    for (int bit = 0; bits != 0 && bit < 8; ++bit) {
      if ((bits & (1u << bit)) == 0) continue;
      // Computed in 64 bits so that a start near the top of the 32-bit range cannot wrap to a low
      // page number. With first_page 100, bit 3 of byte 2 is page 100 + 16 + 3 = 119.
      uint64_t page = first_page + 8 * byte + static_cast<unsigned>(bit);
      // Even with past_end given, a number that does not fit in 32 bits fails the map, since the
      // lists could not hold it.
      if (page >= page_count && (past_end == nullptr || page > std::numeric_limits<uint32_t>::max()))
        return Damaged("Seite " + std::to_string(page) + " liegt hinter dem Dateiende.");
      (page >= page_count ? *past_end : members).push_back(static_cast<uint32_t>(page));
    }
  }
  return Status();
}

Result<std::vector<uint32_t>> DecodeReference(ByteView row, PageSource& pages, std::vector<uint32_t>* past_end) {
  std::vector<uint32_t> members;
  uint64_t per_page = uint64_t{8} * (pages.PageSize() - L::kBitmapPageBitmap);
  // Only whole 4-byte entries count: a row of 9 bytes has two, and one to three bytes left at the
  // end are ignored.
  for (size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k) {
    uint32_t bitmap_page = row.U32(1 + 4 * k);
    // k still advances over an empty entry, so the entries after it keep their page ranges.
    if (bitmap_page == 0) continue;
    Result<Page> page = pages.Read(bitmap_page);
    if (!page) return Damaged(page.error().text);
    if (page->type() != PageType::kUsageBitmap)
      return Damaged("Seite " + std::to_string(bitmap_page) + " ist keine Bitmap-Seite.");
    ByteView view = page->view();
    Status added = AddBits(view.Slice(L::kBitmapPageBitmap, view.size() - L::kBitmapPageBitmap), k * per_page,
                           pages.PageCount(), members, past_end);
    if (!added) return added.error();
  }
  return members;
}

}  // namespace

Result<std::vector<uint32_t>> DecodeUsageMap(ByteView row, PageSource& pages, std::vector<uint32_t>* past_end) {
  if (row.empty()) return Damaged("die Zeile ist leer.");
  switch (row.U8(0)) {
    case L::kInline: {
      // A row of exactly five bytes passes: its bitmap is empty, and so is the result.
      if (row.size() < L::kInlineBitmap) return Damaged("die Zeile ist zu kurz.");
      std::vector<uint32_t> members;
      Status added = AddBits(row.Slice(L::kInlineBitmap, row.size() - L::kInlineBitmap), row.U32(L::kInlineStart),
                             pages.PageCount(), members, past_end);
      if (!added) return added.error();
      return members;
    }
    case L::kReference:
      return DecodeReference(row, pages, past_end);
    default:
      return Damaged("unbekannte Art " + std::to_string(row.U8(0)) + ".");
  }
}

Result<std::vector<uint32_t>> ReadUsageMap(PageSource& pages, JetVersion version, RowPointer where,
                                           std::vector<uint32_t>* past_end) {
  Result<Page> page = pages.Read(where.page);
  if (!page) return Damaged(page.error().text);
  Result<DataPage> data = DataPage::Decode(*page, version);
  if (!data) return Damaged(data.error().text);
  Result<ByteView> row = data->Row(where.slot);
  if (!row) return Damaged(row.error().text);
  return DecodeUsageMap(*row, pages, past_end);
}

}  // namespace tabfix::jet
