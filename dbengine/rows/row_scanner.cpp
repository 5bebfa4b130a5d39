/*
 * Walks a list of data pages and offers one result per row head. Next keeps its place in
 * next_page_, current_ and next_slot_; LoadPage opens the next page, and Resolve turns a slot into
 * bytes, going through Follow when the slot holds a pointer. Failures are stored in row_ like
 * rows, so the scan goes on after them. row() may be read only after Next has returned true, since
 * row_ is empty before that.
 */
#include "dbengine/rows/row_scanner.h"

namespace tabfix::jet {
namespace {

// Overflow pointers may chain; more hops than this is a loop.
constexpr int kMaxOverflowHops = 8;
constexpr size_t kRowPointerSize = 4;

std::string Where(RowPointer at) {
  return "Seite " + std::to_string(at.page) + ", Zeile " + std::to_string(at.slot);
}

}  // namespace

RowScanner::RowScanner(PageSource& pages, const TableDefinition& table, std::vector<uint32_t> data_pages)
    : pages_(pages), table_(table), data_pages_(std::move(data_pages)) {}

bool RowScanner::Next() {
  while (true) {
    if (current_) {
      while (next_slot_ < current_->slot_count()) {
        auto slot = static_cast<uint16_t>(next_slot_++);
        if (!current_->slot(slot).IsRowHead()) continue;
        location_ = RowPointer{current_->number(), static_cast<uint8_t>(slot)};
        row_.emplace(Resolve(slot));
        return true;
      }
      // The page is used up; the loop goes on until a page offers a row head, so pages without one
      // yield nothing.
      current_.reset();
    }
    if (next_page_ >= data_pages_.size()) return false;
    // A damaged page is an entry of its own, hence true. current_ is still empty, so the next call
    // goes to the following page.
    if (!LoadPage()) return true;
  }
}

// False when the page is damaged: the damage is then the current row.
bool RowScanner::LoadPage() {
  // The index advances before the read, so a page that fails is not tried again.
  uint32_t number = data_pages_[next_page_++];
  Result<DataPage> page = TablePage(number);
  if (!page) {
    location_ = RowPointer{number, 0};
    row_.emplace(page.error());
    return false;
  }
  current_.emplace(std::move(page).value());
  next_slot_ = 0;
  return true;
}

Result<DataPage> RowScanner::TablePage(uint32_t number) const {
  Result<Page> page = pages_.Read(number);
  if (!page) return page.error();
  Result<DataPage> data = DataPage::Decode(*page, table_.version);
  if (!data) return data.error();
  // Follow loads its pages through here too, so a pointer into another table's page is refused as
  // well.
  if (data->owner() != table_.tdef_page)
    return Corrupt("Seite " + std::to_string(number) + " gehört nicht zur Tabelle (Besitzer " +
                   std::to_string(data->owner()) + ").");
  return data;
}

Result<RowBytes> RowScanner::Resolve(uint16_t slot) const {
  Result<ByteView> bytes = current_->Row(slot);
  if (!bytes) return bytes.error();
  RowPointer here{current_->number(), static_cast<uint8_t>(slot)};
  if (current_->slot(slot).PointsElsewhere()) return Follow(*bytes, here);
  return RowBytes{current_->page(), here, *bytes};
}

Result<RowBytes> RowScanner::Follow(ByteView pointer_row, RowPointer from) const {
  std::optional<DataPage> holder;  // keeps the bytes of pointer_row alive
  // At most eight pages are loaded; if the eighth still holds a pointer, the chain is given up as
  // a loop.
  for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
    if (pointer_row.size() < kRowPointerSize)
      return Corrupt(Where(from) + ": der Verweis auf die ausgelagerte Zeile ist zu kurz.");
    RowPointer target = RowPointer::FromStored(pointer_row.U32(0));
    Result<DataPage> page = TablePage(target.page);
    if (!page) return Corrupt(Where(from) + ": ausgelagerte Zeile: " + page.error().text);
    // This drops the page pointer_row may still view. Its pointer has already been read into
    // target, and pointer_row is set to the new page's bytes before the next hop.
    holder.emplace(std::move(page).value());
    Result<ByteView> bytes = holder->Row(target.slot);
    if (!bytes) return bytes.error();
    if (!holder->slot(target.slot).PointsElsewhere()) return RowBytes{holder->page(), target, *bytes};
    pointer_row = *bytes;
    // Later error texts then name the pointer that was being followed, not the row head.
    from = target;
  }
  return Corrupt(Where(from) + ": die Verweise auf ausgelagerte Zeilen bilden eine Schleife.");
}

}  // namespace tabfix::jet
