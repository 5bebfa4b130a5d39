/*
 * Edits a Jet 4 data page in memory, with rows packed downwards from the page end and the slot
 * table growing up towards them. No row length is stored: a row ends where the row of the slot
 * before it starts, so start offsets must not rise from slot to slot and rows may leave no gap.
 * Adding and deleting therefore bring the slots up to date and finish with StoreFreeSpace, whose
 * result DataPageHasRoom relies on.
 */
#include "dbengine/writer/data_page_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/data_page.h"

namespace tabfix::jet {
namespace {

namespace L = data_page_layout;
constexpr JetVersion kV = JetVersion::kJet4;

uint16_t SlotCount(std::span<const uint8_t> page) { return ByteView(page).U16(L::SlotCountOffset(kV)); }
size_t SlotOffset(uint16_t slot) { return L::FirstSlotOffset(kV) + size_t{2} * slot; }
uint16_t SlotWord(std::span<const uint8_t> page, uint16_t slot) { return ByteView(page).U16(SlotOffset(slot)); }

// Where the rows begin: the start of the last slot, or the page end.
size_t LowestRowStart(std::span<const uint8_t> page) {
  uint16_t count = SlotCount(page);
  return count == 0 ? page.size() : (SlotWord(page, count - 1) & L::kOffsetMask);
}

size_t RowEnd(std::span<const uint8_t> page, uint8_t slot) {
  return slot == 0 ? page.size() : (SlotWord(page, slot - 1) & L::kOffsetMask);
}

// Reads the slot count and the last slot, so both have to be up to date before the call.
void StoreFreeSpace(std::span<uint8_t> page) {
  size_t table_end = SlotOffset(SlotCount(page));
  PutU16(page, L::kFreeSpace, static_cast<uint16_t>(LowestRowStart(page) - table_end));
}

}  // namespace

void InitDataPage(std::span<uint8_t> page, uint32_t owner) {
  std::fill(page.begin(), page.end(), uint8_t{0});
  page[0] = static_cast<uint8_t>(PageType::kData);
  page[1] = 0x01;
  PutU32(page, L::kOwner, owner);
  StoreFreeSpace(page);
}

uint16_t DataPageFreeSpace(std::span<const uint8_t> page) { return ByteView(page).U16(L::kFreeSpace); }

bool DataPageHasRoom(std::span<const uint8_t> page, size_t length) {
  // The 2 is the row's slot entry: with 100 bytes free, a row of 98 fits and one of 99 does not.
  return SlotCount(page) < data_page_limits::kMaxSlots && length + 2 <= DataPageFreeSpace(page);
}

std::optional<uint8_t> AddRowToPage(std::span<uint8_t> page, std::span<const uint8_t> row) {
  if (!DataPageHasRoom(page, row.size())) return std::nullopt;
  uint16_t slot = SlotCount(page);
  size_t start = LowestRowStart(page) - row.size();
  std::memcpy(page.data() + start, row.data(), row.size());
  PutU16(page, SlotOffset(slot), static_cast<uint16_t>(start));
  PutU16(page, L::SlotCountOffset(kV), slot + 1);
  StoreFreeSpace(page);
  return static_cast<uint8_t>(slot);
}

std::span<uint8_t> RowBytesOnPage(std::span<uint8_t> page, uint8_t slot) {
  assert(slot < SlotCount(page));
  size_t start = SlotWord(page, slot) & L::kOffsetMask;
  return page.subspan(start, RowEnd(page, slot) - start);
}

bool DataPageIsEmpty(std::span<const uint8_t> page) { return LowestRowStart(page) == page.size(); }

void DeleteRowFromPage(std::span<uint8_t> page, uint8_t slot) {
  assert(slot < SlotCount(page));
  size_t start = SlotWord(page, slot) & L::kOffsetMask;
  size_t length = RowEnd(page, slot) - start;
  size_t lowest = LowestRowStart(page);
  // With starts 4000, 3900 and 3850 on a 4096-byte page, deleting slot 1 moves 50 bytes from 3850
  // to 3950, slot 2 becomes 3950 and slot 1 keeps 4000. The ranges may overlap, hence memmove.
  std::memmove(page.data() + lowest + length, page.data() + lowest, start - lowest);
  std::fill(page.begin() + lowest, page.begin() + lowest + length, uint8_t{0});
  for (uint16_t later = slot + 1; later < SlotCount(page); ++later) {
    uint16_t word = SlotWord(page, later);
    // Adding to the whole word keeps its flag bits; deleted slots shift too, since the next slot's
    // row ends at their offset.
    PutU16(page, SlotOffset(later), static_cast<uint16_t>(word + length));
  }
  // Pointing at the old row end gives a zero length and still marks where the next slot's row
  // ends.
  PutU16(page, SlotOffset(slot), static_cast<uint16_t>(L::kNotRowHead | L::kPointsElsewhere | (start + length)));
  StoreFreeSpace(page);
}

}  // namespace tabfix::jet
