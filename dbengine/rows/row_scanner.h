// Walks the row slots of a table in page order. Deleted slots and overflow
// bodies are skipped; an overflow head yields the body its pointer leads to.
// The scan never stops early: a page that cannot be read or is no data page
// of the table yields one damaged entry, a slot with bad offsets a damaged
// row, and the next call moves on.
//
// A body is returned once: through its pointer while that pointer is sound
// (a pointer to a row head or to a body already reached is damaged). A body
// no sound pointer reached may have lost its pointer to damage; when the
// scan met damage, or the page list itself is uncertain, such bodies are
// returned where they lie after the last page. In a table without damage
// they stay hidden, as the bodies of deleted rows must.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "dbengine/pages/data_page.h"
#include "dbengine/pages/row_pointer.h"
#include "dbengine/rows/table_pages.h"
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
  // A damaged usage map means pages may be missing from the list, and with
  // them pointers.
  RowScanner(PageSource& pages, const TableDefinition& table, TablePages found);

  // Moves to the next row; false when the table has no more.
  bool Next();
  // The slot the scan stands on (for a damaged page: slot 0 of that page;
  // for a body read where it lies: the body).
  RowPointer location() const { return location_; }
  // The row there, or why it cannot be read.
  const Result<RowBytes>& row() const { return *row_; }

 private:
  bool LoadPage();
  bool NextUnreachedBody();
  Result<RowBytes> Resolve(uint16_t slot);
  Result<RowBytes> Follow(ByteView pointer_row, RowPointer from);
  Result<DataPage> TablePage(uint32_t number) const;

  PageSource& pages_;
  const TableDefinition& table_;
  std::vector<uint32_t> data_pages_;
  size_t next_page_ = 0;
  std::optional<DataPage> current_;
  uint32_t next_slot_ = 0;
  RowPointer location_;
  std::optional<Result<RowBytes>> row_;
  bool met_damage_ = false;
  std::vector<RowPointer> bodies_;  // seen on the pages, in page order
  size_t next_body_ = 0;
  std::set<RowPointer> reached_;    // bodies reached through a sound pointer
};

// The row body at `body`, where a scan of `table` found it (RowBytes::body).
// Fails when its page is no data page of the table or the slot cannot be read.
Result<RowBytes> ReadRowBody(PageSource& pages, const TableDefinition& table, RowPointer body);

}  // namespace tabfix::jet
