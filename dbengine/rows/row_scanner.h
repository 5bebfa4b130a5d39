// Walks the row slots of a table in page order. Deleted slots and overflow
// bodies (reached only through their pointer) are skipped; an overflow head
// yields the row its pointer leads to. The scan never stops early: a page
// that cannot be read or is no data page of the table yields one damaged
// entry, a slot with bad offsets a damaged row, and the next call moves on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbengine/pages/data_page.h"
#include "dbengine/pages/row_pointer.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

// The bytes of one row; they stay valid as long as this object lives.
struct RowBytes {
  Page page;           // the page the body lies on
  RowPointer body;     // where the body is (the head's location unless overflowed)
  ByteView bytes;
};

class RowScanner {
 public:
  // `pages` and `table` must outlive the scanner.
  RowScanner(PageSource& pages, const TableDefinition& table, std::vector<uint32_t> data_pages);

  // Moves to the next row; false when the table has no more.
  bool Next();
  // The slot the scan stands on (for a damaged page: slot 0 of that page).
  RowPointer location() const { return location_; }
  // The row there, or why it cannot be read.
  const Result<RowBytes>& row() const { return *row_; }

 private:
  bool LoadPage();
  Result<RowBytes> Resolve(uint16_t slot) const;
  Result<RowBytes> Follow(ByteView pointer_row, RowPointer from) const;
  Result<DataPage> TablePage(uint32_t number) const;

  PageSource& pages_;
  const TableDefinition& table_;
  std::vector<uint32_t> data_pages_;
  size_t next_page_ = 0;
  std::optional<DataPage> current_;
  uint32_t next_slot_ = 0;
  RowPointer location_;
  std::optional<Result<RowBytes>> row_;
};

}  // namespace tabfix::jet
