// Encoding a table definition (layout: tabledef/tdef_layout.h) and writing it
// onto its TDEF pages. Entries are written in the order the definition holds
// them; TableBuilder puts columns and logical indexes in name order, as
// Access stores them.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"

namespace tabfix::jet {

namespace tdef_constants {
// The constant before the Jet 4 header's counts and every column and
// logical-index entry, and the one that opens every real-index entry.
inline constexpr uint32_t kEntryMark = 0x0659;
inline constexpr uint32_t kRealIndexMark = 0x0783;
// Jet 4 header byte 0x18: Access needs it for auto-numbering.
inline constexpr size_t kAutoNumberMark = 0x18;
inline constexpr uint8_t kUserTable = 0x4E;    // 'N'
inline constexpr uint8_t kSystemTable = 0x53;  // 'S'
// Bytes 21/22 of logical indexes that serve no foreign key, in every
// Access-written file.
inline constexpr uint8_t kNoCascade = 4;
// First dword of the count block of a real index made for a foreign key.
inline constexpr uint32_t kForeignKeyRealIndex = 4;
inline constexpr uint16_t kGeneralSortOrder = 1033;
// Bytes 11-12 of a Date/Time Extended column entry as Access writes them.
inline constexpr uint16_t kDateTimeExtendedMark = 0x0709;
// The first ACE format versions with complex columns, calculated columns,
// Large Number and Date/Time Extended.
inline constexpr uint8_t kFirstComplexVersion = 2;
inline constexpr uint8_t kFirstCalculatedVersion = 3;
inline constexpr uint8_t kFirstBigIntVersion = 5;
inline constexpr uint8_t kFirstDateTimeExtendedVersion = 6;
// Set in the flags of every Jet 4 real index.
inline constexpr uint8_t kIndexFlagsJet4 = 0x80;
// The byte after the flags of the real index of an ACE complex column.
inline constexpr uint8_t kComplexColumnIndexMark = 0x02;
}  // namespace tdef_constants

// The definition bytes (Jet 4), the 8-byte page header included.
std::vector<uint8_t> EncodeTableDefinition(const TableDefinition& table);

// Writes the definition onto `table.tdef_page` and continuation pages:
// the pages of the old chain are reused, more are allocated, spare ones freed.
void WriteTableDefinition(WritablePageFile& file, PageAllocator& allocator, const TableDefinition& table);

// Rewrites only the header counters on the first page (row count, last
// auto-number, last complex value id): the change every added or deleted row makes.
void WriteTableCounters(WritablePageFile& file, const TableDefinition& table);

}  // namespace tabfix::jet
