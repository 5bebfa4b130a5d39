/*
 * Compares the index entries built from a table's rows with those read from the index's leaf
 * pages. CheckFile takes the TDEF pages from LocalTables, reads each table's rows once with
 * ReadRows and hands them to CompareIndex for every real index. CompareIndex loads the stored
 * entries, has BuildEntries make and sort its own, and sorts the outcome into Figures as
 * reproduced, known, uncovered or a problem. Errors in a single table or index become text in
 * Figures, so the remaining ones are still checked; a catalog definition that cannot be read
 * throws instead.
 */
#include "dbengine/index/tests/leaf_entry_check.h"

#include <algorithm>
#include <sstream>

#include "dbengine/index/index_tree.h"
#include "dbengine/index/key_value.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/table_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet::index_testing {
namespace {

// A match needs all three of file name without directory, TDEF page of the table and position in
// real_indexes.
struct KnownDifference {
  const char* file;
  uint32_t table;
  size_t index;
  const char* cause;
};

// Access (Northwind, two keys with "ß") counts a ligature as the letters it
// stands for when it records accent and hyphen positions; this file's one key
// over all characters U+0001-U+00FF counts Æ, Þ, æ and þ as one letter each,
// the rule of the library whose test file it is.
const KnownDifference kKnownDifferences[] = {
    {"jackcess_testUnicodeCompV2003.mdb", 53, 1, "Æ, Þ, æ, þ counted as one letter by the file's writer"},
};

const KnownDifference* Known(const std::string& file, uint32_t table, size_t index) {
  for (const KnownDifference& known : kKnownDifferences) {
    if (file == known.file && table == known.table && index == known.index) return &known;
  }
  return nullptr;
}

// The two vectors run in parallel: where[k] is the location of the row whose decoded columns are
// values[k], so they must grow together.
struct TableRows {
  std::vector<RowPointer> where;
  std::vector<std::vector<Result<Value>>> values;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  for (uint8_t b : bytes) out << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
  return out.str();
}

// A row that cannot be read or decoded as a whole is left out; its entries then show up as stored
// but not built. A single column that fails stays in the row as an error, which BuildEntries
// returns if the index uses that column.
TableRows ReadRows(DatabaseFile& db, const TableDefinition& table, PageInventory& inventory) {
  TableRows rows;
  TablePages pages = FindTablePages(db.pages(), table, inventory);
  RowScanner scanner(db.pages(), table, pages.pages);
  while (scanner.Next()) {
    if (!scanner.row().ok()) continue;
    Result<std::vector<Result<Value>>> values = DecodeRow(scanner.row()->bytes, table, db.text(), db.pages());
    if (!values.ok()) continue;
    rows.where.push_back(scanner.location());
    rows.values.push_back(std::move(*values));
  }
  return rows;
}

}  // namespace

// The catalog is the table defined at page 2. Its rows with Type 1 are kept, and the low 24 bits
// of Id are the TDEF page: an Id of 0x01000035 gives page 0x35, which is 53.
std::vector<uint32_t> LocalTables(DatabaseFile& db, PageInventory& inventory) {
  const TableDefinition catalog = ReadTableDefinition(db.pages(), 2, db.version(), db.text()).ValueOrThrow();
  size_t id_at = SIZE_MAX, type_at = SIZE_MAX;
  for (size_t k = 0; k < catalog.columns.size(); ++k) {
    if (catalog.columns[k].name == "Id") id_at = k;
    if (catalog.columns[k].name == "Type") type_at = k;
  }
  std::vector<uint32_t> tables;
  const TableRows rows = ReadRows(db, catalog, inventory);
  for (const auto& row : rows.values) {
    if (!row[id_at].ok() || !row[type_at].ok() || row[type_at]->IsNull()) continue;
    if (row[type_at]->As<int16_t>() == 1)
      tables.push_back(static_cast<uint32_t>(row[id_at]->As<int32_t>()) & 0xFFFFFF);
  }
  return tables;
}

namespace {

// The entries the key builder makes from the rows; an error when a column
// cannot be keyed.
Result<std::vector<IndexEntry>> BuildEntries(const TableDefinition& table, const RealIndex& index,
                                             const TableRows& rows, Figures& figures) {
  std::vector<const Column*> columns;
  std::vector<KeyColumn> key_columns;
  for (const IndexColumn& ic : index.columns) {
    const Column* column = table.ColumnByNumber(ic.column_number);
    if (!column) return Corrupt("Indexspalte " + std::to_string(ic.column_number) + " fehlt");
    columns.push_back(column);
    // The direction belongs to the column, not the index, so one key can mix ascending and
    // descending parts.
    key_columns.push_back(KeyColumnOf(*column, ic.ascending));
  }
  std::vector<IndexEntry> entries;
  std::vector<char16_t> ignored;
  for (size_t r = 0; r < rows.values.size(); ++r) {
    IndexEntry entry{{}, rows.where[r], 0};
    bool all_null = true;
    for (size_t c = 0; c < columns.size(); ++c) {
      // Row values are ordered by position in table.columns, not by column number, so the position
      // is recovered from the column pointer.
      const size_t at = static_cast<size_t>(columns[c] - table.columns.data());
      const Result<Value>& value = rows.values[r][at];
      // One value without a key ends the whole index rather than dropping its row, since a partial
      // list would report false differences.
      if (!value.ok()) return value.error();
      all_null = all_null && value->IsNull();
      Result<KeyValue> key_value = KeyValueOf(*value, table.version);
      if (!key_value.ok()) return key_value.error();
      // Each column appends to the same key, so a key over several columns is their parts joined
      // in index order.
      if (Status s = AppendColumnKey(table.version, key_columns[c], *key_value, entry.key, &ignored); !s) {
        return s.error();
      }
    }
    // Only a row that is null in every indexed column is left out: with null and 5 in two columns
    // it keeps its entry.
    if (all_null && index.IgnoresNulls()) continue;
    entries.push_back(std::move(entry));
  }
  // Reached only when every row could be keyed, so an index that ends in an error adds nothing to
  // the tally.
  for (char16_t unit : ignored) ++figures.ignored_units[unit];
  // Rows arrive in scan order, while the set operations in CompareIndex need sorted ranges.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Only text may be left uncovered, for its sort order: a column of any other
// type that cannot be keyed is a fault of the key builder.
bool OnlyTextUnkeyable(const TableDefinition& table, const RealIndex& index) {
  for (const IndexColumn& ic : index.columns) {
    const Column* column = table.ColumnByNumber(ic.column_number);
    if (!column) return false;
    const bool text = column->type == kJetText || column->type == kJetMemo;
    // Text columns are passed over without a check; a failure in another type returns false, which
    // makes CompareIndex report a problem instead of an uncovered index.
    if (!text && !CheckKeyColumn(table.version, KeyColumnOf(*column, ic.ascending))) return false;
  }
  return true;
}

void CompareIndex(DatabaseFile& db, const TableDefinition& table, size_t number, const TableRows& rows,
                  const std::string& file, Figures& figures) {
  const RealIndex& index = table.real_indexes[number];
  const std::string name =
      file + " table@" + std::to_string(table.tdef_page) + " index " + std::to_string(number);
  Result<std::vector<IndexEntry>> stored =
      IndexTree(db.pages(), table.version, index.first_page, table.tdef_page).Entries();
  if (!stored.ok()) {
    figures.problems.push_back(name + ": " + stored.error().text);
    return;
  }
  Result<std::vector<IndexEntry>> built = BuildEntries(table, index, rows, figures);
  // All three conditions must hold for an index to count as uncovered; any other build error is a
  // problem.
  if (!built.ok() && built.error().number == kJetNotSupported && OnlyTextUnkeyable(table, index)) {
    figures.uncovered_entries += stored->size();
    figures.uncovered.push_back(name + " (" + std::to_string(stored->size()) +
                                " entries): " + built.error().text);
    return;
  }
  if (!built.ok()) {
    figures.problems.push_back(name + ": " + built.error().text);
    return;
  }
  // Counted only once both lists exist, so uncovered and failed indexes stay out of the total that
  // reproduced is measured against.
  figures.file_entries += stored->size();
  size_t matched = 0;
  std::vector<IndexEntry> missing, extra;
  // The vector serves here as scratch space for the common entries; only their number is kept
  // before it is cleared for the real difference. Duplicates count singly: three equal stored
  // entries against two built ones give two matched and one missing.
  std::set_intersection(stored->begin(), stored->end(), built->begin(), built->end(),
                        std::back_inserter(missing));
  matched = missing.size();
  missing.clear();
  std::set_difference(stored->begin(), stored->end(), built->begin(), built->end(),
                      std::back_inserter(missing));
  std::set_difference(built->begin(), built->end(), stored->begin(), stored->end(),
                      std::back_inserter(extra));
  figures.reproduced += matched;
  figures.built_only += extra.size();
  // The totals above already include a listed index; the listing only decides whether its
  // differences go to known or to problems. A listed index that now matches is a problem too,
  // which keeps the list from going stale.
  const KnownDifference* known = Known(file, table.tdef_page, number);
  if (known && (!missing.empty() || !extra.empty())) {
    figures.known_entries += missing.size();
    figures.known.push_back(name + ": " + std::to_string(missing.size()) + " entries, " + known->cause);
  } else if (known) {
    figures.problems.push_back(name + " is listed as known difference but reproduces");
  } else if (!missing.empty() || !extra.empty()) {
    std::string text = name + ": " + std::to_string(missing.size()) + " stored entries not built, " +
                       std::to_string(extra.size()) + " built entries not stored";
    // Only the first entry of each side is printed, as key bytes and page:slot, to keep the
    // message short when many differ.
    if (!missing.empty())
      text += "; first stored " + Hex(missing[0].key) + " @" + std::to_string(missing[0].row.page) + ":" +
              std::to_string(missing[0].row.slot);
    if (!extra.empty())
      text += "; first built " + Hex(extra[0].key) + " @" + std::to_string(extra[0].row.page) + ":" +
              std::to_string(extra[0].row.slot);
    figures.problems.push_back(text);
  }
}

}  // namespace

Figures CheckFile(const std::filesystem::path& path, const std::string& password) {
  Figures figures;
  auto db = DatabaseFile::Open(path.string(), password);
  // One inventory serves the catalog and all tables of the file.
  PageInventory inventory(db->pages());
  for (uint32_t tdef : LocalTables(*db, inventory)) {
    Result<TableDefinition> table = ReadTableDefinition(db->pages(), tdef, db->version(), db->text());
    const std::string file = path.filename().string();
    if (!table.ok()) {
      figures.problems.push_back(file + " table@" + std::to_string(tdef) + ": " + table.error().text);
      continue;
    }
    const TableRows rows = ReadRows(*db, *table, inventory);
    for (size_t k = 0; k < table->real_indexes.size(); ++k) CompareIndex(*db, *table, k, rows, file, figures);
  }
  return figures;
}

}  // namespace tabfix::jet::index_testing
