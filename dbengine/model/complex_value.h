// The values of an ACE complex column (attachments, multi-value fields,
// version histories): its hidden flat table, found through
// MSysComplexColumns, and which rows of it each complex value id links to.
// A flat table's columns are the template's value columns and two Longs,
// told apart by their extra flags: the link to the parent row's complex
// value id and each value's own id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/catalog/complex_columns.h"
#include "dbengine/model/database_state.h"
#include "dbengine/model/field.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/pages/row_pointer.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::dao {

struct ComplexValues {
  jet::ComplexKind kind = jet::ComplexKind::kMultiValue;
  TableDef flat;
  std::vector<Field> fields;        // the flat table's fields but the two Longs
  std::optional<size_t> file_data;  // attachments: FileData's position in `fields`
  // The flat table's rows by the complex value id they link to, in page
  // order. A row whose link cannot be read belongs to no value.
  std::map<int32_t, std::vector<jet::RowPointer>> rows;
  size_t unlinked = 0;  // such rows, and rows that cannot be read at all
};

// Those of `column` of `table`, read on first need and kept in `state`.
// Throws Failure 3049 with the reason when the column cannot be followed to
// its flat table: no row in MSysComplexColumns, no template or flat table in
// the catalog, a flat table without its link or whose definition cannot be
// read; and the catalog's failure when MSysComplexColumns cannot be read.
std::shared_ptr<const ComplexValues> ComplexValuesOf(DatabaseState& state, const std::string& table_name,
                                                     const jet::TableDefinition& table, const jet::Column& column);

}  // namespace tabfix::dao
