// Rows that were moved to another page when they grew, on copies of a real
// file: every live row comes back exactly once, through its pointer while
// that is sound, and where its body lies when the pointer was lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/memory_pages.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using testing::MemoryPages;

constexpr uint32_t kFragen = 46;  // Fragen of adressen_german_wwrk.mdb: 42 rows, 9 of them moved

struct ScannedRow {
  RowPointer head;
  RowPointer body;
  std::vector<Value> values;
};

struct Scan {
  std::map<int32_t, ScannedRow> rows;  // by ID
  int twice = 0;                       // rows whose ID came back before
  int damaged = 0;                     // entries that failed: pages, rows or values
};

class MovedRows : public ::testing::Test {
 protected:
  MovedRows()
      : pages_(MemoryPages::FromFile(testing::CorpusFile("jet4/adressen_german_wwrk.mdb"), 4096)),
        table_(ReadTableDefinition(pages_, kFragen, JetVersion::kJet4, text_).ValueOrThrow()),
        intact_(Read()) {}

  Scan Read() {
    size_t id = 0;
    while (table_.columns[id].name != "ID") ++id;
    PageInventory inventory(pages_);
    RowScanner scanner(pages_, table_, FindTablePages(pages_, table_, inventory));
    Scan out;
    while (scanner.Next()) {
      if (!scanner.row()) {
        ++out.damaged;
        continue;
      }
      auto decoded = DecodeRow(scanner.row()->bytes, table_, text_, pages_);
      ScannedRow row{scanner.location(), scanner.row()->body, {}};
      for (size_t k = 0; decoded && k < decoded->size() && (*decoded)[k]; ++k) row.values.push_back(*(*decoded)[k]);
      if (row.values.size() != table_.columns.size()) {
        ++out.damaged;
        continue;
      }
      if (!out.rows.emplace(row.values[id].As<int32_t>(), row).second) ++out.twice;
    }
    return out;
  }

  bool Moved(const ScannedRow& row) const { return row.head != row.body; }

  // The page holding the most heads of moved rows, and the first such head.
  RowPointer MovedHead() const {
    std::map<uint32_t, int> heads;
    for (const auto& [id, row] : intact_.rows)
      if (Moved(row)) ++heads[row.head.page];
    uint32_t page = heads.begin()->first;
    for (auto [number, count] : heads)
      if (count > heads[page]) page = number;
    RowPointer first{page, 255};
    for (const auto& [id, row] : intact_.rows)
      if (Moved(row) && row.head.page == page) first.slot = std::min(first.slot, row.head.slot);
    return first;
  }

  // The body of a moved row other than the one of `head`, or a row read in
  // place on another page.
  RowPointer OtherRow(RowPointer head, bool moved) const {
    for (const auto& [id, row] : intact_.rows)
      if (Moved(row) == moved && row.head != head && row.body.page != head.page) return row.body;
    ADD_FAILURE() << "no such row";
    return head;
  }

  void PutPointer(RowPointer head, RowPointer target) {
    size_t slot_word = data_page_layout::FirstSlotOffset(JetVersion::kJet4) + 2 * size_t{head.slot};
    size_t start = pages_.Get16(head.page, slot_word) & data_page_layout::kOffsetMask;
    pages_.Put32(head.page, start, target.page << 8 | target.slot);
  }

  // The scan returns every row of the intact file except the lost ones,
  // each once and with its values.
  void ExpectAllBut(const std::function<bool(const ScannedRow&)>& lost) {
    Scan damaged = Read();
    std::vector<int32_t> expected;
    std::vector<int32_t> returned;
    for (const auto& [id, row] : intact_.rows)
      if (!lost(row)) expected.push_back(id);
    for (const auto& [id, row] : damaged.rows) {
      returned.push_back(id);
      EXPECT_TRUE(intact_.rows.contains(id) && row.values == intact_.rows.at(id).values) << "ID " << id;
    }
    EXPECT_EQ(returned, expected);
    EXPECT_EQ(damaged.twice, 0);
    EXPECT_GT(damaged.damaged, 0);
  }

  TextEncoding text_ = TextEncoding::Jet4();
  MemoryPages pages_;
  TableDefinition table_;
  Scan intact_;
};

TEST_F(MovedRows, TheIntactTableReadsEachMovedRowOnceThroughItsPointer) {
  EXPECT_EQ(intact_.rows.size(), 42u);
  EXPECT_EQ(intact_.twice, 0);
  EXPECT_EQ(intact_.damaged, 0);
  int moved = 0;
  for (const auto& [id, row] : intact_.rows) moved += Moved(row) ? 1 : 0;
  EXPECT_EQ(moved, 9);
}

// A zeroed page costs the rows whose bodies lay on it; the moved rows whose
// pointers it held come back from their own pages, the bodies that other
// pages point at come back once.
TEST_F(MovedRows, AZeroedPageCostsOnlyTheBodiesOnIt) {
  std::vector<uint32_t> table_pages;
  for (const auto& [id, row] : intact_.rows) table_pages.push_back(row.body.page);
  std::sort(table_pages.begin(), table_pages.end());
  table_pages.erase(std::unique(table_pages.begin(), table_pages.end()), table_pages.end());
  const MemoryPages intact = pages_;
  for (uint32_t page : table_pages) {
    SCOPED_TRACE("page " + std::to_string(page));
    pages_ = intact;
    std::fill(pages_.page(page), pages_.page(page) + 4096, uint8_t{0});
    ExpectAllBut([&](const ScannedRow& row) { return row.body.page == page; });
  }
}

TEST_F(MovedRows, APointerLostWithItsPageOrSlotLeavesItsBodyWhereItLies) {
  const RowPointer head = MovedHead();
  const MemoryPages intact = pages_;
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::function<bool(const ScannedRow&)> lost;
  };
  const Case cases[] = {
      {"the page names another table as its owner",
       [&] { pages_.Put32(head.page, data_page_layout::kOwner, kFragen + 1); },
       [&](const ScannedRow& row) { return row.body.page == head.page; }},
      {"the slot's offsets leave the page, and so the next slot's end",
       [&] {
         pages_.Put16(head.page, data_page_layout::FirstSlotOffset(JetVersion::kJet4) + 2 * size_t{head.slot},
                      data_page_layout::kPointsElsewhere | data_page_layout::kOffsetMask);
       },
       [&](const ScannedRow& row) {
         return row.body.page == head.page && (row.body.slot == head.slot || row.body.slot == head.slot + 1);
       }},
      {"the pointer leads to a row read in place", [&] { PutPointer(head, OtherRow(head, false)); },
       [](const ScannedRow&) { return false; }},
      {"the pointer leads to another moved row's body", [&] { PutPointer(head, OtherRow(head, true)); },
       [](const ScannedRow&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pages_ = intact;
    c.damage();
    ExpectAllBut(c.lost);
  }
}

}  // namespace
}  // namespace tabfix::jet
