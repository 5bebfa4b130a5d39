/*
 * Stores one table's rows in its data pages and keeps its indexes, long values, page maps and
 * counters in step with them. Create lays out a new table and Load opens a stored one; after that,
 * page maps, waiting index entries and the definition change in memory until Flush writes them.
 * Insert completes and checks the values and builds all index keys before it writes anything for
 * the row. Delete goes the other way: it works out the keys from the stored row, then removes
 * entries, long values and slots. The methods that change the table set changed_, without which
 * Flush does nothing.
 */
#include "dbengine/writer/table_store.h"

#include <algorithm>
#include <random>

#include "common/utf8.h"
#include "dbengine/index/flat_entries.h"
#include "dbengine/index/index_key.h"
#include "dbengine/index/key_value.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/longvalue/long_value.h"
#include "dbengine/rows/column_value.h"
#include "dbengine/rows/row_layout.h"
#include "dbengine/rows/row_scanner.h"
#include "dbengine/rows/usage_map.h"
#include "dbengine/tabledef/tdef_reader.h"
#include "dbengine/writer/data_page_writer.h"
#include "dbengine/writer/map_rows.h"
#include "dbengine/writer/row_encoder.h"
#include "dbengine/writer/tdef_writer.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

constexpr JetVersion kV = JetVersion::kJet4;
// A data page leaves the free-space map when it cannot take a small row.
constexpr size_t kUsefulRoom = 64;

// A calculated column by its result type.
bool IsLongValue(const Column& column) { return column.ValueType() == kJetMemo || column.ValueType() == kJetOle; }
bool IsText(const Column& column) { return column.ValueType() == kJetText || column.ValueType() == kJetMemo; }

// The characters a text column holds; a calculated one's wrapper takes its part.
size_t TextChars(const Column& column) {
  // Characters take two bytes, so a plain column of length 100 holds 50. A length no greater than
  // the wrapper gives 0 instead of wrapping round.
  const size_t wrapper = column.IsCalculated() ? calculated_values::kWrapperSize : 0;
  return column.length > wrapper ? (column.length - wrapper) / 2 : 0;
}

[[noreturn]] void Refuse(int number, const std::string& text) { throw Failure(number, text); }

Guid RandomGuid() {
  // The device is opened on the first call and shared by later ones; each byte keeps the low eight
  // bits of one draw.
  static std::random_device device;
  Guid guid;
  for (uint8_t& b : guid.bytes) b = static_cast<uint8_t>(device());
  return guid;
}

// The pages of a definition chain.
std::vector<uint32_t> DefinitionPages(WritablePageFile& file, uint32_t first) {
  std::vector<uint32_t> pages{first};
  // Ends quietly at an unreadable page, a page of another type, a link outside the file or a page
  // already listed, which stops a circular chain. The first page is in the result even when it
  // cannot be read.
  while (true) {
    Result<Page> page = file.Read(pages.back());
    if (!page || page->type() != PageType::kTableDefinition) return pages;
    uint32_t next = page->view().U32(tdef_page_layout::kNextPage);
    if (next == 0 || next >= file.PageCount() || std::count(pages.begin(), pages.end(), next) > 0) return pages;
    pages.push_back(next);
  }
}

}  // namespace

std::unique_ptr<TableStore> TableStore::Create(WritablePageFile& file, PageAllocator& allocator,
                                               TableDefinition definition, uint32_t tdef_page) {
  // The page number has to be settled first, because index roots and data pages record it as their
  // owner.
  definition.tdef_page = tdef_page != 0 ? tdef_page : allocator.Allocate();
  std::vector<const Column*> by_number;
  for (const Column& column : definition.columns) by_number.push_back(&column);
  std::sort(by_number.begin(), by_number.end(), [](const Column* a, const Column* b) { return a->number < b->number; });
  // Moving a vector leaves its elements where they are, so the pointers in by_number stay good
  // after the definition is handed over.
  auto store = std::unique_ptr<TableStore>(new TableStore(file, allocator, std::move(definition)));
  TableDefinition& def = store->definition_;
  MapRows rows(file, allocator);
  def.owned_pages = rows.Add();
  def.free_pages = rows.Add();
  def.long_value_maps.clear();
  for (const Column* column : by_number)
    if (IsLongValue(*column)) def.long_value_maps.push_back(LongValueMaps{column->number, rows.Add(), rows.Add()});
  for (RealIndex& index : def.real_indexes) index.usage_map = rows.Add();
  // Reads the map rows named above, so it follows them all. It also fills the index maps that
  // AddIndexPages then adds the roots to.
  store->LoadMaps();
  // The holder 0 plays no part: each usage_map has its row by now, and AddIndexPages looks for a
  // holder only when it is null.
  for (size_t k = 0; k < def.real_indexes.size(); ++k) store->indexes_.AddIndexPages(k, 0);
  store->changed_ = true;
  store->Flush();
  return store;
}

std::unique_ptr<TableStore> TableStore::Load(WritablePageFile& file, PageAllocator& allocator, uint32_t tdef_page) {
  TableDefinition definition = ReadTableDefinition(file, tdef_page, kV, TextEncoding::Jet4()).ValueOrThrow();
  auto store = std::unique_ptr<TableStore>(new TableStore(file, allocator, std::move(definition)));
  store->LoadMaps();
  return store;
}

void TableStore::SetResultTypes(const std::vector<uint8_t>& types) {
  // `types` goes by position in the definition's columns, not by column number; the shorter list
  // ends the walk.
  for (size_t k = 0; k < definition_.columns.size() && k < types.size(); ++k)
    if (definition_.columns[k].IsCalculated()) definition_.columns[k].result_type = types[k];
}

// Lists positions in definition_.columns by ascending column number. Columns numbered 2, 0, 1 give
// 1, 2, 0. The list is made again only when the number of columns has changed.
const std::vector<size_t>& TableStore::FieldOrder() {
  if (field_order_.size() != definition_.columns.size()) {
    field_order_.resize(definition_.columns.size());
    for (size_t k = 0; k < field_order_.size(); ++k) field_order_[k] = k;
    std::sort(field_order_.begin(), field_order_.end(), [&](size_t a, size_t b) {
      return definition_.columns[a].number < definition_.columns[b].number;
    });
  }
  return field_order_;
}

namespace {

// Access leaves some maps out (a null pointer): such a map is empty until
// its first page, when Flush gives it a row.
UsageMap LoadMapOrNone(WritablePageFile& file, RowPointer where) {
  return where.IsNull() ? UsageMap{where, {}} : LoadUsageMap(file, where);
}

}  // namespace

void TableStore::LoadMaps() {
  owned_ = LoadUsageMap(file_, definition_.owned_pages);
  free_ = LoadUsageMap(file_, definition_.free_pages);
  for (const LongValueMaps& maps : definition_.long_value_maps)
    long_values_[maps.column_number] =
        LongValueColumnMaps{LoadMapOrNone(file_, maps.owned), LoadMapOrNone(file_, maps.free)};
  // This is the vector inside indexes_, filled in real index order because TableIndexes finds a
  // map by that position.
  std::vector<UsageMap>& index_maps = indexes_.maps();
  index_maps.clear();
  for (const RealIndex& index : definition_.real_indexes) index_maps.push_back(LoadMapOrNone(file_, index.usage_map));
}

// A map left out that now has pages gets a row, named in the definition.
void TableStore::GiveMapsRows() {
  auto give = [&](UsageMap& map, RowPointer& named) {
    // A map that is still empty keeps its null pointer in the definition.
    if (!map.where.IsNull() || map.pages.empty()) return;
    // Both places need the row: map.where is where Flush stores the map, and `named` is what the
    // definition records.
    map.where = MapRows(file_, allocator_).Add();
    named = map.where;
  };
  std::vector<UsageMap>& index_maps = indexes_.maps();
  for (size_t k = 0; k < index_maps.size() && k < definition_.real_indexes.size(); ++k)
    give(index_maps[k], definition_.real_indexes[k].usage_map);
  for (LongValueMaps& named : definition_.long_value_maps) {
    auto maps = long_values_.find(named.column_number);
    if (maps == long_values_.end()) continue;
    give(maps->second.owned, named.owned);
    give(maps->second.free, named.free);
  }
}

void TableStore::IssueAutoNumbers(std::vector<Value>& values) {
  // Every complex column of a row holds the same id: a given one, else the
  // next of the table's counter.
  std::optional<int32_t> complex_id;
  for (size_t k = 0; k < definition_.columns.size() && !complex_id; ++k)
    if (definition_.columns[k].type == kJetComplex && std::holds_alternative<int32_t>(values[k].payload()))
      complex_id = values[k].As<int32_t>();
  for (size_t k = 0; k < definition_.columns.size(); ++k) {
    if (definition_.columns[k].type == kJetComplex) {
      // With the counter at 7 and no id given, the first complex column settles on 8 and the row's
      // other null complex columns get 8 too.
      if (!complex_id) complex_id = static_cast<int32_t>(definition_.last_complex_value_id + 1);
      if (values[k].IsNull()) Replace(values, k, Value(DaoType::kLong, *complex_id));
      // The counter only rises: at 7, a given id of 20 moves it to 20, while 3 leaves it alone.
      if (*complex_id > 0 && static_cast<uint32_t>(*complex_id) > definition_.last_complex_value_id)
        definition_.last_complex_value_id = static_cast<uint32_t>(*complex_id);
      continue;
    }
    const Column& column = definition_.columns[k];
    Value& value = values[k];
    if (column.IsAutoNumber() && column.type == kJetLong) {
      if (value.IsNull()) Replace(values, k, Value(DaoType::kLong, static_cast<int32_t>(definition_.last_autonumber + 1)));
      // `value` refers to values[k], so after Replace it shows the number just issued. Given
      // numbers pass through here as well and push the counter up.
      if (std::holds_alternative<int32_t>(value.payload())) {
        auto issued = static_cast<uint32_t>(value.As<int32_t>());
        // The sign is tested on the signed value, since -1 as unsigned is 4294967295 and would
        // push the counter to its end.
        if (value.As<int32_t>() > 0 && issued > definition_.last_autonumber) definition_.last_autonumber = issued;
      }
    } else if (column.IsReplicationAutoNumber() && value.IsNull()) {
      Replace(values, k, Value(DaoType::kGuid, RandomGuid()));
    } else if (column.type == kJetBoolean && value.IsNull()) {
      // Done before CheckRules, so a Boolean field left null is stored as false and is not refused
      // as missing.
      Replace(values, k, Value(DaoType::kBoolean, false));
    }
  }
}

// Keeps the old value with its position in given_, from which Insert hands the caller's values
// back when the row is refused.
void TableStore::Replace(std::vector<Value>& values, size_t k, Value value) {
  given_.emplace_back(k, std::move(values[k]));
  values[k] = std::move(value);
}

void TableStore::CheckRules(const std::vector<Value>& values) const {
  for (size_t k = 0; k < definition_.columns.size(); ++k) {
    const Column& column = definition_.columns[k];
    const Value& value = values[k];
    // rules_ may be shorter than the column list; columns past its end get the default rules.
    ColumnRules rules = k < rules_.size() ? rules_[k] : ColumnRules{};
    if (value.IsNull()) {
      if (rules.required) Refuse(kJetNullNotAllowed, "Das Feld '" + column.name + "' darf nicht leer (Null) sein.");
      continue;
    }
    if (IsText(column) && std::holds_alternative<std::string>(value.payload())) {
      const std::string& text = value.As<std::string>();
      // An expression may give an empty text whatever the rules.
      if (text.empty() && !rules.allow_zero_length && !column.IsCalculated())
        Refuse(kJetZeroLengthNotAllowed, "Das Feld '" + column.name + "' darf keine leere Zeichenfolge enthalten.");
      // Length is counted in UTF-16 units, not in the bytes of the string: "ä" counts as one
      // though UTF-8 needs two. Memo columns have no such limit here.
      if (column.ValueType() == kJetText && Utf16Length(text) > TextChars(column))
        Refuse(kJetFieldTooSmall, "Der Text ist zu lang für das Feld '" + column.name + "' (höchstens " +
                                      std::to_string(TextChars(column)) + " Zeichen).");
    }
    if (column.type == kJetBinary && std::holds_alternative<Bytes>(value.payload()) &&
        value.As<Bytes>().size() > column.length)
      Refuse(kJetFieldTooSmall, "Der Wert ist zu lang für das Feld '" + column.name + "'.");
  }
}

// A decimal is stored as an integer that the column's scale divides.
void TableStore::FitDecimals(std::vector<Value>& values) {
  for (size_t k = 0; k < definition_.columns.size(); ++k) {
    const Column& column = definition_.columns[k];
    // A calculated result keeps the scale it was stored with.
    if (column.type != kJetDecimal || column.IsCalculated() || values[k].IsNull() ||
        !std::holds_alternative<Decimal>(values[k].payload()))
      continue;
    // With precision 5 and scale 2, 12.5 becomes 12.50, while 1234.5 would need six digits and is
    // refused. Keys and row are both made after this step, so they see the same rescaled value.
    std::optional<Decimal> fitted = values[k].As<Decimal>().Rescaled(column.precision, column.scale);
    if (!fitted)
      Refuse(kJetNumericOverflow, "Numerischer Feldüberlauf: " + values[k].As<Decimal>().ToString() + " passt nicht in das Feld '" +
                                      column.name + "' (" + std::to_string(column.precision) + " Stellen, " +
                                      std::to_string(column.scale) + " nach dem Komma).");
    Replace(values, k, Value(DaoType::kDecimal, *fitted));
  }
}

const std::vector<TableStore::KeyPart>& TableStore::KeyParts(size_t index) const {
  // Only the count is compared, so a change that leaves as many indexes as before would go
  // unnoticed. ChangeIndexes and RemoveUnusedRealIndexes therefore clear key_parts_ themselves.
  if (key_parts_.size() != definition_.real_indexes.size()) {
    key_parts_.assign(definition_.real_indexes.size(), {});
    for (size_t k = 0; k < key_parts_.size(); ++k) {
      const RealIndex& real = definition_.real_indexes[k];
      for (const IndexColumn& indexed : real.columns) {
        auto column = std::find_if(definition_.columns.begin(), definition_.columns.end(),
                                   [&](const Column& c) { return c.number == indexed.column_number; });
        if (column == definition_.columns.end())
          throw Failure(kJetCorrupt, "Ein Index der Tabelle nennt eine Spalte, die sie nicht hat.");
        // An index names its columns by number, but values come in the order of
        // definition_.columns, so the number is turned into a position once, here.
        key_parts_[k].push_back(
            KeyPart{static_cast<size_t>(column - definition_.columns.begin()), KeyColumnOf(*column, indexed.ascending)});
      }
    }
  }
  return key_parts_[index];
}

TableStore::RowKey TableStore::KeyFor(size_t index, std::span<const Value> values, std::vector<uint8_t>& out) const {
  const RealIndex& real = definition_.real_indexes[index];
  // The key is appended to `out`, which may already hold the keys of other indexes. Offset and
  // size are kept instead of a pointer because the buffer can move as it grows.
  RowKey key{true, true, out.size(), 0};
  for (const KeyPart& part : KeyParts(index)) {
    // A sort order known for some characters only would key some rows and
    // not others: such a table takes no change, so it can never lose a row.
    if (Status supported = CheckKeyColumn(kV, part.column); !supported) supported.error().Throw();
    const Value& value = values[part.position];
    if (!value.IsNull()) key.all_null = false;
    // This comes before the ignore-nulls case below, so an index that is both required and
    // null-ignoring still refuses a null.
    if (value.IsNull() && real.IsRequired())
      Refuse(kJetNullInIndex, "Das Feld '" + definition_.columns[part.position].name +
                                  "' des Index ist leer (Null), der Index verbietet das.");
    if (Status appended = AppendColumnKey(kV, part.column, KeyValueOf(value, kV).ValueOrThrow(), out); !appended)
      appended.error().Throw();
  }
  if (key.all_null && real.IgnoresNulls()) {
    // Takes back the bytes just appended: if `out` held 12 bytes on entry, it holds 12 again. The
    // row gets no entry in this index.
    out.resize(key.offset);
    return RowKey{false, true, key.offset, 0};
  }
  key.size = out.size() - key.offset;
  return key;
}

// Starts from an empty buffer, so the vector is exactly the key. No value means the index has no
// entry for such a row.
std::optional<std::vector<uint8_t>> TableStore::KeyOf(size_t index, std::span<const Value> values) const {
  std::vector<uint8_t> key;
  if (!KeyFor(index, values, key).present) return std::nullopt;
  return key;
}

// Only unique indexes are asked: their answer decides duplicates and counts
// distinct keys.
void TableStore::FindHeldKeys(std::vector<RowKey>& keys) {
  // The order of the conditions matters: HasKey takes the key in as it answers, and it is meant
  // for unique indexes only.
  for (size_t k = 0; k < keys.size(); ++k)
    keys[k].held = keys[k].present && definition_.real_indexes[k].IsUnique() && indexes_.HasKey(k, KeyBytes(keys[k]));
}

// All-null keys never count as duplicates.
void TableStore::CheckUnique(const std::vector<RowKey>& keys) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const RealIndex& real = definition_.real_indexes[k];
    // An all-null key may be held and still pass; its flag then only keeps AddEntry from counting
    // the key a second time.
    if (!keys[k].present || keys[k].all_null || !real.IsUnique()) continue;
    if (keys[k].held)
      Refuse(kJetDuplicateKey, "Doppelter Wert im eindeutigen Index der Tabelle (Feld " +
                                   definition_.ColumnByNumber(real.columns.front().column_number)->name + ").");
  }
}

void TableStore::AddEntries(const std::vector<RowKey>& keys, RowPointer row) {
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k].present) indexes_.AddEntry(k, KeyBytes(keys[k]), row, keys[k].held);
}

std::vector<RowPointer> TableStore::FindKey(size_t index, const std::vector<uint8_t>& key) {
  return indexes_.FindKey(index, key);
}

uint32_t TableStore::NewDataPage() {
  uint32_t page = allocator_.Allocate();
  InitDataPage(file_.Modify(page), definition_.tdef_page);
  // Rows and Drop find the page through the owned map, and Place through the free one, so it has
  // to be in both.
  owned_.pages.insert(page);
  free_.pages.insert(page);
  return page;
}

// The row goes on the last page of the free-space map that takes it. A page
// the map lists that is too full for the row, or is no data page of this
// table, leaves the map.
RowPointer TableStore::Place(std::span<const uint8_t> row) {
  std::optional<uint32_t> page;
  // Each turn either finds a page or erases a candidate, so the loop ends at the latest when the
  // map is empty.
  while (!page && !free_.pages.empty()) {
    const uint32_t candidate = *free_.pages.rbegin();
    Result<Page> current = file_.Read(candidate);
    if (current && owned_.pages.count(candidate) > 0 && current->type() == PageType::kData &&
        current->view().U32(data_page_layout::kOwner) == definition_.tdef_page &&
        DataPageHasRoom(current->view().bytes(), row.size()))
      page = candidate;
    else
      free_.pages.erase(candidate);
  }
  if (!page) page = NewDataPage();
  std::vector<uint8_t>& bytes = file_.Modify(*page);
  const std::optional<uint8_t> slot = AddRowToPage(bytes, row);
  // A new page was not tested for room, so a row that even an empty page cannot take is caught
  // here.
  if (!slot) throw Failure(kJetCorrupt, "Die Seite " + std::to_string(*page) + " nimmt keinen Datensatz auf.");
  // Tested with the row already in place, so a page that has become too full is not tried again by
  // later inserts.
  if (!DataPageHasRoom(bytes, kUsefulRoom)) free_.pages.erase(*page);
  return RowPointer{*page, *slot};
}

std::vector<uint8_t> TableStore::StoreLong(const Column& column, std::span<const uint8_t> value) {
  auto maps = long_values_.find(column.number);
  if (maps == long_values_.end())
    throw Failure(kJetCorrupt, "Die Tabelle hat keine Seitenverzeichnisse für das Feld '" + column.name + "'.");
  return StoreLongValue(file_, allocator_, maps->second, value);
}

RowPointer TableStore::Insert(std::vector<Value>& values) {
  // Numbers are issued before the row is checked, so the old counters are kept for the case that
  // it is refused.
  uint32_t autonumber = definition_.last_autonumber;
  uint32_t complex_value_id = definition_.last_complex_value_id;
  given_.clear();
  try {
    // Issued numbers have to be in place before CheckRules, or a required auto-number left null
    // would be refused.
    IssueAutoNumbers(values);
    FitDecimals(values);
    CheckRules(values);
    row_keys_.clear();
    row_key_list_.clear();
    for (size_t k = 0; k < definition_.real_indexes.size(); ++k) row_key_list_.push_back(KeyFor(k, values, row_keys_));
    // Follows the loop over all indexes, so a null refused by a later index is found before any
    // key is taken in.
    FindHeldKeys(row_key_list_);
    CheckUnique(row_key_list_);
    // Encoding calls StoreLong, which writes long values to pages. That is why the rules and the
    // duplicate check come first.
    std::vector<uint8_t> row = EncodeRow(definition_, values, [this](const Column& column, std::span<const uint8_t> value) {
                                 return StoreLong(column, value);
                               }).ValueOrThrow();
    RowPointer at = Place(row);
    // Index entries hold the row's address, which is known only once Place has returned.
    AddEntries(row_key_list_, at);
    ++definition_.stored_row_count;
    changed_ = true;
    return at;
  } catch (const Failure&) {
    definition_.last_autonumber = autonumber;
    definition_.last_complex_value_id = complex_value_id;
    // Undone in reverse, so a position replaced twice would end with the value it had first.
    for (auto given = given_.rbegin(); given != given_.rend(); ++given) values[given->first] = std::move(given->second);
    throw;
  }
}

// `before` has to be the definition as it was before the insert. Delete sees to the entries, long
// values and row count, which leaves just these two counters to put back.
void TableStore::UndoInsert(RowPointer row, const TableDefinition& before) {
  Delete(row);
  definition_.last_autonumber = before.last_autonumber;
  definition_.last_complex_value_id = before.last_complex_value_id;
}

// The first element is the address the indexes know; the last is where the row's bytes lie. They
// are the same element when the row was not moved elsewhere.
std::vector<RowPointer> TableStore::Chain(RowPointer row) {
  std::vector<RowPointer> chain{row};
  // The limit on hops makes a circular chain end in the error below.
  for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
    Result<Page> page = file_.Read(chain.back().page);
    if (!page) page.error().Throw();
    DataPage data = DataPage::Decode(*page, kV).ValueOrThrow();
    if (data.owner() != definition_.tdef_page)
      throw Failure(kJetCorrupt, "Der Datensatz liegt auf einer Seite einer anderen Tabelle.");
    const RowSlot slot = data.slot(chain.back().slot);
    // Only the starting address must be a row head; the later slots are reached through a pointer.
    if (hop == 0 && !slot.IsRowHead()) throw Failure(kJetCorrupt, "Der Datensatz wurde gelöscht.");
    if (!slot.PointsElsewhere()) return chain;
    ByteView pointer = data.Row(chain.back().slot).ValueOrThrow();
    if (pointer.size() < kRowPointerSize) throw Failure(kJetCorrupt, "Der Verweis auf den ausgelagerten Datensatz ist zu kurz.");
    chain.push_back(RowPointer::FromStored(pointer.U32(0)));
  }
  throw Failure(kJetCorrupt, "Die Verweise auf ausgelagerte Datensätze bilden eine Schleife.");
}

std::vector<Value> TableStore::Read(RowPointer row) { return ReadBody(Chain(row).back()); }

std::vector<Value> TableStore::ReadBody(RowPointer body) {
  DataPage data = DataPage::Decode(file_.Read(body.page).ValueOrThrow(), kV).ValueOrThrow();
  ByteView bytes = data.Row(body.slot).ValueOrThrow();
  std::vector<Result<Value>> decoded = DecodeRow(bytes, definition_, TextEncoding::Jet4(), file_).ValueOrThrow();
  std::vector<Value> values;
  // One value that cannot be decoded fails the whole row, because the callers that build index
  // keys from it cannot do with a part.
  for (Result<Value>& value : decoded) values.push_back(std::move(value).ValueOrThrow());
  return values;
}

void TableStore::Delete(RowPointer row) {
  const std::vector<RowPointer> chain = Chain(row);
  std::vector<Value> values = ReadBody(chain.back());
  for (size_t k = 0; k < definition_.real_indexes.size(); ++k) {
    // The key is worked out from the stored values, so this loop needs the row still on its page.
    // The entry names `row`, the head of the chain, not the place of the body.
    std::optional<std::vector<uint8_t>> key = KeyOf(k, values);
    if (key) indexes_.RemoveEntry(k, IndexEntry{std::move(*key), row, 0});
  }
  // Finds the long values through the references in the row, so it has to run before the slots are
  // deleted below.
  FreeLongValues(chain.back());
  for (RowPointer slot : chain) {
    DeleteRowFromPage(file_.Modify(slot.page), slot.slot);
    // The page may have room again. Place tests it before use and drops it if it is still too
    // full.
    free_.pages.insert(slot.page);
  }
  // A stored count already at 0 stays there and does not wrap round.
  if (definition_.stored_row_count > 0) --definition_.stored_row_count;
  changed_ = true;
}

void TableStore::DeleteAll(const std::vector<RowPointer>& rows) {
  // No keys are built here, so the check KeyFor makes for a single row is made up front, before
  // any page is touched.
  for (size_t k = 0; k < definition_.real_indexes.size(); ++k)
    for (const KeyPart& part : KeyParts(k))
      if (Status supported = CheckKeyColumn(kV, part.column); !supported) supported.error().Throw();
  for (RowPointer row : rows) {
    const std::vector<RowPointer> chain = Chain(row);
    FreeLongValues(chain.back());
    for (RowPointer slot : chain) {
      DeleteRowFromPage(file_.Modify(slot.page), slot.slot);
      free_.pages.insert(slot.page);
    }
  }
  // Empties the indexes outright, so `rows` must be all rows of the table; one left out would stay
  // on its page without entries.
  indexes_.Clear();
  definition_.stored_row_count = 0;
  changed_ = true;
}

// The long-value rows of a row's memo and OLE values leave their pages, and
// a page left empty goes back to the database. Only rows on the column's own
// pages go: a damaged reference frees nothing.
void TableStore::FreeLongValues(RowPointer row) {
  Result<Page> page = file_.Read(row.page);
  if (!page) return;
  Result<DataPage> data = DataPage::Decode(*page, kV);
  if (!data) return;
  Result<ByteView> bytes = data->Row(row.slot);
  if (!bytes) return;
  Result<RowLayout> layout = RowLayout::Parse(*bytes, definition_);
  if (!layout) return;
  // References are all resolved before the first deletion, while the pages are still as the row
  // describes them.
  std::vector<std::pair<uint16_t, RowPointer>> doomed;  // column number, long-value row
  for (const Column& column : definition_.columns) {
    if (!IsLongValue(column) || !long_values_.contains(column.number)) continue;
    Result<std::optional<ByteView>> field = layout->VariableBytes(column);
    if (!field || !*field) continue;
    Result<LongValueRef> ref = DecodeLongValueRef(**field);
    if (!ref) continue;
    Result<std::vector<RowPointer>> rows = LongValueRows(file_, kV, *ref);
    if (!rows) continue;
    const PageSet& owned = long_values_[column.number].owned.pages;
    // A single row on a page outside the column's own map rules out the whole value, not just that
    // row.
    if (!std::all_of(rows->begin(), rows->end(), [&](RowPointer at) { return owned.count(at.page) > 0; })) continue;
    for (RowPointer at : *rows) doomed.emplace_back(column.number, at);
  }
  for (const auto& [number, at] : doomed) {
    std::vector<uint8_t>& bytes = file_.Modify(at.page);
    DeleteRowFromPage(bytes, at.slot);
    LongValueColumnMaps& maps = long_values_[number];
    if (DataPageIsEmpty(bytes)) {
      // The page leaves both maps before it is freed, so they do not go on listing a page that may
      // be handed out for something else.
      maps.owned.pages.erase(at.page);
      maps.free.pages.erase(at.page);
      allocator_.Free(at.page);
    } else {
      maps.free.pages.insert(at.page);
    }
  }
}

std::vector<RowPointer> TableStore::Rows() {
  std::vector<RowPointer> rows;
  RowScanner scanner(file_, definition_, std::vector<uint32_t>(owned_.pages.begin(), owned_.pages.end()));
  while (scanner.Next()) {
    // An unreadable row throws and is not skipped, so an index built from this list cannot
    // silently miss it.
    if (!scanner.row().ok()) scanner.row().error().Throw();
    rows.push_back(scanner.location());
  }
  return rows;
}

void TableStore::SetRowCount(uint32_t live) {
  // An equal count leaves changed_ alone, so this call by itself gives Flush nothing to write.
  if (definition_.stored_row_count == live) return;
  definition_.stored_row_count = live;
  changed_ = true;
}

void TableStore::Flush() {
  if (!changed_) return;
  // Runs first because it can add index pages and change the distinct key counts. GiveMapsRows
  // then sees which maps have pages, the maps are stored at the rows it gave, and the definition
  // that names them goes last.
  indexes_.WritePending();
  GiveMapsRows();
  auto allocate = [this] { return allocator_.Allocate(); };
  for (UsageMap& map : indexes_.maps()) StoreUsageMap(file_, map, allocate);
  for (auto& [number, maps] : long_values_) {
    StoreUsageMap(file_, maps.owned, allocate);
    StoreUsageMap(file_, maps.free, allocate);
  }
  StoreUsageMap(file_, owned_, allocate);
  StoreUsageMap(file_, free_, allocate);
  WriteTableDefinition(file_, allocator_, definition_);
  // Reached only when nothing above threw, so a failed flush is still due.
  changed_ = false;
}

// A new real index is built whole from the rows the table has.
void TableStore::ChangeIndexes(std::vector<RealIndex> real, std::vector<LogicalIndex> logical) {
  // Taken before the replacement, because positions from here on are the new indexes. Going from
  // two real indexes to three, only index 2 is built.
  size_t existing = definition_.real_indexes.size();
  indexes_.ReplaceIndexes(std::move(real), std::move(logical));
  key_parts_.clear();
  // The table is scanned only if there is something to build, and the one list of rows then serves
  // each new index.
  std::vector<RowPointer> rows = existing < definition_.real_indexes.size() ? Rows() : std::vector<RowPointer>{};
  for (size_t k = existing; k < definition_.real_indexes.size(); ++k) {
    indexes_.AddIndexPages(k, definition_.owned_pages.page);
    FlatEntries entries;
    for (RowPointer row : rows)
      if (auto key = KeyOf(k, Read(row))) entries.Add(*key, row);
    // BuildIndex writes the entries in the order given and expects key order. They go straight to
    // the pages and do not wait in the queue.
    entries.Sort();
    indexes_.BuildIndex(k, std::move(entries));
  }
  changed_ = true;
}

void TableStore::RemoveUnusedRealIndexes() {
  if (!indexes_.RemoveUnusedRealIndexes()) return;
  // Indexes after a removed one have moved down, so the cached parts would belong to the wrong
  // ones.
  key_parts_.clear();
  changed_ = true;
}

void TableStore::Drop() {
  std::vector<UsageMap*> maps{&owned_, &free_};
  for (auto& [number, lv] : long_values_) maps.insert(maps.end(), {&lv.owned, &lv.free});
  for (UsageMap& map : indexes_.maps()) maps.push_back(&map);
  // A set, so that a page reached in more than one way is freed once.
  std::set<uint32_t> pages(owned_.pages.begin(), owned_.pages.end());
  for (auto& [number, lv] : long_values_) pages.insert(lv.owned.pages.begin(), lv.owned.pages.end());
  for (const UsageMap& map : indexes_.maps()) pages.insert(map.pages.begin(), map.pages.end());
  for (uint32_t page : DefinitionPages(file_, definition_.tdef_page)) pages.insert(page);
  for (UsageMap* map : maps) {
    std::span<uint8_t> row = RowBytesOnPage(file_.Modify(map->where.page), map->where.slot);
    // After its first byte such a map row holds four-byte page numbers of bitmap pages, with 0 for
    // none; a 9-byte row is read at offsets 1 and 5. The numbers have to be collected before
    // Remove takes the row away.
    if (!row.empty() && row[0] == usage_map_layout::kReference)
      for (size_t k = 1; k + 4 <= row.size(); k += 4)
        if (uint32_t bitmap = ByteView(row).U32(k); bitmap != 0) pages.insert(bitmap);
    MapRows(file_, allocator_).Remove(map->where);
  }
  // Freed last, because the definition chain and the map rows are still read from pages above.
  for (uint32_t page : pages) allocator_.Free(page);
}

}  // namespace tabfix::jet
