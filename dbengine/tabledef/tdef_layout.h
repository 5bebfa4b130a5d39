// The table definition (TDEF), as offsets into the definition bytes (the
// first page from offset 0, continuations from offset 8, concatenated).
//
// Fixed header:
//  Jet3   Jet4   size  field
//  0x08   0x08   4     total length of the definition
//  0x0C   0x10   4     row count as stored (often stale: never trusted)
//  0x10   0x14   4     last auto-number issued
//  -      0x1C   4     ACE: last complex value id issued (complex columns)
//  0x14   0x28   1     table type: 'S' system, 'N' user
//  0x15   0x29   2     highest column count ever = column slots of new rows
//  0x17   0x2B   2     variable-length column slots (deleted ones included)
//  0x19   0x2D   2     column entries that follow
//  0x1B   0x2F   4     logical indexes
//  0x1F   0x33   4     real indexes
//  0x23   0x37   4     row pointer: usage map of the owned data pages
//  0x27   0x3B   4     row pointer: free-space usage map
//  0x2B   0x3F         variable part, in this order:
//
//  real-index counts  8 / 12 bytes each: +4 distinct key count
//  column entries     18 / 25 bytes each (below)
//  column names       Jet3 1-byte length + code page bytes;
//                     Jet4 2-byte length + UTF-16LE
//  real indexes       39 / 52 bytes each (below)
//  logical indexes    20 / 28 bytes each (below), then their names
//  long-value maps    10 bytes each: column number, owned map, free map;
//                     ended by column number 0xFFFF
//
// Column entry:
//  Jet3  Jet4  size  field
//  0     0     1     type code
//  1     5     2     column number (permanent; gaps after deletions)
//  3     7     2     variable index (variable-length columns)
//  9     11    2     text/memo: collation id
//  11    -     2     Jet3: code page
//  -     11    1     Jet4 Decimal: precision
//  -     12    1     Jet4 Decimal: scale
//  -     11    4     ACE complex column: its ComplexID in MSysComplexColumns
//  -     14    1     Jet4 text/memo: collation version
//  13    15    1     flags (column_flags below)
//  -     16    1     Jet4: 0x01 text may be stored compressed
//  14    21    2     fixed offset (fixed-length columns)
//  16    23    2     length in bytes
//
// Real index:
//  Jet3  Jet4  size  field
//  0     4     30    10 x (2-byte column number, 1-byte flags 0x01 ascending);
//                    unused: column 0xFFFF
//  30    34    4     row pointer: usage map of the index pages
//  34    38    4     first (root) page of the index
//  38    46    1     flags (index_flags below)
//
// Logical index:
//  Jet3  Jet4  size  field
//  0     4     4     logical index number
//  4     8     4     real index that holds the entries
//  8     12    1     foreign key: 1 primary side, 2 foreign side
//  9     13    4     foreign key: logical index number in the other table
//  13    17    4     foreign key: TDEF page of the other table
//  17    21    1     foreign key: 1 cascade updates
//  18    22    1     foreign key: 1 cascade deletes, 2 cascade set null
//  19    23    1     kind: 1 primary key, 2 foreign key, 0 other
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/pages/format.h"

namespace tabfix::jet {

struct TdefLayout {
  size_t length, row_count, autonumber, complex_value_id, table_type, max_columns, variable_columns, column_count,
      logical_index_count, real_index_count, owned_map, free_map, variable_part;
  size_t real_index_count_entry;
  size_t column_entry, col_type, col_number, col_var_index, col_collation, col_code_page,
      col_precision, col_scale, col_complex_id, col_collation_version, col_flags, col_extra_flags,
      col_fixed_offset, col_length;
  size_t name_length_size;
  size_t real_index_entry, ri_columns, ri_usage_map, ri_first_page, ri_flags;
  size_t logical_index_entry, li_number, li_real_index, li_fk_side, li_fk_other_index,
      li_fk_other_table, li_cascade_update, li_cascade_delete, li_kind;
};

inline constexpr size_t kNoField = SIZE_MAX;
inline constexpr uint16_t kLongValueMapsEnd = 0xFFFF;
inline constexpr size_t kLongValueMapEntry = 10;
inline constexpr size_t kIndexColumnSlots = 10;
// Jet4: the constant before the head's counts and in every column and
// logical-index entry, and the one that opens every real-index entry.
inline constexpr uint32_t kJet4EntryMark = 0x0659;
inline constexpr uint32_t kJet4RealIndexMark = 0x0783;
inline constexpr uint8_t kUserTableType = 0x4E;    // 'N'
inline constexpr uint8_t kSystemTableType = 0x53;  // 'S'
// Access keeps at most 255 column slots, deleted columns' included.
inline constexpr uint16_t kMostColumnSlots = 255;

inline constexpr TdefLayout kJet3Tdef = {
    .length = 0x08, .row_count = 0x0C, .autonumber = 0x10, .complex_value_id = kNoField, .table_type = 0x14,
    .max_columns = 0x15, .variable_columns = 0x17, .column_count = 0x19,
    .logical_index_count = 0x1B, .real_index_count = 0x1F, .owned_map = 0x23, .free_map = 0x27,
    .variable_part = 0x2B,
    .real_index_count_entry = 8,
    .column_entry = 18, .col_type = 0, .col_number = 1, .col_var_index = 3, .col_collation = 9,
    .col_code_page = 11, .col_precision = kNoField, .col_scale = kNoField, .col_complex_id = kNoField,
    .col_collation_version = kNoField, .col_flags = 13, .col_extra_flags = kNoField,
    .col_fixed_offset = 14, .col_length = 16,
    .name_length_size = 1,
    .real_index_entry = 39, .ri_columns = 0, .ri_usage_map = 30, .ri_first_page = 34, .ri_flags = 38,
    .logical_index_entry = 20, .li_number = 0, .li_real_index = 4, .li_fk_side = 8,
    .li_fk_other_index = 9, .li_fk_other_table = 13, .li_cascade_update = 17,
    .li_cascade_delete = 18, .li_kind = 19};

inline constexpr TdefLayout kJet4Tdef = {
    .length = 0x08, .row_count = 0x10, .autonumber = 0x14, .complex_value_id = 0x1C, .table_type = 0x28,
    .max_columns = 0x29, .variable_columns = 0x2B, .column_count = 0x2D,
    .logical_index_count = 0x2F, .real_index_count = 0x33, .owned_map = 0x37, .free_map = 0x3B,
    .variable_part = 0x3F,
    .real_index_count_entry = 12,
    .column_entry = 25, .col_type = 0, .col_number = 5, .col_var_index = 7, .col_collation = 11,
    .col_code_page = kNoField, .col_precision = 11, .col_scale = 12, .col_complex_id = 11,
    .col_collation_version = 14, .col_flags = 15, .col_extra_flags = 16,
    .col_fixed_offset = 21, .col_length = 23,
    .name_length_size = 2,
    .real_index_entry = 52, .ri_columns = 4, .ri_usage_map = 34, .ri_first_page = 38, .ri_flags = 46,
    .logical_index_entry = 28, .li_number = 4, .li_real_index = 8, .li_fk_side = 12,
    .li_fk_other_index = 13, .li_fk_other_table = 17, .li_cascade_update = 21,
    .li_cascade_delete = 22, .li_kind = 23};

constexpr const TdefLayout& TdefLayoutOf(JetVersion version) {
  return version == JetVersion::kJet3 ? kJet3Tdef : kJet4Tdef;
}

namespace column_flags {
inline constexpr uint8_t kFixedLength = 0x01;
inline constexpr uint8_t kUpdatable = 0x02;
inline constexpr uint8_t kAutoNumber = 0x04;
inline constexpr uint8_t kJetSystemColumn = 0x10;  // every column of the system tables Jet creates
inline constexpr uint8_t kReplicationAutoNumber = 0x40;
inline constexpr uint8_t kHyperlink = 0x80;
inline constexpr uint8_t kCompressedUnicode = 0x01;  // in the Jet4 extra flags
inline constexpr uint8_t kCalculated = 0xC0;         // in the extra flags: ACE calculated column
// In the extra flags of an ACE flat table (complex values): the link to the
// parent row's complex value id, and each value's own id.
inline constexpr uint8_t kFlatTableLink = 0x08;
inline constexpr uint8_t kFlatTableValueId = 0x04;
}  // namespace column_flags

namespace index_flags {
inline constexpr uint8_t kUnique = 0x01;
inline constexpr uint8_t kIgnoreNulls = 0x02;
inline constexpr uint8_t kRequired = 0x08;
}  // namespace index_flags

}  // namespace tabfix::jet
