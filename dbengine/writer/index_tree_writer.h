// Writing one index's B-tree from all its entries in order: leaves packed
// full, chained by prev/next, then node levels up to a single root. A node
// lists one entry per child (a copy of the greatest leaf entry below it)
// except the last child of a node with two or more, which goes into the tail
// field. The root keeps its page, because the table definition names it;
// the index's other pages are reused, more allocated, spare ones freed.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/index/index_page.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {

// `entries` sorted ascending and without duplicates; `pages` is the index's
// usage map (root included), updated to the pages the tree now has.
void WriteIndexTree(WritablePageFile& file, PageAllocator& allocator, UsageMap& pages, uint32_t root,
                    uint32_t table_page, const std::vector<IndexEntry>& entries);

}  // namespace tabfix::jet
