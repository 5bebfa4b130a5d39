// Reading a table definition: collecting its bytes across TDEF pages, and
// decoding them. A definition whose head disagrees with the rest is rebuilt
// from the rest (tdef_rebuild.h); one that stays inconsistent fails that
// table only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/pages/page_source.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet {

// The concatenated definition bytes starting at `tdef_page`, cut to the
// length the definition states. Fails when a page is not a TDEF page, the
// chain loops or leaves the file, or it ends before the stated length.
Result<std::vector<uint8_t>> ReadDefinitionBytes(PageSource& pages, uint32_t tdef_page);

// The bytes of every page of the chain as far as it is sound, whatever the
// stated length. Fails only when `tdef_page` cannot be read or is no TDEF
// page.
Result<std::vector<uint8_t>> ReadDefinitionChain(PageSource& pages, uint32_t tdef_page);

// First pages of table definitions: TDEF pages that no other TDEF page
// continues into.
std::vector<uint32_t> FirstDefinitionPages(PageSource& pages);

// Decodes definition bytes by the counts of their head. Fails when a count or
// entry runs past the bytes, the long-value list does not end with its
// terminator at the end of the bytes, or a column number repeats. Index
// column numbers and real-index numbers are kept as stored: a bad one costs
// that index, not the table's rows.
Result<TableDefinition> DecodeTableDefinition(std::span<const uint8_t> bytes, uint32_t tdef_page,
                                              JetVersion version, const TextEncoding& text);

// The definition as stored, else rebuilt; its head's column slots and table
// type mended, logical indexes that cannot be right and page-map pointers
// that name no map row dropped.
Result<TableDefinition> ReadTableDefinition(PageSource& pages, uint32_t tdef_page, JetVersion version,
                                            const TextEncoding& text);

}  // namespace tabfix::jet
