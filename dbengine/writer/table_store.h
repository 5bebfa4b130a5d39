// One table open for writing: its definition, its page maps and its indexes,
// kept in memory while rows are added and deleted and written back by Flush.
//
// Adding a row: auto-numbers (and the complex value id) are issued, the
// field rules checked, every index key computed and unique indexes asked
// for duplicates, and only then
// are long values, the row and its index entries written; a refused row
// leaves nothing behind. Rows go onto the newest page of the free-space map,
// or onto a new page owned by the table. Maps, the definition and the index
// entries waiting in memory (table_indexes.h) are written back by Flush.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "dbengine/index/index_key.h"
#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"
#include "dbengine/writer/long_value_writer.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/table_indexes.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {

// Rules Jet keeps outside the definition, in the field properties.
struct ColumnRules {
  bool required = false;
  bool allow_zero_length = true;
};

class TableStore {
 public:
  // A new table: allocates its TDEF page, a map holder with its maps and an
  // empty root page per real index, and writes the definition.
  static std::unique_ptr<TableStore> Create(WritablePageFile& file, PageAllocator& allocator,
                                            TableDefinition definition, uint32_t tdef_page = 0);
  // A stored table. Throws Failure 3049 when its definition or maps cannot be read.
  static std::unique_ptr<TableStore> Load(WritablePageFile& file, PageAllocator& allocator, uint32_t tdef_page);

  const TableDefinition& definition() const { return definition_; }
  // Where each field (column numbers ascending) is among definition().columns.
  const std::vector<size_t>& FieldOrder();
  // Rules per entry of definition().columns.
  void SetRules(std::vector<ColumnRules> rules) { rules_ = std::move(rules); }
  // The result types of the calculated columns (their ResultType
  // properties) per entry of definition().columns; 0 where unknown.
  void SetResultTypes(const std::vector<uint8_t>& types);

  // `values` holds one value per entry of definition().columns; the values
  // stored go there (issued auto-numbers, decimals with their column's
  // scale). Throws Failure (3022, 3058, 3163, 3314, 3315, 3349, 3421, 3047)
  // and then changes nothing, `values` included.
  RowPointer Insert(std::vector<Value>& values);
  RowPointer Insert(std::vector<Value>&& values) { return Insert(values); }
  // Removes the row and its index entries. Throws Failure 3049 when the row
  // cannot be read.
  void Delete(RowPointer row);
  // Removes a row Insert added and gives back the numbers issued since
  // `before` (the definition's counters then): a step that belonged to it
  // failed. Throws as Delete does.
  void UndoInsert(RowPointer row, const TableDefinition& before);
  // Removes `rows`, which are every live row (Rows()), with their long
  // values; every index is emptied whole. Throws Failure 3251, changing
  // nothing, when an index's keys cannot be built (a sort order without code
  // table), as Delete would.
  void DeleteAll(const std::vector<RowPointer>& rows);
  // The values of a live row, in definition().columns order.
  std::vector<Value> Read(RowPointer row);
  // Every live row, in page order.
  std::vector<RowPointer> Rows();
  // Sets the stored row count to `live` rows, counted by a scan of Rows():
  // Access leaves the count stale in some files.
  void SetRowCount(uint32_t live);
  // The rows whose key in real index `index` equals `key`.
  std::vector<RowPointer> FindKey(size_t index, const std::vector<uint8_t>& key);
  // The key of `values` in real index `index`; nullopt when the index keeps
  // no entry for it (all null with IgnoreNulls).
  std::optional<std::vector<uint8_t>> KeyOf(size_t index, std::span<const Value> values) const;

  // Writes maps, changed indexes and the definition.
  void Flush();
  // Frees every page of the table: definition, rows, long values, indexes, maps.
  void Drop();

  // Replaces the definition's logical indexes and adds real indexes (with
  // their maps and roots) beyond those the table has.
  void ChangeIndexes(std::vector<RealIndex> real, std::vector<LogicalIndex> logical);
  // Removes real indexes no logical index uses any more, with their pages.
  void RemoveUnusedRealIndexes();

 private:
  TableStore(WritablePageFile& file, PageAllocator& allocator, TableDefinition definition)
      : file_(file),
        allocator_(allocator),
        definition_(std::move(definition)),
        indexes_(file, allocator, definition_) {}

  // The key of a row in one index, its bytes in a buffer (row_keys_ for
  // a row being added); no key when the index keeps no entry.
  struct RowKey {
    bool present = false;
    bool all_null = false;
    size_t offset = 0;
    size_t size = 0;
    bool held = false;  // a unique index holds the key already
  };
  std::span<const uint8_t> KeyBytes(const RowKey& key) const { return {row_keys_.data() + key.offset, key.size}; }
  // An index column: where its value is among definition().columns.
  struct KeyPart {
    size_t position;
    KeyColumn column;
  };
  const std::vector<KeyPart>& KeyParts(size_t index) const;

  void LoadMaps();
  // Appends the key's bytes to `out`.
  RowKey KeyFor(size_t index, std::span<const Value> values, std::vector<uint8_t>& out) const;
  void IssueAutoNumbers(std::vector<Value>& values);
  // Overwrites a value of the row being added, keeping the given one in given_.
  void Replace(std::vector<Value>& values, size_t k, Value value);
  void CheckRules(const std::vector<Value>& values) const;
  void FitDecimals(std::vector<Value>& values);
  // Sets `held` of the keys of unique indexes.
  void FindHeldKeys(std::vector<RowKey>& keys);
  void CheckUnique(const std::vector<RowKey>& keys);
  void AddEntries(const std::vector<RowKey>& keys, RowPointer row);
  RowPointer Place(std::span<const uint8_t> row);
  uint32_t NewDataPage();
  std::vector<uint8_t> StoreLong(const Column& column, std::span<const uint8_t> value);
  void FreeLongValues(RowPointer row);
  void GiveMapsRows();
  // A live row's slot and, for a row moved to other pages when it grew (as
  // Access does), the slots its pointers lead through; the last holds the
  // row. Throws Failure 3049 on a chain that is broken or loops.
  std::vector<RowPointer> Chain(RowPointer row);
  // The values of the row held at `body` (the end of its chain).
  std::vector<Value> ReadBody(RowPointer body);

  WritablePageFile& file_;
  PageAllocator& allocator_;
  TableDefinition definition_;
  std::vector<ColumnRules> rules_;
  UsageMap owned_;
  UsageMap free_;
  std::map<uint16_t, LongValueColumnMaps> long_values_;  // by column number
  TableIndexes indexes_;
  mutable std::vector<std::vector<KeyPart>> key_parts_;  // by real index, filled when first asked
  std::vector<uint8_t> row_keys_;                         // the keys of the row being added
  std::vector<RowKey> row_key_list_;                      // by real index, for the row being added
  std::vector<std::pair<size_t, Value>> given_;           // values of that row replaced by Insert
  std::vector<size_t> field_order_;                       // filled when first asked
  bool changed_ = false;
};

}  // namespace tabfix::jet
