/*
 * Finds table definitions in the file, joins their bytes across pages and turns them into checked
 * TableDefinitions. ReadTableDefinition first takes the strict path: bytes up to the stated
 * length, decoded by the head's counts, with nothing left over and no column number repeated. If
 * that fails, it collects the whole page chain again regardless of the length and has the
 * definition rebuilt from it. Either result then goes through the same mending steps. CollectChain
 * serves both paths and differs only in how many bytes it is asked for.
 */
#include "dbengine/tabledef/tdef_reader.h"

#include <algorithm>
#include <set>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/tabledef/tdef_decode.h"
#include "dbengine/tabledef/tdef_rebuild.h"

namespace tabfix::jet {
namespace {

std::string Where(uint32_t tdef_page) { return "Tabellendefinition auf Seite " + std::to_string(tdef_page); }

bool IsTdefPage(const Page& page) {
  return page.type() == PageType::kTableDefinition && page.view().U8(1) == 0x01;
}

Result<Page> ReadFirstPage(PageSource& pages, uint32_t tdef_page) {
  Result<Page> first = pages.Read(tdef_page);
  if (!first) return first.error();
  if (!IsTdefPage(*first)) return Corrupt(Where(tdef_page) + ": die Seite ist keine Tabellendefinition.");
  return first;
}

// Appends the definition bytes of `first` and its continuations until
// `wanted` bytes are there. The error says why the chain ended before.
Status CollectChain(PageSource& pages, const Page& first, uint64_t wanted, std::vector<uint8_t>& bytes) {
  namespace P = tdef_page_layout;
  // The first page counts as visited from the start, so a chain that leads back to it is caught as
  // well as a loop among the later pages.
  std::set<uint32_t> visited{first.number()};
  Page page = first;
  size_t from = 0;
  while (true) {
    std::span<const uint8_t> part = page.view().bytes().subspan(from);
    // No more is taken than is still missing, so the size can only meet `wanted`, not pass it. For
    // 5000 bytes on 4096-byte pages the first page gives 4096 and the second 904. When the chain
    // breaks off, what was gathered so far stays in `bytes`.
    bytes.insert(bytes.end(), part.begin(), part.begin() + std::min<uint64_t>(part.size(), wanted - bytes.size()));
    if (bytes.size() == wanted) return Status();
    uint32_t next = page.view().U32(P::kNextPage);
    if (next == 0) return Corrupt("die Definition endet vor ihrer angegebenen Länge.");
    if (!visited.insert(next).second) return Corrupt("die Fortsetzungsseiten bilden eine Schleife.");
    Result<Page> following = pages.Read(next);
    if (!following) return following.error();
    if (!IsTdefPage(*following))
      return Corrupt("die Fortsetzungsseite " + std::to_string(next) + " ist keine Tabellendefinition.");
    page = *following;
    from = P::kHeaderSize;
  }
}

// ColumnByNumber returns the first match, so with a repeated number the later column could not be
// reached and index keys would be ambiguous.
Status CheckColumns(const TableDefinition& table) {
  std::set<uint16_t> numbers;
  for (const Column& column : table.columns)
    if (!numbers.insert(column.number).second)
      return Corrupt("die Spaltennummer " + std::to_string(column.number) + " kommt mehrfach vor.");
  return Status();
}

// `reached` names the last complete part, so the message speaks of the one after it. The default
// also covers a list that has its terminator but stops short of the end of the bytes.
std::string Shortfall(DecodedPart reached) {
  switch (reached) {
    case DecodedPart::kNone: return "der Kopf ist unvollständig.";
    case DecodedPart::kHead: return "die Spalteneinträge oder ihre Namen passen nicht zur Länge.";
    case DecodedPart::kColumns: return "die Indexeinträge ragen über das Ende.";
    case DecodedPart::kRealIndexes: return "die logischen Indexeinträge ragen über das Ende.";
    default: return "die Liste der Memo-Seitenverzeichnisse endet nicht mit dem Ende der Definition.";
  }
}

Result<TableDefinition> ReadAsStored(PageSource& pages, uint32_t tdef_page, JetVersion version, const TextEncoding& text) {
  Result<std::vector<uint8_t>> bytes = ReadDefinitionBytes(pages, tdef_page);
  if (!bytes) return bytes.error();
  return DecodeTableDefinition(*bytes, tdef_page, version, text);
}

}  // namespace

// Returns null when no column has the number. The pointer goes into `columns` and is valid only as
// long as that vector is not changed.
const Column* TableDefinition::ColumnByNumber(uint16_t number) const {
  for (const Column& column : columns)
    if (column.number == number) return &column;
  return nullptr;
}

Result<std::vector<uint8_t>> ReadDefinitionBytes(PageSource& pages, uint32_t tdef_page) {
  namespace P = tdef_page_layout;
  Result<Page> first = ReadFirstPage(pages, tdef_page);
  if (!first) return first.error();
  // The version is not known here. Both layouts keep the length at 0x08, and the lower limit below
  // is the smaller of the two heads, Jet3's.
  uint32_t length = first->view().U32(kJet4Tdef.length);
  // This is what a chain using each page of the file once could hold: the first page counts in
  // full, the others without their header. With 10 pages of 4096 bytes and an 8-byte header that
  // is 10 * 4088 + 8 = 40888. The 64-bit factor keeps the product from wrapping.
  uint64_t most = uint64_t{pages.PageCount()} * (pages.PageSize() - P::kHeaderSize) + P::kHeaderSize;
  if (length < kJet3Tdef.variable_part || length > most)
    return Corrupt(Where(tdef_page) + ": ungültige Länge " + std::to_string(length) + ".");
  std::vector<uint8_t> bytes;  // grows with the pages actually read, not the stated length
  if (Status chain = CollectChain(pages, *first, length, bytes); !chain) return Corrupt(Where(tdef_page) + ": " + chain.error().text);
  return bytes;
}

std::vector<uint32_t> FirstDefinitionPages(PageSource& pages) {
  std::vector<uint32_t> definitions;
  std::set<uint32_t> continuations;
  for (uint32_t number = 1; number < pages.PageCount(); ++number) {
    Result<Page> page = pages.Read(number);
    // A page that cannot be read is passed over, so one bad page does not hide the other
    // definitions.
    if (!page || page->type() != PageType::kTableDefinition) continue;
    definitions.push_back(number);
    continuations.insert(page->view().U32(tdef_page_layout::kNextPage));
  }
  // Removed only after the full pass, because a continuation may have a lower number than the page
  // that points to it. The 0 that ends a chain is in the set too, but matches nothing, as the scan
  // starts at page 1.
  std::erase_if(definitions, [&](uint32_t page) { return continuations.contains(page); });
  return definitions;
}

Result<std::vector<uint8_t>> ReadDefinitionChain(PageSource& pages, uint32_t tdef_page) {
  Result<Page> first = ReadFirstPage(pages, tdef_page);
  if (!first) return first.error();
  // No chain reaches the size asked for below, so CollectChain always ends with an error here.
  // That error only marks where the chain stops and is dropped; the bytes up to there are the
  // result.
  std::vector<uint8_t> bytes;
  (void)CollectChain(pages, *first, UINT64_MAX, bytes);
  return bytes;
}

Result<TableDefinition> DecodeTableDefinition(std::span<const uint8_t> bytes, uint32_t tdef_page,
                                              JetVersion version, const TextEncoding& text) {
  DecodedDefinition decoded = DecodeParts(bytes, tdef_page, version, text, StoredCounts(bytes, version));
  // Reaching the terminator is not enough: counts that are too small might meet one early, and
  // only an end that matches the byte count rules that out.
  if (decoded.reached != DecodedPart::kTerminator || decoded.end != bytes.size())
    return Corrupt(Where(tdef_page) + ": " + Shortfall(decoded.reached));
  if (Status columns = CheckColumns(decoded.table); !columns) return Corrupt(Where(tdef_page) + ": " + columns.error().text);
  return std::move(decoded.table);
}

Result<TableDefinition> ReadTableDefinition(PageSource& pages, uint32_t tdef_page, JetVersion version,
                                            const TextEncoding& text) {
  Result<TableDefinition> table = ReadAsStored(pages, tdef_page, version, text);
  if (!table) {
    // The bytes are collected anew because the stated length, which cut them on the first attempt,
    // may itself be what is wrong.
    Result<std::vector<uint8_t>> chain = ReadDefinitionChain(pages, tdef_page);
    if (!chain) return chain.error();
    std::optional<TableDefinition> rebuilt = RebuildTableDefinition(*chain, tdef_page, version, text);
    // The first error is reported, since it says what is wrong with the definition as stored.
    if (!rebuilt) return table.error();
    table = std::move(*rebuilt);
  }
  // These steps also run on a definition that decoded cleanly, because decoding checks where its
  // parts lie but not these values.
  MendHead(*table);
  DropSenselessIndexes(*table);
  DropImplausibleMaps(pages, *table);
  return table;
}

}  // namespace tabfix::jet
