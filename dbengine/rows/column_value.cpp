/*
 * Turns the stored bytes of a row into typed Values. DecodeRow parses the row layout once and
 * passes it to DecodeColumnValue for each column. That function settles Boolean and null from the
 * null mask, then fetches the fixed or variable bytes and hands them to DecodeBytes, which picks
 * the decoding by column type. A layout that cannot be parsed fails the whole row, while a damaged
 * column fails only its own Result.
 */
#include "dbengine/rows/column_value.h"

#include "dbengine/longvalue/long_value.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {
namespace {

// Reads at fixed positions without looking at the size, so the caller must have compared it with
// FixedTypeSize first, as DecodeBytes does.
Value DecodeNumber(ByteView b, const Column& column, DaoType dao) {
  switch (column.type) {
    case kJetByte: return Value(dao, b.U8(0));
    case kJetInteger: return Value(dao, b.I16(0));
    case kJetLong: return Value(dao, b.I32(0));
    case kJetCurrency: return Value(dao, Currency{b.I64(0)});
    case kJetSingle: return Value(dao, b.F32(0));
    case kJetDouble: return Value(dao, b.F64(0));
    case kJetDateTime: return Value(dao, DateTime{b.F64(0)});
    case kJetGuid: {
      Guid guid;
      std::copy(b.bytes().begin(), b.bytes().begin() + 16, guid.bytes.begin());
      return Value(dao, guid);
    }
    default: {
      Decimal decimal;
      decimal.negative = (b.U8(0) & 0x80) != 0;
      decimal.precision = column.precision;
      decimal.scale = column.scale;
      // The sign takes byte 0, so the four words start at 1, 5, 9 and 13. Precision and scale are
      // not in the row but come from the column definition.
      for (size_t k = 0; k < 4; ++k) decimal.magnitude[k] = b.U32(1 + 4 * k);
      return Value(dao, decimal);
    }
  }
}

Result<Value> DecodeLong(ByteView b, const Column& column, DaoType dao, const TextEncoding& text, PageSource& pages,
                         JetVersion version) {
  Result<LongValueRef> ref = DecodeLongValueRef(b);
  if (!ref) return Corrupt("Spalte '" + column.name + "': " + ref.error().text);
  Result<std::vector<uint8_t>> bytes = ReadLongValue(pages, version, *ref);
  if (!bytes) return Corrupt("Spalte '" + column.name + "': " + bytes.error().text);
  if (column.type == kJetMemo) return Value(dao, text.DecodeText(*bytes));
  return Value(dao, std::move(bytes).value());
}

Result<Value> DecodeBytes(ByteView b, const Column& column, const TextEncoding& text, PageSource& pages,
                          JetVersion version) {
  DaoType dao = DaoTypeOfJetType(column.type);
  // Size 0 means the type has no fixed encoding and falls through to the switch below. Extra bytes
  // beyond the size are ignored.
  if (size_t size = FixedTypeSize(column.type); size > 0) {
    if (b.size() < size)
      return Corrupt("Spalte '" + column.name + "': " + std::to_string(b.size()) + " statt " + std::to_string(size) +
                     " Bytes.");
    return DecodeNumber(b, column, dao);
  }
  switch (column.type) {
    case kJetText: return Value(dao, text.DecodeText(b.bytes()));
    case kJetMemo:
    case kJetOle: return DecodeLong(b, column, dao, text, pages, version);
    default: return Value(dao, Bytes(b.bytes().begin(), b.bytes().end()));
  }
}

}  // namespace

Result<Value> DecodeColumnValue(const RowLayout& row, const Column& column, const TextEncoding& text,
                                PageSource& pages) {
  DaoType dao = DaoTypeOfJetType(column.type);
  bool present = row.Present(column.number);
  // Must come before the null check: a cleared bit means false for a Boolean, not null.
  if (column.type == kJetBoolean) return Value(dao, present);
  if (!present) return Value::Null(dao);
  JetVersion version = row.version();
  if (column.IsFixedLength()) {
    // The larger of the two lengths is asked for, so a Long whose definition gives length 0 still
    // gets the 4 bytes DecodeNumber reads.
    Result<ByteView> bytes = row.FixedBytes(column, std::max<size_t>(column.length, FixedTypeSize(column.type)));
    if (!bytes) return bytes.error();
    return DecodeBytes(*bytes, column, text, pages, version);
  }
  Result<std::optional<ByteView>> bytes = row.VariableBytes(column);
  if (!bytes) return bytes.error();
  // The mask bit can be set although the row has no slot for the column.
  if (!bytes->has_value()) return Value::Null(dao);
  return DecodeBytes(**bytes, column, text, pages, version);
}

Result<std::vector<Result<Value>>> DecodeRow(ByteView row, const TableDefinition& table, const TextEncoding& text,
                                             PageSource& pages) {
  Result<RowLayout> layout = RowLayout::Parse(row, table);
  if (!layout) return layout.error();
  std::vector<Result<Value>> values;
  values.reserve(table.columns.size());
  for (const Column& column : table.columns) values.push_back(DecodeColumnValue(*layout, column, text, pages));
  return values;
}

}  // namespace tabfix::jet
