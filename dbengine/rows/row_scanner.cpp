/*
 * Next turns a list of page numbers into a stream of rows, holding one decoded page at a time and
 * reading each row head in place or, when it is a pointer, through Follow. On the way it fills two
 * records: the bodies seen on the pages, and the bodies that a pointer chain ended on. Once the
 * page list is used up, NextUnreachedBody returns what is in the first but not in the second,
 * provided damage was met. ReadRowBody reads one known body again without a scanner.
 */
#include "dbengine/rows/row_scanner.h"

namespace tabfix::jet {
namespace {

// Row pointers name slots by one byte.
constexpr uint32_t kPointableSlots = 256;

std::string Where(RowPointer at) {
  return "Seite " + std::to_string(at.page) + ", Zeile " + std::to_string(at.slot);
}

Result<DataPage> TableDataPage(PageSource& pages, const TableDefinition& table, uint32_t number) {
  Result<Page> page = pages.Read(number);
  if (!page) return page.error();
  Result<DataPage> data = DataPage::Decode(*page, table.version);
  if (!data) return data.error();
  // A page can decode well and still belong to another table, whose rows would then be read with
  // the wrong columns.
  if (data->owner() != table.tdef_page)
    return Corrupt("Seite " + std::to_string(number) + " gehört nicht zur Tabelle (Besitzer " +
                   std::to_string(data->owner()) + ").");
  return data;
}

}  // namespace

RowScanner::RowScanner(PageSource& pages, const TableDefinition& table, std::vector<uint32_t> data_pages)
    : pages_(pages), table_(table), data_pages_(std::move(data_pages)) {}

RowScanner::RowScanner(PageSource& pages, const TableDefinition& table, TablePages found)
    : RowScanner(pages, table, std::move(found.pages)) {
  // Set in the body because a delegating constructor cannot initialize members itself.
  met_damage_ = found.map_damage.has_value();
}

bool RowScanner::Next() {
  while (true) {
    if (current_) {
      while (next_slot_ < current_->slot_count()) {
        auto slot = static_cast<uint16_t>(next_slot_++);
        RowSlot word = current_->slot(slot);
        if (!word.IsRowHead()) {
          // Slots above 255 are left out because the one-byte slot of a RowPointer cannot name
          // them.
          if (!word.PointsElsewhere() && slot < kPointableSlots)
            bodies_.push_back(RowPointer{current_->number(), static_cast<uint8_t>(slot)});
          continue;
        }
        location_ = RowPointer{current_->number(), static_cast<uint8_t>(slot)};
        row_.emplace(Resolve(slot));
        if (!*row_) met_damage_ = true;
        return true;
      }
      current_.reset();
    }
    if (next_page_ >= data_pages_.size()) return NextUnreachedBody();
    if (!LoadPage()) return true;
  }
}

// False when the page is damaged: the damage is then the current row.
bool RowScanner::LoadPage() {
  // The index moves on before the read, so a page that fails is not tried again by the next call.
  uint32_t number = data_pages_[next_page_++];
  Result<DataPage> page = TablePage(number);
  if (!page) {
    location_ = RowPointer{number, 0};
    row_.emplace(page.error());
    met_damage_ = true;
    return false;
  }
  current_.emplace(std::move(page).value());
  next_slot_ = 0;
  return true;
}

// A body whose slot is damaged is skipped: the pointer that would reach it
// is lost or reported damaged already.
bool RowScanner::NextUnreachedBody() {
  if (!met_damage_) return false;
  while (next_body_ < bodies_.size()) {
    RowPointer body = bodies_[next_body_++];
    // This can only be decided after the last page, since a head on a later page may point back to
    // a body seen earlier.
    if (reached_.contains(body)) continue;
    Result<DataPage> page = TablePage(body.page);
    if (!page) continue;
    Result<ByteView> bytes = page->Row(body.slot);
    if (!bytes) continue;
    location_ = body;
    row_.emplace(RowBytes{page->page(), body, *bytes});
    return true;
  }
  return false;
}

Result<DataPage> RowScanner::TablePage(uint32_t number) const { return TableDataPage(pages_, table_, number); }

Result<RowBytes> RowScanner::Resolve(uint16_t slot) {
  Result<ByteView> bytes = current_->Row(slot);
  if (!bytes) return bytes.error();
  RowPointer here{current_->number(), static_cast<uint8_t>(slot)};
  if (current_->slot(slot).PointsElsewhere()) return Follow(*bytes, here);
  return RowBytes{current_->page(), here, *bytes};
}

Result<RowBytes> RowScanner::Follow(ByteView pointer_row, RowPointer from) {
  std::optional<DataPage> holder;  // keeps the bytes of pointer_row alive
  for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
    if (pointer_row.size() < kRowPointerSize)
      return Corrupt(Where(from) + ": der Verweis auf die ausgelagerte Zeile ist zu kurz.");
    RowPointer target = RowPointer::FromStored(pointer_row.U32(0));
    Result<DataPage> page = TablePage(target.page);
    if (!page) return Corrupt(Where(from) + ": ausgelagerte Zeile: " + page.error().text);
    // This frees the page pointer_row may lie on, so the target has to be taken from it first.
    holder.emplace(std::move(page).value());
    Result<ByteView> bytes = holder->Row(target.slot);
    if (!bytes) return bytes.error();
    RowSlot word = holder->slot(target.slot);
    if (word.PointsElsewhere()) {
      pointer_row = *bytes;
      // Errors name the last link followed: with head, A and B in a chain, a fault found at B is
      // reported against A.
      from = target;
      continue;
    }
    if (word.IsRowHead())
      return Corrupt(Where(from) + ": der Verweis führt auf " + Where(target) + ", die keine ausgelagerte Zeile ist.");
    // The insert is also the duplicate test. Only the final body is recorded, not the pointers
    // between.
    if (!reached_.insert(target).second)
      return Corrupt(Where(from) + ": auf die ausgelagerte Zeile " + Where(target) + " verweist schon eine andere Zeile.");
    return RowBytes{holder->page(), target, *bytes};
  }
  return Corrupt(Where(from) + ": die Verweise auf ausgelagerte Zeilen bilden eine Schleife.");
}

// The slot is read as it lies and no pointer is followed, so the location of an overflowed head
// would give the pointer's bytes, not the row.
Result<RowBytes> ReadRowBody(PageSource& pages, const TableDefinition& table, RowPointer body) {
  Result<DataPage> page = TableDataPage(pages, table, body.page);
  if (!page) return page.error();
  Result<ByteView> bytes = page->Row(body.slot);
  if (!bytes) return Corrupt(Where(body) + ": " + bytes.error().text);
  return RowBytes{page->page(), body, *bytes};
}

}  // namespace tabfix::jet
