/*
 * Recovers a table definition whose head cannot be relied on, and mends or drops single values
 * that make no sense. RebuildTableDefinition first tries combinations of counts (SearchCounts),
 * testing the raw bytes through Entries until the parts fit together from the counts block to the
 * terminator of the long-value list. The counts found are then handed to DecodeParts. If no
 * combination fits, KeepSensibleParts goes by the head's counts and keeps the parts that hold up,
 * but gives up without sound columns. MendHead, DropSenselessIndexes and DropImplausibleMaps work
 * on a finished TableDefinition, whichever way it was obtained.
 */
#include "dbengine/tabledef/tdef_rebuild.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/data_page.h"
#include "dbengine/tabledef/tdef_decode.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {
namespace {

constexpr size_t kMostNameCharacters = 64;
// Both limits stand for 255 characters; Jet4 counts two bytes for each, hence 510.
constexpr uint16_t kMostTextBytesJet3 = 255;
constexpr uint16_t kMostTextBytesJet4 = 510;

// ACE types beyond Jet's: attachment and other complex columns, big integer,
// extended date/time.
constexpr uint8_t kAceAttachment = 0x11;
constexpr uint8_t kLastAceType = 0x14;

// The codes between memo and GUID belong to no known type and are refused, which helps to tell
// column entries from other bytes.
bool KnownType(uint8_t type) { return (type >= kJetBoolean && type <= kJetMemo) || (type >= kJetGuid && type <= kLastAceType); }

// Checks on the raw bytes of a definition, by one version's layout.
class Entries {
 public:
  Entries(std::span<const uint8_t> bytes, JetVersion version)
      : view_(bytes), L_(TdefLayoutOf(version)), jet4_(version == JetVersion::kJet4) {}

  size_t size() const { return view_.size(); }
  // `at` is tested first because the subtraction would wrap if it lay past the end. A count of 0
  // fits even exactly at the end, which lets empty parts pass.
  bool Fits(size_t at, uint64_t count, size_t entry) const {
    return at <= view_.size() && count * entry <= view_.size() - at;
  }

  // Consecutive column entries from `at` that make sense on their own.
  size_t ColumnRun(size_t at) const {
    // The run stops at UINT16_MAX because the column count in DefinitionCounts has 16 bits.
    size_t run = 0;
    while (run < UINT16_MAX && Fits(at, run + 1, L_.column_entry) && ColumnPlausible(at + run * L_.column_entry)) ++run;
    return run;
  }

  // A repeated number makes the set smaller than `count`, which is how callers detect duplicates.
  // The entries must already be known to lie inside the bytes.
  std::set<uint16_t> ColumnNumbers(size_t at, size_t count) const {
    std::set<uint16_t> numbers;
    for (size_t k = 0; k < count; ++k) numbers.insert(view_.U16(at + k * L_.column_entry + L_.col_number));
    return numbers;
  }

  // The columns that keep long-value page maps: memo, OLE, ACE attachment
  // and calculated columns.
  std::set<uint16_t> LongValueColumns(size_t at, size_t count) const {
    std::set<uint16_t> numbers;
    for (size_t k = 0; k < count; ++k) {
      const size_t entry = at + k * L_.column_entry;
      const uint8_t type = view_.U8(entry + L_.col_type);
      if (type == kJetMemo || type == kJetOle || type == kAceAttachment || Calculated(entry))
        numbers.insert(view_.U16(entry + L_.col_number));
    }
    return numbers;
  }

  // The end of `count` names from `at`, each 1 to 64 characters without
  // control characters; nothing when one is not.
  std::optional<size_t> NamesEnd(size_t at, uint64_t count) const {
    // With a count of 0 the start is returned unchanged, so an empty part is valid and the next
    // one begins at the same place.
    for (uint64_t k = 0; k < count; ++k) {
      if (!Fits(at, 1, L_.name_length_size)) return std::nullopt;
      const size_t length = L_.name_length_size == 1 ? view_.U8(at) : view_.U16(at);
      at += L_.name_length_size;
      const size_t unit = jet4_ ? 2 : 1;
      // The length is in bytes, so in Jet4 an odd one is refused and 128 is the most allowed. The
      // bounds test comes last but still before the characters are read.
      if (length == 0 || length % unit != 0 || length / unit > kMostNameCharacters || !Fits(at, 1, length))
        return std::nullopt;
      for (size_t c = 0; c < length; c += unit)
        if ((jet4_ ? view_.U16(at + c) : view_.U8(at + c)) < 0x20) return std::nullopt;
      at += length;
    }
    return at;
  }

  // Every entry names columns there are, at least one.
  bool RealIndexesPlausible(size_t at, uint64_t count, const std::set<uint16_t>& columns) const {
    if (!Fits(at, count, L_.real_index_entry)) return false;
    for (uint64_t k = 0; k < count; ++k) {
      const size_t entry = at + k * L_.real_index_entry;
      // The mark is strong evidence in Jet4. Jet3 entries have none, so there the column numbers
      // alone must decide.
      if (jet4_ && view_.U32(entry) != kJet4RealIndexMark) return false;
      size_t used = 0;
      for (size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
        const uint16_t number = view_.U16(entry + L_.ri_columns + 3 * slot);
        // Unused slots may stand between used ones, so the remaining slots are still checked.
        if (number == 0xFFFF) continue;
        if (!columns.contains(number)) return false;
        ++used;
      }
      if (used == 0) return false;
    }
    return true;
  }

  // The caller makes sure that the entry lies inside the bytes. With no real indexes every entry
  // is refused, since no number is below 0.
  bool LogicalIndexPlausible(size_t entry, uint64_t real_indexes) const {
    if (jet4_ && view_.U32(entry) != kJet4EntryMark) return false;
    return view_.U32(entry + L_.li_real_index) < real_indexes && view_.U8(entry + L_.li_kind) <= LogicalIndex::kForeignKey &&
           view_.U8(entry + L_.li_fk_side) <= 2;
  }

  // Just after the terminator of a long-value list from `at` whose entries
  // name each of `columns` at most once.
  std::optional<size_t> LongValueListEnd(size_t at, std::set<uint16_t> columns) const {
    // `columns` is a private copy that shrinks as the list is read: erase returns 0 both for a
    // number that is no long-value column and for one already used. With columns {3, 7} the list
    // 3, 7, terminator passes and takes 22 bytes, while 3, 3 fails at the second entry. A column
    // may also be absent from the list.
    while (Fits(at, 1, 2)) {
      const uint16_t number = view_.U16(at);
      if (number == kLongValueMapsEnd) return at + 2;
      if (columns.erase(number) == 0 || !Fits(at, 1, kLongValueMapEntry)) return std::nullopt;
      at += kLongValueMapEntry;
    }
    return std::nullopt;
  }

 private:
  bool Calculated(size_t entry) const {
    // jet4_ has to be tested first, because the Jet3 layout has no offset for the extra flags.
    // Either of the two bits is enough.
    return jet4_ && (view_.U8(entry + L_.col_extra_flags) & column_flags::kCalculated) != 0;
  }

  bool ColumnPlausible(size_t entry) const {
    const uint8_t type = view_.U8(entry + L_.col_type);
    if (!KnownType(type)) return false;
    // The mark fills bytes 1 to 4, between the type code and the column number at 5.
    if (jet4_ && view_.U32(entry + 1) != kJet4EntryMark) return false;
    // For a calculated column the stored length is not held against the type, so it passes before
    // the length checks.
    if (Calculated(entry)) return true;
    const uint16_t length = view_.U16(entry + L_.col_length);
    switch (type) {
      case kJetByte: case kJetInteger: case kJetLong: case kJetCurrency: case kJetSingle: case kJetDouble:
      case kJetDateTime: case kJetGuid:
        return length == FixedTypeSize(type);
      case kJetText: case kJetBinary:
        return length <= (jet4_ ? kMostTextBytesJet4 : kMostTextBytesJet3);
      // For the remaining types the length gives no usable test, so the type code and, in Jet4,
      // the mark have to do.
      default:
        return true;
    }
  }

  ByteView view_;
  const TdefLayout& L_;
  bool jet4_;
};

// `agreement` counts how many of four head values, the stated length and the three counts, a
// candidate matches; it runs from 0 to 4.
struct Candidate {
  DefinitionCounts counts;
  size_t end = 0;
  int agreement = -1;
};

// The counts at which every part makes sense and the long-value list ends
// with its terminator; of those agreeing most with the head, the one that
// ends last.
std::optional<Candidate> SearchCounts(std::span<const uint8_t> chain, JetVersion version) {
  const TdefLayout& L = TdefLayoutOf(version);
  const Entries entries(chain, version);
  const DefinitionCounts head = StoredCounts(chain, version);
  const size_t stated_length = ByteView(chain).U32(L.length);
  std::optional<Candidate> best;
  // The real-index count comes first because it fixes where the columns begin: in Jet4 two real
  // indexes put them at 63 + 2 * 12 = 87. The same count is then tested again on the real-index
  // entries behind the names.
  for (uint64_t r = 0; entries.Fits(L.variable_part, r, L.real_index_count_entry); ++r) {
    const size_t columns_at = L.variable_part + r * L.real_index_count_entry;
    // The run may be too long when bytes after the last entry happen to look like another one, so
    // shorter counts are tried too. Zero is left out: a definition without columns is not
    // accepted.
    for (size_t c = entries.ColumnRun(columns_at); c > 0; --c) {
      const std::set<uint16_t> numbers = entries.ColumnNumbers(columns_at, c);
      if (numbers.size() != c) continue;
      // Names vary in length, so the real indexes can only be located by walking through all the
      // names.
      const std::optional<size_t> real_at = entries.NamesEnd(columns_at + c * L.column_entry, c);
      if (!real_at || !entries.RealIndexesPlausible(*real_at, r, numbers)) continue;
      const size_t logical_at = *real_at + r * L.real_index_entry;
      const std::set<uint16_t> long_values = entries.LongValueColumns(columns_at, c);
      for (uint64_t l = 0; entries.Fits(logical_at, l, L.logical_index_entry); ++l) {
        // Only the newest entry needs a check, as the earlier ones passed in previous rounds. If
        // it fails, every larger count would include it too, hence break. Names or a list that do
        // not fit rule out just this count, hence continue below.
        if (l > 0 && !entries.LogicalIndexPlausible(logical_at + (l - 1) * L.logical_index_entry, r)) break;
        const std::optional<size_t> list_at = entries.NamesEnd(logical_at + l * L.logical_index_entry, l);
        const std::optional<size_t> end = list_at ? entries.LongValueListEnd(*list_at, long_values) : std::nullopt;
        if (!end) continue;
        const DefinitionCounts counts{static_cast<uint16_t>(c), static_cast<uint32_t>(r), static_cast<uint32_t>(l)};
        const int agreement = (*end == stated_length) + (c == head.columns) + (r == head.real_indexes) +
                              (l == head.logical_indexes);
        // A shorter list can hide in the entries of a longer one (a Jet3
        // logical index numbered like a memo column reads as one long-value
        // entry and a terminator): of equal agreement, the longer wins.
        if (!best || agreement > best->agreement || (agreement == best->agreement && *end > best->end))
          best = Candidate{counts, *end, agreement};
        // Full agreement means that the three counts are the head's own, so no other combination
        // can match it and the search can stop.
        if (agreement == 4) return best;
      }
    }
    // Counts block and column entries of any larger count lie past the bytes.
    if (!entries.Fits(columns_at, 1, L.column_entry)) break;
  }
  return best;
}

// The head's counts, as far as their parts make sense.
std::optional<TableDefinition> KeepSensibleParts(std::span<const uint8_t> chain, uint32_t tdef_page, JetVersion version,
                                                 const TextEncoding& text) {
  const TdefLayout& L = TdefLayoutOf(version);
  const size_t stated_length = ByteView(chain).U32(L.length);
  // A believable stated length cuts off what follows the definition on its last page, so that
  // those bytes are not read as entries.
  if (stated_length >= L.variable_part && stated_length <= chain.size()) chain = chain.first(stated_length);
  const DefinitionCounts head = StoredCounts(chain, version);
  DecodedDefinition decoded = DecodeParts(chain, tdef_page, version, text, head);
  // The comparison relies on DecodedPart listing the parts in stored order.
  if (decoded.reached < DecodedPart::kColumns || head.columns == 0) return std::nullopt;
  const Entries entries(chain, version);
  const std::set<uint16_t> numbers = entries.ColumnNumbers(decoded.columns_at, head.columns);
  // DecodeParts only checks that the columns fit, so their content is tested here. A run longer
  // than the head's count is fine, a shorter one means that a counted entry is bad.
  if (entries.ColumnRun(decoded.columns_at) < head.columns || numbers.size() != head.columns ||
      !entries.NamesEnd(decoded.columns_at + head.columns * L.column_entry, head.columns))
    return std::nullopt;
  TableDefinition& table = decoded.table;
  bool logical_sensible = decoded.reached >= DecodedPart::kLogicalIndexes &&
                          entries.NamesEnd(decoded.logical_indexes_at + head.logical_indexes * L.logical_index_entry,
                                           head.logical_indexes);
  for (uint64_t k = 0; logical_sensible && k < head.logical_indexes; ++k)
    logical_sensible = entries.LogicalIndexPlausible(decoded.logical_indexes_at + k * L.logical_index_entry, head.real_indexes);
  // The long-value list starts right after the logical index names. If those are doubtful, so is
  // the place it was read from, and the maps go as well.
  if (!logical_sensible) {
    table.logical_indexes.clear();
    table.long_value_maps.clear();
  }
  // Logical indexes refer to real ones by position and are stored behind them, so they cannot be
  // kept without them. The columns lie in front and stay.
  if (decoded.reached < DecodedPart::kRealIndexes ||
      !entries.RealIndexesPlausible(decoded.real_indexes_at, head.real_indexes, numbers)) {
    table.real_indexes.clear();
    table.logical_indexes.clear();
    table.long_value_maps.clear();
  }
  return std::move(table);
}

bool SensibleName(const std::string& name) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "Größe" has 5
  // characters in its 7 bytes.
  const size_t characters = static_cast<size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
  return characters >= 1 && characters <= kMostNameCharacters &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; });
}

bool LogicalIndexSensible(const TableDefinition& table, const LogicalIndex& logical) {
  // The range test must come before the access below, because real index numbers are kept as
  // stored when decoding.
  if (logical.real_index >= table.real_indexes.size() || !SensibleName(logical.name)) return false;
  const RealIndex& real = table.real_indexes[logical.real_index];
  return std::all_of(real.columns.begin(), real.columns.end(),
                     [&](const IndexColumn& key) { return table.ColumnByNumber(key.column_number) != nullptr; });
}

bool MapRowPlausible(PageSource& pages, JetVersion version, RowPointer at) {
  Result<Page> page = pages.Read(at.page);
  if (!page) return false;
  Result<DataPage> data = DataPage::Decode(*page, version);
  // The slot number is compared with the slot count before the slot is looked at, since the
  // pointer comes straight from the file and may name a row that does not exist.
  if (!data || data->owner() != 0 || at.slot >= data->slot_count() || !data->slot(at.slot).IsRowHead()) return false;
  Result<ByteView> row = data->Row(at.slot);
  return row && !row->empty() && row->U8(0) <= 1;  // inline or reference map
}

}  // namespace

std::optional<TableDefinition> RebuildTableDefinition(std::span<const uint8_t> chain, uint32_t tdef_page,
                                                      JetVersion version, const TextEncoding& text) {
  // The search reads the head's fields without a check of its own, so a chain shorter than the
  // head ends here.
  if (chain.size() < TdefLayoutOf(version).variable_part) return std::nullopt;
  const std::optional<Candidate> found = SearchCounts(chain, version);
  if (!found) return KeepSensibleParts(chain, tdef_page, version, text);
  // The bytes are cut just after the terminator that was found, so whatever follows on the last
  // page plays no part. The search only located the parts; this call reads their values.
  DecodedDefinition decoded = DecodeParts(chain.first(found->end), tdef_page, version, text, found->counts);
  if (decoded.reached != DecodedPart::kTerminator) return std::nullopt;
  return std::move(decoded.table);
}

// Raises slot counts that are too low for the columns present, and replaces impossible ones and an
// unknown table type. With a highest column number of 4, a maximum of 3 becomes 5. A maximum of 9
// is kept, because deleted columns leave numbers unused.
void MendHead(TableDefinition& table) {
  // Empty means that no such column was seen, which must stay distinct from a highest number of 0:
  // the first gives 0 slots, the second 1.
  std::optional<uint16_t> last_number;
  std::optional<uint16_t> last_variable;
  bool system = !table.columns.empty();
  for (const Column& column : table.columns) {
    last_number = std::max(last_number.value_or(0), column.number);
    if (!column.IsFixedLength()) last_variable = std::max(last_variable.value_or(0), column.var_index);
    system = system && (column.flags & column_flags::kJetSystemColumn) != 0;
  }
  if ((last_number && table.max_columns <= *last_number) || table.max_columns > kMostColumnSlots)
    table.max_columns = last_number ? static_cast<uint16_t>(*last_number + 1) : 0;
  // The variable slots are compared with max_columns, so that value has to be mended first.
  if ((last_variable && table.variable_columns <= *last_variable) || table.variable_columns > table.max_columns)
    table.variable_columns = last_variable ? static_cast<uint16_t>(*last_variable + 1) : 0;
  // A valid type is kept even if the column flags suggest the other one. Only an unknown type is
  // derived, and it becomes system only if there are columns and all of them carry the flag.
  if (table.table_type != kUserTableType && table.table_type != kSystemTableType)
    table.table_type = system ? kSystemTableType : kUserTableType;
}

// The real indexes themselves stay in place, so the positions that the remaining logical indexes
// refer to keep their meaning.
void DropSenselessIndexes(TableDefinition& table) {
  std::erase_if(table.logical_indexes, [&](const LogicalIndex& logical) { return !LogicalIndexSensible(table, logical); });
}

void DropImplausibleMaps(PageSource& pages, TableDefinition& table) {
  const RowPointer owned = table.owned_pages;
  const RowPointer free = table.free_pages;
  // The two pointers are judged as a pair: if the owned map is row 4 of a page, the free-space map
  // must be row 5 of the same page. If one of them fails, both are reset, as neither is then
  // believed. The cheap comparisons come first and spare the page reads.
  if (free.page == owned.page && free.slot == owned.slot + 1 && MapRowPlausible(pages, table.version, owned) &&
      MapRowPlausible(pages, table.version, free))
    return;
  table.owned_pages = RowPointer{};
  table.free_pages = RowPointer{};
}

}  // namespace tabfix::jet
