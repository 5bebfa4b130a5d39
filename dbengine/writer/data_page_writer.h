// Building and changing data pages (layout: pages/data_page.h) in place:
// rows are added below the lowest row, a deleted row's bytes are removed and
// its slot stays (index entries name slots), as Access does it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tabfix::jet {

namespace data_page_limits {
inline constexpr size_t kMaxSlots = 255;  // the slot is one byte of a row pointer
}  // namespace data_page_limits

// A fresh Jet 4 data page owned by `owner` (a TDEF page, 0 for map holders,
// "LVAL" for long values).
void InitDataPage(std::span<uint8_t> page, uint32_t owner);

// Free bytes as the page header states them: below the lowest row, above the
// slot table.
uint16_t DataPageFreeSpace(std::span<const uint8_t> page);
// True when a row of `length` bytes and its slot fit.
bool DataPageHasRoom(std::span<const uint8_t> page, size_t length);

// Places the row below the lowest row and returns its slot; nullopt when it
// does not fit.
std::optional<uint8_t> AddRowToPage(std::span<uint8_t> page, std::span<const uint8_t> row);

// The live row's bytes, for writing in place; its length cannot change.
std::span<uint8_t> RowBytesOnPage(std::span<uint8_t> page, uint8_t slot);

// True when no row has bytes on the page any more: every slot is deleted.
bool DataPageIsEmpty(std::span<const uint8_t> page);

// Removes the row's bytes, moves the rows below it up and marks the slot
// deleted (0xC000 with a zero length).
void DeleteRowFromPage(std::span<uint8_t> page, uint8_t slot);

}  // namespace tabfix::jet
