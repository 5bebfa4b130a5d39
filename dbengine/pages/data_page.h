// Data page (type 0x01): table rows, usage-map rows and long-value rows.
//
//  Jet3   Jet4   size  field
//  0x00   0x00   1     0x01
//  0x01   0x01   1     0x01
//  0x02   0x02   2     free space in bytes
//  0x04   0x04   4     owner: TDEF page of the table; 0 on pages of usage
//                      maps; "LVAL" on long-value pages
//  -      0x08   4     unknown
//  0x08   0x0C   2     number of row slots
//  0x0A   0x0E   2*n   row offset words, slot 0 first
//
// Rows are packed from the page end downwards: slot 0 ends at the page end,
// slot k ends where slot k-1 starts. Slots are never renumbered, because
// index entries and row pointers name them, so a deleted row keeps its slot.
//
// Row offset word:
//   0x1FFF  start of the row in the page
//   0x8000  not a live row head: a deleted row, or the body of an overflow
//           row that only its pointer reaches (so page scans skip it)
//   0x4000  the row's first 4 bytes point to the real row (overflow row).
//           Access sets it together with 0x8000 on deleted rows, which is
//           why 0x8000 alone decides whether a scan looks at the slot.
#pragma once

#include <cstdint>

#include "dbengine/pages/page_source.h"

namespace tabfix::jet {

namespace data_page_layout {
inline constexpr size_t kFreeSpace = 0x02;
inline constexpr size_t kOwner = 0x04;
constexpr size_t SlotCountOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x08 : 0x0C; }
constexpr size_t FirstSlotOffset(JetVersion v) { return v == JetVersion::kJet3 ? 0x0A : 0x0E; }
inline constexpr uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL" read little-endian
inline constexpr uint16_t kOffsetMask = 0x1FFF;
inline constexpr uint16_t kNotRowHead = 0x8000;
inline constexpr uint16_t kPointsElsewhere = 0x4000;
}  // namespace data_page_layout

struct RowSlot {
  uint16_t word = 0;

  uint16_t start() const { return word & data_page_layout::kOffsetMask; }
  // Deleted, or an overflow body reached only through its pointer.
  bool IsRowHead() const { return (word & data_page_layout::kNotRowHead) == 0; }
  bool PointsElsewhere() const { return (word & data_page_layout::kPointsElsewhere) != 0; }
};

class DataPage {
 public:
  // Fails when the page is no data page or its slot table leaves the page.
  static Result<DataPage> Decode(Page page, JetVersion version);

  const Page& page() const { return page_; }
  uint32_t number() const { return page_.number(); }
  uint32_t owner() const { return page_.view().U32(data_page_layout::kOwner); }
  bool IsLongValuePage() const { return owner() == data_page_layout::kLongValueOwner; }
  uint16_t slot_count() const { return slot_count_; }
  RowSlot slot(uint16_t index) const;
  // The bytes of slot `index`; fails when the slot is out of range or its
  // offsets are out of order or outside the page.
  Result<ByteView> Row(uint16_t index) const;

 private:
  DataPage(Page page, JetVersion version, uint16_t slot_count)
      : page_(std::move(page)), version_(version), slot_count_(slot_count) {}

  Page page_;
  JetVersion version_;
  uint16_t slot_count_;
};

}  // namespace tabfix::jet
