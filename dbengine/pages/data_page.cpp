/*
 * Decode checks a page once (size, type, second byte and room for the slot table) and stores the
 * slot count. The slot and Row methods rely on that count instead of reading it again. Decode does
 * not look at the offsets in the table, so Row checks a row's bounds when that row is asked for.
 */
#include "dbengine/pages/data_page.h"

namespace tabfix::jet {

namespace L = data_page_layout;

namespace {

std::string Where(uint32_t page) { return "Seite " + std::to_string(page); }

std::string Where(uint32_t page, uint16_t slot) { return Where(page) + ", Zeile " + std::to_string(slot); }

}  // namespace

Result<DataPage> DataPage::Decode(Page page, JetVersion version) {
  ByteView view = page.view();
  if (view.size() < L::FirstSlotOffset(version) || page.type() != PageType::kData || view.U8(1) != 0x01)
    return Corrupt(Where(page.number()) + " ist keine Datenseite.");
  uint16_t count = view.U16(L::SlotCountOffset(version));
  if (!view.Contains(L::FirstSlotOffset(version), size_t{2} * count))
    return Corrupt(Where(page.number()) + ": die Zeilentabelle (" + std::to_string(count) +
                   " Einträge) ragt über das Seitenende.");
  return DataPage(std::move(page), version, count);
}

RowSlot DataPage::slot(uint16_t index) const {
  if (index >= slot_count_) return RowSlot{L::kNotRowHead};
  return RowSlot{page_.view().U16(L::FirstSlotOffset(version_) + size_t{2} * index)};
}

Result<ByteView> DataPage::Row(uint16_t index) const {
  if (index >= slot_count_)
    return Corrupt(Where(number(), index) + ": die Seite hat nur " + std::to_string(slot_count_) + " Zeilen.");
  ByteView view = page_.view();
  size_t start = slot(index).start();
  // With starts 4000 and 3900 in a 4096-byte page, slot 0 is 4000..4096 and slot 1 is 3900..4000.
  // Deleted slots count too, since their starts still bound the next row.
  size_t end = index == 0 ? view.size() : slot(index - 1).start();
  size_t table_end = L::FirstSlotOffset(version_) + size_t{2} * slot_count_;
  if (start < table_end || start > end || end > view.size())
    return Corrupt(Where(number(), index) + ": ungültige Zeilengrenzen " + std::to_string(start) + ".." + std::to_string(end) + ".");
  return view.Slice(start, end - start);
}

}  // namespace tabfix::jet
