/*
 * Hands out and takes back pages of the file, and keeps the global map on page 1 in step. The
 * constructor loads the free pages from an inline map, Allocate and Free then work on that set in
 * memory, and Store writes it back as a new page 1. Until Store runs, the map on page 1 does not
 * show what was allocated or freed.
 */
#include "dbengine/writer/page_allocator.h"

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/writer/data_page_writer.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {
namespace {

namespace G = global_map_layout;
namespace M = usage_map_layout;

// Room for row 0 on page 1: the page less its header, two slots and row 1.
constexpr size_t kLargestInlineRow = kJet4PageSize - 0x0E - 4 - G::kSpareRow;

// One bit per page in whole 32-bit words: 1000 pages take 32 words, 128 bytes, unless the minimum
// is larger.
size_t InlineRowLength(uint32_t page_count) {
  size_t bitmap = std::max<size_t>(G::kMinimumBitmap, (size_t{page_count} + 31) / 32 * 4);
  return M::kInlineBitmap + bitmap;
}

// Row 0 of page 1 as stored; empty when there is none yet.
std::vector<uint8_t> PreviousRow(WritablePageFile& file) {
  Result<Page> page = file.Read(G::kPage);
  if (!page) return {};
  Result<DataPage> data = DataPage::Decode(*page, JetVersion::kJet4);
  if (!data || data->slot_count() == 0) return {};
  Result<ByteView> row = data->Row(0);
  if (!row) return {};
  // A copy, because the view points into a page that is gone after the return.
  return std::vector<uint8_t>(row->bytes().begin(), row->bytes().end());
}

}  // namespace

PageAllocator::PageAllocator(WritablePageFile& file) : file_(file) {
  if (file_.PageCount() <= G::kPage) return;
  // A reference-type global map is only a hint too: its free pages are not reused.
  std::vector<uint8_t> row = PreviousRow(file_);
  if (!row.empty() && row[0] == M::kInline) LoadInline(row);
}

void PageAllocator::LoadInline(std::span<const uint8_t> row) {
  if (row.size() < M::kInlineBitmap) return;
  ByteView view(row);
  uint32_t first = view.U32(M::kInlineStart);
  for (size_t i = 0; i < 8 * (row.size() - M::kInlineBitmap); ++i) {
    // 64 bits, so that a large start page cannot wrap round to a small number.
    uint64_t page = uint64_t{first} + i;
    // Store also sets bits for pages past the end of the file; those do not exist yet and must not
    // be handed out.
    if (page >= file_.PageCount()) break;
    if (page > G::kPage && (row[M::kInlineBitmap + i / 8] >> (i % 8) & 1)) free_.insert(static_cast<uint32_t>(page));
  }
}

uint32_t PageAllocator::Allocate() {
  if (free_.empty()) return file_.Append();
  uint32_t page = *free_.begin();
  free_.erase(free_.begin());
  file_.Blank(page);
  return page;
}

void PageAllocator::Free(uint32_t page) {
  std::vector<uint8_t>& bytes = file_.Modify(page);
  // Clears only the first four bytes; the page stays in the file and can be handed out again at
  // once.
  std::fill(bytes.begin(), bytes.begin() + 4, uint8_t{0});
  free_.insert(page);
}

void PageAllocator::Store() {
  // Free: the freed pages and every page past the end of the file.
  PageBits is_free(free_);
  std::vector<uint8_t> row;
  if (const size_t inline_length = InlineRowLength(file_.PageCount()); inline_length <= kLargestInlineRow) {
    // The map starts at page 0, so bit and page numbers agree. With 1000 pages and a 128-byte
    // bitmap, pages 1000 to 1023 are marked free.
    is_free.SetRange(file_.PageCount(), static_cast<uint32_t>(8 * (inline_length - M::kInlineBitmap)));
    row = InlineMapRow(inline_length, 0, is_free);
  } else {
    row = PreviousRow(file_);
    // An existing reference row is kept for StoreReferenceMap to build on; a file that has just
    // outgrown the inline form starts with a zeroed one.
    if (row.size() != usage_map_rows::kTableMapRow || row[0] != M::kReference) row.assign(usage_map_rows::kTableMapRow, 0);
    uint32_t end = (file_.PageCount() / usage_map_rows::kPagesPerBitmapPage + 1) * usage_map_rows::kPagesPerBitmapPage;
    is_free.SetRange(file_.PageCount(), end);
    // Map pages are appended, not taken through Allocate, which would change the free set after
    // is_free was made from it.
    StoreReferenceMap(file_, row, is_free, [this] { return file_.Append(); });
  }
  // Rebuilt only now, since PreviousRow still needed the old row. The map goes in first because it
  // is read back as row 0.
  std::vector<uint8_t>& page = file_.Modify(G::kPage);
  InitDataPage(page, G::kOwner);
  (void)AddRowToPage(page, row);
  (void)AddRowToPage(page, std::vector<uint8_t>(G::kSpareRow, 0));
}

}  // namespace tabfix::jet
