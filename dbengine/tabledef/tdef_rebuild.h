// Making a damaged table definition consistent again from what is left of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dbengine/pages/page_source.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

// A definition whose head disagrees with the entries behind it, rebuilt from
// them; `chain` holds the bytes of its pages as far as their chain is sound.
// Sought are the counts of columns, real and logical indexes at which the
// column entries and their names, the index entries and their names and the
// long-value list all make sense and the list ends with its terminator; the
// length is where it ends. Of several such counts, those agreeing most with
// the head's count and length fields win, and of those the one ending last. When no counts get that far, the
// head's own counts serve if their column entries and names make sense: the
// table keeps its columns and those of its index parts that make sense and
// lie complete. Nothing when no column layout makes sense.
std::optional<TableDefinition> RebuildTableDefinition(std::span<const uint8_t> chain, uint32_t tdef_page,
                                                      JetVersion version, const TextEncoding& text);

// Where the head states fewer column or variable slots than the columns use,
// or more than Access keeps, the slots the columns use; where its table type
// is neither 'N' nor 'S', 'S' when every column carries Jet's system flag.
void MendHead(TableDefinition& table);

// Logical indexes that cannot be right are dropped: those whose real index is
// not there or names a column the table lacks, and those whose name is not 1
// to 64 characters without control characters. Rows do not depend on them.
void DropSenselessIndexes(TableDefinition& table);

// The page-map pointers have to name two live rows that begin like usage
// maps, on a page that holds maps (a data page owned by no table), the
// free-space map in the slot after the owned map's, as Jet and this engine's
// writer place them. Otherwise both are dropped (made null), so that the
// table's rows are found by the owner field of their pages.
void DropImplausibleMaps(PageSource& pages, TableDefinition& table);

}  // namespace tabfix::jet
