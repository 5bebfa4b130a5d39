/*
 * Hands out and takes back inline usage-map rows on shared data pages. Add tries the remembered
 * holder page first and moves on to a newly allocated one when the row does not fit; Remove
 * deletes a row and then scans the page's slots to decide whether the whole page goes back to the
 * allocator.
 */
#include "dbengine/writer/map_rows.h"

#include <vector>

#include "dbengine/pages/data_page.h"
#include "dbengine/writer/data_page_writer.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {
namespace {

constexpr uint32_t kHolderOwner = 0;

bool HasLiveRow(WritablePageFile& file, uint32_t page) {
  Result<Page> read = file.Read(page);
  Result<DataPage> data = DataPage::Decode(*read, JetVersion::kJet4);
  if (!data) return false;
  for (uint16_t slot = 0; slot < data->slot_count(); ++slot)
    if (data->slot(slot).IsRowHead()) return true;
  return false;
}

}  // namespace

RowPointer MapRows::Add() {
  std::vector<uint8_t> row = InlineMapRow(usage_map_rows::kTableMapRow, 0, PageBits());
  if (holder_ != 0) {
    std::vector<uint8_t>& page = file_.Modify(holder_);
    if (std::optional<uint8_t> slot = AddRowToPage(page, row)) return RowPointer{holder_, *slot};
  }
  holder_ = allocator_.Allocate();
  std::vector<uint8_t>& page = file_.Modify(holder_);
  InitDataPage(page, kHolderOwner);
  // The dereference relies on a freshly initialised page having room for one map row.
  return RowPointer{holder_, *AddRowToPage(page, row)};
}

void MapRows::Remove(RowPointer row) {
  DeleteRowFromPage(file_.Modify(row.page), row.slot);
  if (!HasLiveRow(file_, row.page)) allocator_.Free(row.page);
}

}  // namespace tabfix::jet
