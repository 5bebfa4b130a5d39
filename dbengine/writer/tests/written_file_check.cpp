/*
 * Reads a database file back through the page, row, index and catalog readers and compares what
 * separate structures say about the same rows and pages. ExpectSoundFile opens the file, builds
 * one page inventory and one catalog, and hands them to the check of each local table; an ACE file
 * first goes through the check of its complex-column registry. Differences are recorded as test
 * expectations, while a structure that cannot be read at all ends the check through ValueOrThrow.
 * ReadTables and ReadStoredTable give tests the decoded rows, and the functions at the end ask
 * external tools about the same file through a shell.
 */
#include "dbengine/writer/tests/written_file_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "common/failure.h"
#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/property_blob.h"
#include "dbengine/index/index_key.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/pages/byte_view.h"
#include "dbengine/index/key_value.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet::testing {
namespace {

// The two vectors run in parallel: where[r] is the location of the row whose values are values[r].
// ExpectedEntries depends on this to pair each key with its row pointer.
struct Rows {
  std::vector<RowPointer> where;
  std::vector<std::vector<Value>> values;  // stored column order
};

Rows ReadRows(DatabaseFile& db, const TableDefinition& table) {
  Rows rows;
  // The pages come from the table's own map, so rows on a data page missing from that map are not
  // read. Such a gap then shows up in the row count, the index entries or the owner comparison.
  std::vector<uint32_t> pages = ReadUsageMap(db.pages(), db.version(), table.owned_pages).ValueOrThrow();
  RowScanner scanner(db.pages(), table, pages);
  while (scanner.Next()) {
    // A row that cannot be read is replaced by empty bytes, which avoids dereferencing a failed
    // result before the expectation below records it.
    ByteView bytes = scanner.row().ok() ? scanner.row()->bytes : ByteView();
    EXPECT_TRUE(scanner.row().ok());
    std::vector<Value> values;
    for (Result<Value>& value : DecodeRow(bytes, table, db.text(), db.pages()).ValueOrThrow())
      values.push_back(std::move(value).ValueOrThrow());
    rows.where.push_back(scanner.location());
    rows.values.push_back(std::move(values));
  }
  return rows;
}

// Builds from the decoded rows the entries an index ought to hold. The result is sorted, but the
// stored entries are later compared as they were read, so a wrong order in the file fails just
// like a wrong key.
std::vector<IndexEntry> ExpectedEntries(const TableDefinition& table, const RealIndex& index, const Rows& rows) {
  std::vector<IndexEntry> entries;
  for (size_t r = 0; r < rows.values.size(); ++r) {
    std::vector<KeyColumn> columns;
    std::vector<KeyValue> values;
    bool all_null = true;
    for (const IndexColumn& indexed : index.columns) {
      // An index names its columns by number, while the values of a row follow the position in
      // table.columns, hence the search. The number must exist in the table, since nothing else
      // ends the loop.
      size_t k = 0;
      while (table.columns[k].number != indexed.column_number) ++k;
      columns.push_back(KeyColumnOf(table.columns[k], indexed.ascending));
      values.push_back(KeyValueOf(rows.values[r][k], table.version).ValueOrThrow());
      all_null = all_null && rows.values[r][k].IsNull();
    }
    // A row is left out only if all its indexed columns are null: with two indexed columns, (null,
    // 5) still gets an entry even when the index ignores nulls.
    if (all_null && index.IgnoresNulls()) continue;
    entries.push_back(IndexEntry{EncodeKey(table.version, columns, values).ValueOrThrow(), rows.where[r], 0});
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Pages of the tree below `root`: every page reached through entries and tails.
std::set<uint32_t> TreePages(DatabaseFile& db, uint32_t root) {
  std::set<uint32_t> pages;
  std::vector<uint32_t> pending{root};
  while (!pending.empty()) {
    uint32_t number = pending.back();
    pending.pop_back();
    // The result set doubles as the visited mark, so a page reached twice is expanded once and a
    // loop in the page links still ends.
    if (!pages.insert(number).second) continue;
    IndexPage page = DecodeIndexPage(db.pages().Read(number).ValueOrThrow().view(), db.version()).ValueOrThrow();
    // Entries of a leaf lead to rows, not to further index pages, so the descent stops here.
    if (page.leaf) continue;
    for (const IndexEntry& entry : page.entries) pending.push_back(entry.child);
    // The tail is a further child beside the entries; 0 means there is none.
    if (page.tail_page != 0) pending.push_back(page.tail_page);
  }
  return pages;
}

// A table's definition; an ACE calculated column reads as the type its
// ResultType property names.
TableDefinition ReadDefinition(DatabaseFile& db, const CatalogObject& object) {
  TableDefinition table = ReadTableDefinition(db.pages(), object.TdefPage(), db.version(), db.text()).ValueOrThrow();
  PropertyBlob blob = DecodePropertyBlob(object.properties, db.text());
  for (Column& column : table.columns) {
    // Only calculated columns are looked up, by name, among the properties. Without a ResultType
    // value of exactly one byte the column keeps the type the definition reader gave it.
    const PropertyBlock* block = column.IsCalculated() ? blob.Column(column.name) : nullptr;
    if (block == nullptr) continue;
    for (const StoredProperty& property : block->properties)
      if (property.name == "ResultType" && property.value.size() == 1) column.result_type = property.value[0];
  }
  return table;
}

// TDEF offset 0x1C of an ACE table: the last complex value id issued.
constexpr size_t kLastComplexId = 0x1C;

// The rows are decoded once and then serve as the reference for the row count, the counters and
// the index entries. `refused` drops only the count and the entry comparison; counters, owned
// pages and index page maps are still checked.
void ExpectSoundTable(DatabaseFile& db, PageInventory& inventory, const CatalogObject& object, bool access_made,
                      bool refused) {
  SCOPED_TRACE("Tabelle " + object.name);
  const uint32_t tdef_page = object.TdefPage();
  const bool system = object.IsSystem();
  TableDefinition table = ReadDefinition(db, object);
  Rows rows = ReadRows(db, table);
  // Access leaves the counts of its own tables stale.
  if (!(access_made && system) && !refused) {
    EXPECT_EQ(table.stored_row_count, rows.values.size());
  }
  // An ACE complex column's ids count at their own place in the definition.
  const uint32_t last_complex_id = ByteView(ReadDefinitionBytes(db.pages(), tdef_page).ValueOrThrow()).U32(kLastComplexId);
  for (size_t k = 0; k < table.columns.size(); ++k) {
    if (!table.columns[k].IsAutoNumber()) continue;
    // Complex columns draw their ids from a counter of their own, so comparing them with
    // last_autonumber would test the wrong number.
    const bool complex = table.columns[k].type == kJetComplex;
    for (const auto& row : rows.values) {
      if (row[k].IsNull()) continue;
      // The counter may run ahead of the rows but not behind them: with a counter of 12, a largest
      // id of 9 or 12 passes and 13 fails.
      EXPECT_LE(row[k].As<int32_t>(), static_cast<int32_t>(complex ? last_complex_id : table.last_autonumber));
    }
  }
  std::vector<uint32_t> owned = ReadUsageMap(db.pages(), db.version(), table.owned_pages).ValueOrThrow();
  // This list comes from the owner named on the data pages themselves, so it does not depend on
  // the owned map it is compared with.
  const std::vector<uint32_t> owners = inventory.DataPagesOwnedBy(tdef_page);
  // Both lists have to be in ascending order: std::includes requires it, and the equality in the
  // other branch compares element by element.
  if (access_made)
    EXPECT_TRUE(std::includes(owners.begin(), owners.end(), owned.begin(), owned.end()));
  else
    EXPECT_EQ(owned, owners);
  for (const RealIndex& index : table.real_indexes) {
    std::vector<IndexEntry> stored = IndexTree(db.pages(), db.version(), index.first_page, tdef_page).Entries().ValueOrThrow();
    std::vector<IndexEntry> expected;
    // A failure while building keys is caught as a value here, so the page map of this index is
    // still checked below. `expected` stays empty in that case.
    const std::optional<Failure> unbuilt = Suppressed([&] { expected = ExpectedEntries(table, index, rows); });
    // The writer refuses tables whose keys it cannot build: Access's keys stay.
    const bool unbuildable = unbuilt && access_made && unbuilt->Number() == kJetNotSupported;
    if (!refused && !unbuildable) {
      // Reached with a failure only if it is of another kind or the file was not made by Access;
      // its text then explains why the entries below differ.
      EXPECT_FALSE(unbuilt) << unbuilt->Text();
      EXPECT_EQ(stored, expected);
    }
    std::vector<uint32_t> mapped = ReadUsageMap(db.pages(), db.version(), index.usage_map).ValueOrThrow();
    std::set<uint32_t> tree = TreePages(db, index.first_page);
    // Compared as sets because the walk through the tree meets pages in another order than the map
    // lists them. A mapped page outside the tree fails, and so does a tree page missing from the
    // map.
    EXPECT_EQ(std::set<uint32_t>(mapped.begin(), mapped.end()), tree);
  }
}

// What an ACE file holds beyond Jet 4: types only its format version
// stores, text columns in the header's sort order, and a complex-column
// registry (MSysComplexColumns, the nine templates) in which every complex
// column is found with its table, its template and its hidden table.
void ExpectSoundAceFile(DatabaseFile& db, const Catalog& catalog) {
  const DatabaseHeader& header = db.header();
  auto table_named = [&](const std::string& name) -> const CatalogObject* {
    for (const CatalogObject& object : catalog.objects)
      if (object.IsLocalTable() && object.name == name) return &object;
    return nullptr;
  };
  auto table_with_id = [&](int32_t id) -> const CatalogObject* {
    for (const CatalogObject& object : catalog.objects)
      if (object.IsLocalTable() && object.id == id) return &object;
    return nullptr;
  };
  const CatalogObject* registry = table_named("MSysComplexColumns");
  // The rest of the function reads the registry, so it cannot go on without it. The assertion
  // leaves only this function; ExpectSoundFile still checks the tables afterwards.
  ASSERT_NE(registry, nullptr);
  for (const char* kind : {"UnsignedByte", "Short", "Long", "IEEESingle", "IEEEDouble", "GUID", "Decimal", "Text", "Attachment"})
    EXPECT_NE(table_named(std::string("MSysComplexType_") + kind), nullptr) << kind;
  StoredTable complex_columns = ReadStoredTable(db, registry->TdefPage());
  // Collects the int32 fields of the registry row with this ComplexID, by column name. The map is
  // empty if no row matches, and the last match wins if several do. A row without a ComplexID
  // value counts as id 0, because operator[] inserts a zero.
  auto registered = [&](uint32_t complex_id) -> std::map<std::string, int32_t> {
    std::map<std::string, int32_t> fields;
    for (const std::vector<Value>& row : complex_columns.rows) {
      std::map<std::string, int32_t> values;
      for (size_t k = 0; k < row.size(); ++k)
        if (!row[k].IsNull() && std::holds_alternative<int32_t>(row[k].payload()))
          values[complex_columns.definition.columns[k].name] = row[k].As<int32_t>();
      if (values["ComplexID"] == static_cast<int32_t>(complex_id)) fields = values;
    }
    return fields;
  };
  for (const CatalogObject& object : catalog.objects) {
    if (!object.IsLocalTable()) continue;
    SCOPED_TRACE("Tabelle " + object.name);
    // Read without the ResultType step of ReadDefinition, since the checks below look only at the
    // stored column type.
    TableDefinition table = ReadTableDefinition(db.pages(), object.TdefPage(), db.version(), db.text()).ValueOrThrow();
    // Filled at the first complex column and reused for further ones, so tables without such
    // columns are not scanned here.
    std::optional<StoredTable> parent;  // read for its complex value ids
    for (size_t position = 0; position < table.columns.size(); ++position) {
      const Column& column = table.columns[position];
      SCOPED_TRACE("Feld " + column.name);
      if (column.type == kJetBigInt) {
        EXPECT_GE(header.ace_version, 5);
      }
      if (column.type == kJetDateTimeExtended) {
        EXPECT_GE(header.ace_version, 6);
      }
      // The version is compared only for columns that use the header's sort order; a column with a
      // different order is not held against it.
      if ((column.type == kJetText || column.type == kJetMemo) && column.collation == header.sort_order) {
        EXPECT_EQ(column.collation_version, header.sort_version);
      }
      if (column.type != kJetComplex) continue;
      // From here the path runs from the column's complex id to its registry row, and from that
      // row to the owning table, the hidden table and the template. A field missing from the row
      // reads as 0 and is then compared or looked up like any other id.
      std::map<std::string, int32_t> row = registered(column.complex_id);
      ASSERT_FALSE(row.empty()) << column.complex_id;
      EXPECT_EQ(row["ConceptualTableID"], object.id);
      const CatalogObject* flat = table_with_id(row["FlatTableID"]);
      ASSERT_NE(flat, nullptr);
      const CatalogObject* kind = table_with_id(row["ComplexTypeObjectID"]);
      ASSERT_NE(kind, nullptr);
      EXPECT_TRUE(kind->name.starts_with("MSysComplexType")) << kind->name;
      // Every value links to a row of the table.
      if (!parent) parent = ReadStoredTable(db, object.TdefPage());
      // `position` indexes the parent's rows as well as its columns, because ReadStoredTable keeps
      // each row in definition order.
      std::set<int32_t> ids;
      for (const std::vector<Value>& parent_row : parent->rows)
        if (!parent_row[position].IsNull()) ids.insert(parent_row[position].As<int32_t>());
      StoredTable values = ReadStoredTable(db, flat->TdefPage());
      for (size_t k = 0; k < values.definition.columns.size(); ++k) {
        // The linking column is recognised by its flag, not by its name.
        if ((values.definition.columns[k].extra_flags & column_flags::kFlatTableLink) == 0) continue;
        for (const std::vector<Value>& value : values.rows) {
          ASSERT_FALSE(value[k].IsNull()) << flat->name;
          // Several hidden rows may share one id, and an id may have none: with ids {1, 2}, links
          // 1, 1 pass, while a link 3 fails.
          EXPECT_EQ(ids.count(value[k].As<int32_t>()), 1u) << flat->name << " " << value[k].As<int32_t>();
        }
      }
    }
  }
  // No registry row outlives its table.
  for (const std::vector<Value>& row : complex_columns.rows)
    for (size_t k = 0; k < row.size(); ++k) {
      const std::string& name = complex_columns.definition.columns[k].name;
      // A null reference is let through; only an id that is present must lead to a local table.
      if ((name == "ConceptualTableID" || name == "FlatTableID") && !row[k].IsNull()) {
        EXPECT_NE(table_with_id(row[k].As<int32_t>()), nullptr) << name << " " << row[k].As<int32_t>();
      }
    }
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "writer-test-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so `pattern` holds the real folder
  // name only after the call. If it fails, the constructor throws and the destructor does not run.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

// Files still in the folder go with it, so paths from File() are usable only while the object
// lives.
TempFolder::~TempFolder() { std::filesystem::remove_all(path_); }

std::vector<TableContent> ReadTables(const std::string& path, const std::string& password) {
  auto db = DatabaseFile::Open(path, password);
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  std::vector<TableContent> tables;
  for (const CatalogObject& object : catalog.objects) {
    // System tables are left out here; ReadStoredTable reads them by definition page.
    if (!object.IsLocalTable() || object.IsSystem()) continue;
    TableDefinition table = ReadDefinition(*db, object);
    std::vector<size_t> order(table.columns.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sorts positions instead of columns, so the same permutation can be applied to every row.
    // Columns stored with the numbers 2, 0, 1 give the order 1, 2, 0.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return table.columns[a].number < table.columns[b].number; });
    TableContent content{object.name, {}};
    for (const std::vector<Value>& row : ReadRows(*db, table).values) {
      std::vector<Value> fields;
      for (size_t k : order) fields.push_back(row[k]);
      content.rows.push_back(std::move(fields));
    }
    tables.push_back(std::move(content));
  }
  return tables;
}

// Unlike ReadTables, this keeps the stored column order, so value k of a row belongs to
// definition.columns[k]. ResultType properties are not applied.
StoredTable ReadStoredTable(DatabaseFile& db, uint32_t tdef_page) {
  StoredTable table{ReadTableDefinition(db.pages(), tdef_page, db.version(), db.text()).ValueOrThrow(), {}};
  table.rows = ReadRows(db, table.definition).values;
  return table;
}

void ExpectSoundFile(const std::string& path, bool access_made, const std::string& password,
                     const std::set<std::string>& refusing) {
  auto db = DatabaseFile::Open(path, password);
  PageInventory inventory(db->pages());
  Catalog catalog = ReadCatalog(*db, inventory).ValueOrThrow();
  // Damage is recorded as a failure, but the objects the catalog did yield are still checked.
  EXPECT_TRUE(catalog.damage.empty());
  if (db->header().IsAce()) ExpectSoundAceFile(*db, catalog);
  for (const CatalogObject& object : catalog.objects)
    if (object.IsLocalTable())
      ExpectSoundTable(*db, inventory, object, access_made, refusing.count(object.name) != 0);
}

namespace {

// The command's output and whether it exited with status 0.
std::pair<std::string, bool> Run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {command + " kann nicht gestartet werden", false};
  std::string output;
  std::array<char, 4096> buffer;
  while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
  // The pipe has been read to its end before pclose waits for the command. A status of 0 means a
  // normal exit with code 0, so a command ended by a signal counts as failed.
  return {output, pclose(pipe) == 0};
}

}  // namespace

std::string OracleComplaint(const std::string& path, bool system_tables) {
  auto [output, passed] =
      Run(std::string(TABFIX_SHARED_TOOLS_DIR) + "/mdbcheck " + (system_tables ? "--system '" : "'") + path + "' 2>&1");
  // Output of a successful run is dropped, so notes the tool prints do not look like a complaint.
  return passed ? std::string() : output;
}

std::string MdbReaderDump(const std::string& path, const std::string& table, const std::string& password) {
  const std::string given = password.empty() ? "" : "--password '" + password + "' ";
  // Error output is discarded here, unlike in OracleComplaint, because it would mix with the
  // dumped rows.
  auto [output, passed] = Run(std::string(TABFIX_SHARED_TOOLS_DIR) + "/mdbdump-js " + given + "--table '" + table +
                              "' '" + path + "' 2>/dev/null");
  // A dump cut short by a failure is not handed on as if it were the whole table.
  return passed ? output : std::string();
}

}  // namespace tabfix::jet::testing
