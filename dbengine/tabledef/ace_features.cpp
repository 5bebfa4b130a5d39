/*
 * Judges from the table definitions alone whether a file needs ACE, and from which version on.
 * Each readable definition gets the highest version its columns ask for, and the file gets the
 * highest of its definitions.
 */
#include "dbengine/tabledef/ace_features.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/utf8.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

bool IsComplexColumnsTable(const TableDefinition& definition) {
  static const std::set<std::string> kColumns = {"columnname", "complexid", "complextypeobjectid",
                                                 "conceptualtableid", "flattableid"};
  // The names must match as a whole set, ignoring case and column order; one extra column rules
  // the table out.
  std::set<std::string> columns;
  for (const Column& column : definition.columns) columns.insert(FoldCase(column.name));
  return columns == kColumns;
}

// The least version a column needs; 0 for a column Jet 4 has as well.
uint8_t VersionFor(const Column& column) {
  // Higher versions are tested first, so a calculated kJetBigInt column yields 5, not 3.
  if (column.type == kJetDateTimeExtended) return 6;
  if (column.type == kJetBigInt) return 5;
  if (column.IsCalculated()) return 3;
  if ((column.type == kJetText || column.type == kJetMemo) && column.collation_version >= 1) return 3;
  if (column.type == kJetComplex) return 2;
  return 0;
}

}  // namespace

AceFeatures AceFeaturesOf(PageSource& pages) {
  AceFeatures features;
  const TextEncoding names = TextEncoding::Jet4();
  for (uint32_t page : FirstDefinitionPages(pages)) {
    Result<TableDefinition> definition = ReadTableDefinition(pages, page, JetVersion::kJet4, names);
    // A definition that cannot be read is skipped and adds nothing.
    if (!definition) continue;
    uint8_t needed = IsComplexColumnsTable(*definition) ? 2 : 0;
    for (const Column& column : definition->columns) needed = std::max(needed, VersionFor(column));
    if (needed == 0) continue;
    features.ace = true;
    features.least_version = std::max(features.least_version, needed);
  }
  return features;
}

}  // namespace tabfix::jet
