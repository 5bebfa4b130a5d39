// The rows that hold usage maps: 69-byte inline rows on data pages owned by
// page 0 ("map holders"), as Jet writes them for a new table. A table's map
// rows share holder pages; a new holder page is started when one is full.
#pragma once

#include <cstdint>

#include "dbengine/pages/row_pointer.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"

namespace tabfix::jet {

class MapRows {
 public:
  // New rows go onto `holder` while it has room (0: start a new holder page).
  MapRows(WritablePageFile& file, PageAllocator& allocator, uint32_t holder = 0)
      : file_(file), allocator_(allocator), holder_(holder) {}

  // An empty inline map row.
  RowPointer Add();
  // Removes the map row; frees its holder page once no map is left on it.
  void Remove(RowPointer row);

 private:
  WritablePageFile& file_;
  PageAllocator& allocator_;
  uint32_t holder_;
};

}  // namespace tabfix::jet
