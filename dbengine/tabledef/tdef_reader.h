// Reading a table definition: collecting its bytes across TDEF pages, and
// decoding them. A damaged definition fails that table only.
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

// Decodes definition bytes. Fails when a count or entry runs past the bytes
// or a column number repeats. Index column numbers and real-index numbers are
// kept as stored: a bad one costs that index, not the table's rows.
Result<TableDefinition> DecodeTableDefinition(std::span<const uint8_t> bytes, uint32_t tdef_page,
                                              JetVersion version, const TextEncoding& text);

Result<TableDefinition> ReadTableDefinition(PageSource& pages, uint32_t tdef_page, JetVersion version,
                                            const TextEncoding& text);

}  // namespace tabfix::jet
