// The key of an index entry: for each index column a flag byte (value present or
// null, ascending or descending) and the value's bytes, transformed so that an
// unsigned byte-wise comparison of two keys orders them as Jet orders the rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dbengine/pages/format.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

// What the encoder needs to know of one index column.
struct KeyColumn {
  uint8_t type = 0;  // column type code of the table definition
  bool ascending = true;
  uint16_t collation = 1033;      // text and memo: sort order of the column
  uint8_t collation_version = 0;  // Jet 4 text and memo
  uint16_t code_page = 1252;      // Jet 3 text and memo: code page of the database
};

// A column value as the encoder takes it; which alternative goes with which type:
//   monostate                 null (any type but Yes/No)
//   bool                      Yes/No
//   int64_t                   Byte, Integer, Long; Currency as stored (amount x 10000);
//                             ACE Large Number and complex value ids
//   double                    Single, Double, Date/Time (days since 1899-12-30)
//   vector<uint8_t>           GUID, Decimal and ACE Date/Time Extended as stored in
//                             the row; Binary; Jet 3 Text and Memo as stored
//                             (code-page bytes)
//   u16string                 Jet 4 Text and Memo
using KeyValue = std::variant<std::monostate, bool, int64_t, double, std::vector<uint8_t>, std::u16string>;

// Whether keys of every value of the column can be built: not for a type
// that cannot be indexed, nor for text in a sort order whose code table we do
// not have, or have for some characters only (3251).
Status CheckKeyColumn(JetVersion version, const KeyColumn& column);

// Errors: those of CheckKeyColumn, but text in a sort order known for some
// characters is keyed when each of its characters is known (3251 naming the
// first that is not); a value that does not fit its column type.
Status AppendColumnKey(JetVersion version, const KeyColumn& column, const KeyValue& value,
                       std::vector<uint8_t>& out, std::vector<char16_t>* ignored = nullptr);

Result<std::vector<uint8_t>> EncodeKey(JetVersion version, std::span<const KeyColumn> columns,
                                       std::span<const KeyValue> values,
                                       std::vector<char16_t>* ignored = nullptr);

}  // namespace tabfix::jet
