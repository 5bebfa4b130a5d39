#include "dbengine/rows/table_pages.h"

#include <algorithm>

#include "dbengine/pages/data_page.h"
#include "dbengine/rows/usage_map.h"

namespace tabfix::jet {
namespace {

// A page that is intact and belongs to someone else: proof that the map
// naming it is wrong, where a garbled page is only damage of its own.
bool BelongsElsewhere(PageSource& pages, uint32_t number, uint32_t tdef_page) {
  Result<Page> page = pages.Read(number);
  // An unreadable page, or one whose second byte is not 1, proves nothing about the map, so it
  // stays listed.
  if (!page || page->view().U8(1) != 0x01) return false;
  switch (page->type()) {
    case PageType::kData: return page->view().U32(data_page_layout::kOwner) != tdef_page;
    case PageType::kTableDefinition:
    case PageType::kIndexNode:
    case PageType::kIndexLeaf:
    case PageType::kUsageBitmap: return true;
    default: return false;
  }
}

// Both lists must be ascending, as set_union requires; a page in both appears once: {5, 9} and {9,
// 12} give {5, 9, 12}.
std::vector<uint32_t> Union(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

}  // namespace

TablePages FindTablePages(PageSource& pages, const TableDefinition& table, PageInventory& inventory) {
  std::vector<uint32_t> past_end;
  Result<std::vector<uint32_t>> mapped = ReadUsageMap(pages, table.version, table.owned_pages, &past_end);
  if (!mapped) return TablePages{inventory.DataPagesOwnedBy(table.tdef_page), mapped.error()};
  std::vector<uint32_t> kept;
  std::optional<uint32_t> stranger;
  for (uint32_t page : *mapped) {
    if (BelongsElsewhere(pages, page, table.tdef_page))
      stranger = stranger.value_or(page);
    else
      kept.push_back(page);
  }
  if (!past_end.empty()) {
    // The file was cut short, or the map is garbled: the pages past the end
    // stay listed, so that the scan reports them lost, unless there are more
    // of them than the file has pages (plainly noise); the owner scan finds
    // the rest either way.
    if (past_end.size() > pages.PageCount()) past_end.clear();
    return TablePages{Union(Union(kept, past_end), inventory.DataPagesOwnedBy(table.tdef_page)),
                      Corrupt("Seitenverzeichnis nennt Seiten hinter dem Ende der Datei, ab Seite " +
                              std::to_string(pages.PageCount()) + "; die Datei ist wohl abgeschnitten.")};
  }
  if (!stranger) return TablePages{std::move(kept), std::nullopt};
  return TablePages{Union(kept, inventory.DataPagesOwnedBy(table.tdef_page)), Corrupt("Seitenverzeichnis beschädigt: es nennt Seite " +
                                                std::to_string(*stranger) + ", die nicht zur Tabelle gehört.")};
}

}  // namespace tabfix::jet
