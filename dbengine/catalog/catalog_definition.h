// The definition of the catalog MSysObjects (catalog.h), read from page 2.
// Jet gives every catalog the same 17 columns:
//
//   #   name          type      fixed offset / variable slot
//   0   Id            Long      0
//   1   ParentId      Long      4
//   2   Name          Text 255  slot 0
//   3   Type          Integer   8
//   4   DateCreate    Date      10
//   5   DateUpdate    Date      18
//   6   Owner         Binary    slot 1
//   7   Flags         Long      26
//   8   Database      Memo      slot 2
//   9   Connect       Memo      slot 3
//   10  ForeignName   Text 255  slot 4
//   11  RmtInfoShort  Binary    slot 5
//   12  RmtInfoLong   OLE       slot 6
//   13  Lv            OLE       slot 7
//   14  LvProp        OLE       slot 8
//   15  LvModule      OLE       slot 9
//   16  LvExtra       OLE       slot 10
//
// When page 2 cannot be read, or what it reads lacks one of the columns the
// caller reads the catalog by (or has it with another type), this layout
// stands in; it names no page maps, so the catalog's rows are found by the
// owner field of their pages.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "dbengine/pages/database_file.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

struct CatalogDefinition {
  TableDefinition table;
  std::optional<Error> damage;  // why the known layout stands in
};

// The layout above, in the file's format, its text sorted by the file's sort order.
TableDefinition KnownCatalogLayout(const DatabaseHeader& header);

CatalogDefinition ReadCatalogDefinition(DatabaseFile& file, std::span<const std::string_view> needed);

}  // namespace tabfix::jet
