// Building an index's whole B-tree from its entries in order: leaves packed as
// full as the entry area allows and chained by prev/next, node levels above
// them, and the root on the page the table definition names.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/index/flat_entries.h"
#include "dbengine/index/index_editor.h"

namespace tabfix::jet {

// `entries` sorted ascending and without duplicates. Pages other than the
// root come from the sink; no entries give an empty leaf as the root.
Status BuildIndexTree(IndexPageSink& sink, JetVersion version, uint32_t table_page, uint32_t root,
                      const FlatEntries& entries);

}  // namespace tabfix::jet
