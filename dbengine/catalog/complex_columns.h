// The complex columns of an ACE database (attachments, multi-value fields,
// version histories) as MSysComplexColumns lists them, one row per column:
//
//   ColumnName           Text  the column's current name
//   ComplexTypeObjectID  Long  MSysObjects.Id of its template table
//   FlatTableID          Long  MSysObjects.Id of the hidden flat table that
//                              holds its values, one row per value
//   ConceptualTableID    Long  MSysObjects.Id of the column's table
//   ComplexID            Long  the id the column's definition entry holds
//
// The template tells the kind: MSysComplexType_Attachment attachments,
// MSysComplexTypeVH_<GUID> the version history of an append-only memo, any
// other MSysComplexType_<type> a multi-value field of that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/catalog/catalog.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

enum class ComplexKind : uint8_t { kAttachment, kMultiValue, kVersionHistory };

struct ComplexColumn {
  std::string column_name;
  int32_t template_id = 0;
  int32_t flat_table_id = 0;
  int32_t table_id = 0;
  int32_t complex_id = 0;
};

struct ComplexColumns {
  std::vector<ComplexColumn> list;  // in the order the rows were found
  std::vector<Error> damage;        // rows and pages that could not be read

  // The row of `column` of the table whose definition is on `tdef_page`: the
  // one with the column's complex id, else (a damaged entry) the one with
  // its name. Null when neither is there.
  const ComplexColumn* Find(uint32_t tdef_page, const Column& column) const;
};

// Empty for a database without MSysComplexColumns (Jet files). Fails when
// its definition cannot be read.
Result<ComplexColumns> ReadComplexColumns(DatabaseFile& file, PageInventory& inventory, const Catalog& catalog);

// The kind of values a template table's name stands for; nothing for a
// table that is no complex template.
std::optional<ComplexKind> ComplexKindOfTemplate(std::string_view name);

}  // namespace tabfix::jet
