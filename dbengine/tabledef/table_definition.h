// A table definition as decoded from its TDEF pages (layout: tdef_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/pages/format.h"
#include "dbengine/pages/row_pointer.h"
#include "dbengine/tabledef/tdef_layout.h"

namespace tabfix::jet {

// Jet's stored column type codes.
enum JetType : uint8_t {
  kJetBoolean = 0x01,
  kJetByte = 0x02,
  kJetInteger = 0x03,
  kJetLong = 0x04,
  kJetCurrency = 0x05,
  kJetSingle = 0x06,
  kJetDouble = 0x07,
  kJetDateTime = 0x08,
  kJetBinary = 0x09,
  kJetText = 0x0A,
  kJetOle = 0x0B,
  kJetMemo = 0x0C,
  kJetGuid = 0x0F,
  kJetDecimal = 0x10,
  // ACE only
  kJetComplex = 0x12,  // attachment, multi-value, version history: the complex value id
  kJetBigInt = 0x13,
  kJetDateTimeExtended = 0x14,
};

struct Column {
  std::string name;
  uint8_t type = 0;
  uint16_t number = 0;        // permanent column number: null mask bit
  uint16_t var_index = 0;     // slot in the row's variable offset table
  uint16_t fixed_offset = 0;  // position in the row's fixed area
  uint16_t length = 0;        // bytes (Jet4 text: 2 per character)
  uint8_t flags = 0;
  uint8_t extra_flags = 0;    // Jet4 only
  uint16_t collation = 0;     // sort order of text/memo
  uint8_t collation_version = 0;
  uint16_t code_page = 0;     // Jet3 only
  uint8_t precision = 0;      // Decimal only
  uint8_t scale = 0;
  uint32_t complex_id = 0;    // ACE complex column only: MSysComplexColumns.ComplexID
  // A calculated column's stored value has the type of its ResultType
  // property, which may differ from `type`; 0 when unknown or not calculated.
  uint8_t result_type = 0;

  bool IsFixedLength() const { return (flags & column_flags::kFixedLength) != 0; }
  bool IsAutoNumber() const { return (flags & column_flags::kAutoNumber) != 0; }
  // Access sets 0x40 on text columns too; it means a GUID counter only on a GUID.
  bool IsReplicationAutoNumber() const {
    return type == kJetGuid && (flags & column_flags::kReplicationAutoNumber) != 0;
  }
  bool IsHyperlink() const { return (flags & column_flags::kHyperlink) != 0; }
  bool MayCompressUnicode() const { return (extra_flags & column_flags::kCompressedUnicode) != 0; }
  bool IsCalculated() const { return (extra_flags & column_flags::kCalculated) != 0; }
  // The type of the values read from the column.
  uint8_t ValueType() const { return result_type != 0 ? result_type : type; }
};

struct IndexColumn {
  uint16_t column_number = 0;
  bool ascending = true;
};

// An index as stored: the entries on index pages.
struct RealIndex {
  std::vector<IndexColumn> columns;
  RowPointer usage_map;
  uint32_t first_page = 0;
  uint8_t flags = 0;
  uint32_t distinct_keys = 0;  // not kept exact by Access

  bool IsUnique() const { return (flags & index_flags::kUnique) != 0; }
  bool IgnoresNulls() const { return (flags & index_flags::kIgnoreNulls) != 0; }
  bool IsRequired() const { return (flags & index_flags::kRequired) != 0; }
};

// An index as the user sees it; several may share one real index.
struct LogicalIndex {
  enum Kind : uint8_t { kOther = 0, kPrimaryKey = 1, kForeignKey = 2 };
  std::string name;
  uint32_t number = 0;
  uint32_t real_index = 0;  // position in TableDefinition::real_indexes
  uint8_t kind = kOther;
  uint8_t foreign_key_side = 0;  // 1 referenced (primary) side, 2 referencing side
  int32_t foreign_index = -1;    // logical index number in the other table
  uint32_t foreign_table = 0;    // TDEF page of the other table
  uint8_t cascade_update = 0;
  uint8_t cascade_delete = 0;

  bool IsPrimaryKey() const { return kind == kPrimaryKey; }
  bool IsForeignKey() const { return kind == kForeignKey; }
};

// The pages of one memo/OLE column.
struct LongValueMaps {
  uint16_t column_number = 0;
  RowPointer owned;
  RowPointer free;
};

struct TableDefinition {
  uint32_t tdef_page = 0;
  JetVersion version = JetVersion::kJet4;
  uint32_t stored_row_count = 0;  // often stale: never trusted
  uint32_t last_autonumber = 0;
  uint32_t last_complex_value_id = 0;  // ACE: the id the last row got in its complex columns
  uint8_t table_type = 0;
  uint16_t max_columns = 0;       // column slots of rows written now
  uint16_t variable_columns = 0;  // variable slots of rows written now
  // By column number: the order DAO's Fields and other readers show. The
  // definition may store them in another order.
  std::vector<Column> columns;
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> logical_indexes;  // in stored order
  RowPointer owned_pages;
  RowPointer free_pages;
  std::vector<LongValueMaps> long_value_maps;

  bool HasVariableColumns() const { return variable_columns > 0; }
  // Null when no column has this number.
  const Column* ColumnByNumber(uint16_t number) const;
};

}  // namespace tabfix::jet
