/*
 * Turns the stored bytes of a row into typed values. DecodeRow parses the layout once and calls
 * DecodeColumnValue for each column, which settles nulls and plain Booleans from the presence flag
 * and then fetches the fixed or variable bytes. Plain columns go on to DecodeBytes, calculated
 * ones to DecodeCalculated, which first takes off the wrapper; both hand fixed-size types to
 * DecodeFixed. Memo and OLE data is read from the page source through LongValueBytes. A value that
 * cannot be decoded becomes an Error in its own place, so the other columns of the row stay
 * readable.
 */
#include "dbengine/rows/column_value.h"

#include <algorithm>
#include <optional>

#include "dbengine/longvalue/long_value.h"
#include "dbengine/tabledef/type_sizes.h"

namespace tabfix::jet {
namespace {

Error Damaged(const Column& column, const std::string& why) { return Corrupt("Spalte '" + column.name + "': " + why); }

// Digits only; nothing when a byte is no digit.
std::optional<uint64_t> DecimalDigits(std::span<const uint8_t> digits) {
  uint64_t value = 0;
  for (uint8_t c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Does not overflow for the longest field passed in: 19 nines are still below 2^64.
    value = value * 10 + (c - '0');
  }
  return value;
}

// 19 digits of days, ':', 12 digits of seconds and 7 of 100 ns, ':', "7\0".
Result<Value> DecodeDateTimeExtended(ByteView b, const Column& column, DaoType dao) {
  constexpr uint64_t kLastDay = 3652058;  // 9999-12-31
  const std::span<const uint8_t> text = b.bytes();
  const std::optional<uint64_t> days = DecimalDigits(text.subspan(0, 19));
  const std::optional<uint64_t> seconds = DecimalDigits(text.subspan(20, 12));
  const std::optional<uint64_t> ticks = DecimalDigits(text.subspan(32, 7));
  // The limits also make the casts below lossless: days stay within int32_t, seconds end at 86399,
  // and seven digits of ticks reach 9999999 at most.
  if (text[19] != ':' || text[39] != ':' || !days || !seconds || !ticks || *days > kLastDay || *seconds >= 86400)
    return Damaged(column, "kein gültiges erweitertes Datum.");
  return Value(dao, DateTimeExtended{static_cast<int32_t>(*days), static_cast<uint32_t>(*seconds),
                                     static_cast<uint32_t>(*ticks)});
}

Value DecodeNumber(ByteView b, const Column& column, DaoType dao) {
  switch (column.ValueType()) {
    case kJetComplex: return Value(dao, b.I32(0));
    case kJetBigInt: return Value(dao, b.I64(0));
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
      // The sign is the top bit of byte 0 and the magnitude follows at offsets 1, 5, 9 and 13, so
      // 17 bytes are read. Precision and scale come from the column definition, not from the row.
      decimal.negative = (b.U8(0) & 0x80) != 0;
      decimal.precision = column.precision;
      decimal.scale = column.scale;
      for (size_t k = 0; k < 4; ++k) decimal.magnitude[k] = b.U32(1 + 4 * k);
      return Value(dao, decimal);
    }
  }
}

// The bytes in the row are only a reference to the data; errors from decoding it or from reading
// the pages are reworded to name the column.
Result<std::vector<uint8_t>> LongValueBytes(ByteView b, const Column& column, PageSource& pages, JetVersion version) {
  Result<LongValueRef> ref = DecodeLongValueRef(b);
  if (!ref) return Damaged(column, ref.error().text);
  Result<std::vector<uint8_t>> bytes = ReadLongValue(pages, version, *ref);
  if (!bytes) return Damaged(column, bytes.error().text);
  return bytes;
}

Result<Value> DecodeLong(ByteView b, const Column& column, DaoType dao, const TextEncoding& text, PageSource& pages,
                         JetVersion version) {
  Result<std::vector<uint8_t>> bytes = LongValueBytes(b, column, pages, version);
  if (!bytes) return bytes.error();
  if (column.type == kJetMemo) return Value(dao, text.DecodeText(*bytes));
  return Value(dao, std::move(bytes).value());
}

Result<Value> DecodeFixed(ByteView b, const Column& column, DaoType dao) {
  const size_t size = FixedTypeSize(column.ValueType());
  // DecodeNumber and DecodeDateTimeExtended read at fixed offsets without a check of their own, so
  // the size is tested here. Extra bytes are accepted and ignored.
  if (b.size() < size) return Damaged(column, std::to_string(b.size()) + " statt " + std::to_string(size) + " Bytes.");
  // Must come before DecodeNumber, whose default case would take the digits for a Decimal.
  if (column.ValueType() == kJetDateTimeExtended) return DecodeDateTimeExtended(b, column, dao);
  return DecodeNumber(b, column, dao);
}

Result<Value> DecodeBytes(ByteView b, const Column& column, const TextEncoding& text, PageSource& pages,
                          JetVersion version) {
  DaoType dao = DaoTypeOfJetType(column.type);
  if (FixedTypeSize(column.type) > 0) return DecodeFixed(b, column, dao);
  switch (column.type) {
    case kJetText: return Value(dao, text.DecodeText(b.bytes()));
    case kJetMemo:
    case kJetOle: return DecodeLong(b, column, dao, text, pages, version);
    default: return Value(dao, Bytes(b.bytes().begin(), b.bytes().end()));
  }
}

// Calculated Decimal: u16 length, scale, sign, then the magnitude's bytes
// (at most 16, a multiple of 4), most significant part first: a 4-byte word
// when their number is no multiple of 8, then 8-byte words, each little-endian.
// A stated length of 0 means the rest of the data.
Result<Value> DecodeCalculatedDecimal(ByteView data, const Column& column, DaoType dao) {
  constexpr size_t kHead = 4;
  if (data.size() < kHead) return Damaged(column, "der berechnete Dezimalwert ist zu kurz.");
  const size_t stated = data.U16(0);
  const size_t available = data.size() - kHead;
  // The stated length includes the scale and sign bytes, hence the 2. Example: 20 bytes of data
  // stating 14 leave min(12, 16, 16) = 12 magnitude bytes; a count such as 11 is rounded down to
  // 8.
  const size_t length = std::min<size_t>({stated >= 2 ? stated - 2 : available, available, 16}) / 4 * 4;
  ByteView bytes = data.Slice(kHead, length);
  unsigned __int128 magnitude = 0;
  size_t at = 0;
  // Taking the odd word first leaves a multiple of 8, so the U64 reads end exactly at the last
  // byte. With 12 bytes that is one U32, then one U64 shifted in below it.
  if (bytes.size() % 8 != 0) magnitude = bytes.U32(at), at += 4;
  for (; at < bytes.size(); at += 8) magnitude = magnitude << 64 | bytes.U64(at);
  Decimal decimal;
  decimal.negative = data.U8(3) != 0;
  // Unlike a plain Decimal, the scale comes from the value itself, capped at the fixed precision
  // of 28.
  decimal.precision = 28;
  decimal.scale = std::min<uint8_t>(data.U8(2), 28);
  // Fills from the last element, which takes the lowest 32 bits: a magnitude of 5 * 2^32 + 7 ends
  // in 5, 7 with zeros before them.
  for (size_t k = decimal.magnitude.size(); k-- > 0; magnitude >>= 32)
    decimal.magnitude[k] = static_cast<uint32_t>(magnitude);
  return Value(dao, decimal);
}

// A calculated column stores its result wrapped: 16 zero bytes, u32 length d,
// d bytes of the result type's encoding, 3 zero bytes; a memo result is a
// long value holding the wrapper. d = 0 is a null result.
Result<Value> DecodeCalculated(ByteView stored, const Column& column, const TextEncoding& text, PageSource& pages,
                               JetVersion version) {
  constexpr size_t kHead = 20;
  const uint8_t type = column.ValueType();
  const DaoType dao = DaoTypeOfJetType(type);
  // Declared at function level because wrapper and data point into it until the value has been
  // built.
  std::vector<uint8_t> long_value;
  ByteView wrapper = stored;
  if (type == kJetMemo || type == kJetOle) {
    Result<std::vector<uint8_t>> bytes = LongValueBytes(stored, column, pages, version);
    if (!bytes) return bytes.error();
    long_value = std::move(bytes).value();
    wrapper = ByteView(long_value);
  }
  if (wrapper.size() < kHead) return Damaged(column, "der berechnete Wert ist kürzer als seine Hülle.");
  const size_t length = wrapper.U32(16);
  // The check above keeps this subtraction from wrapping around. A wrapper of 24 bytes may state a
  // length of up to 4; the zero bytes after the data are not required.
  if (length > wrapper.size() - kHead) return Damaged(column, "die Länge des berechneten Werts reicht über ihn hinaus.");
  if (length == 0) return Value::Null(dao);
  ByteView data = wrapper.Slice(kHead, length);
  switch (type) {
    // At least one byte is there, since a length of 0 has already returned null.
    case kJetBoolean: return Value(dao, data.U8(0) != 0);
    case kJetText:
    case kJetMemo: return Value(dao, text.DecodeText(data.bytes()));
    case kJetDecimal: return DecodeCalculatedDecimal(data, column, dao);
    default:
      if (FixedTypeSize(type) > 0) return DecodeFixed(data, column, dao);
      return Value(dao, Bytes(data.bytes().begin(), data.bytes().end()));
  }
}

}  // namespace

Result<Value> DecodeColumnValue(const RowLayout& row, const Column& column, const TextEncoding& text,
                                PageSource& pages) {
  DaoType dao = DaoTypeOfJetType(column.ValueType());
  bool present = row.Present(column.number);
  // A plain Boolean has no bytes of its own: the presence flag is its value, so it must be handled
  // before a missing flag is read as null.
  if (column.type == kJetBoolean && !column.IsCalculated()) return Value(dao, present);
  if (!present) return Value::Null(dao);
  JetVersion version = row.version();
  // Asked before IsFixedLength because a calculated value is fetched as variable data whatever its
  // result type.
  if (column.IsCalculated()) {
    Result<std::optional<ByteView>> bytes = row.VariableBytes(column);
    if (!bytes) return bytes.error();
    if (!bytes->has_value()) return Value::Null(dao);
    return DecodeCalculated(**bytes, column, text, pages, version);
  }
  if (column.IsFixedLength()) {
    // Asks for at least the size of the type, so that a shorter length in the column definition
    // does not fail the size check in DecodeFixed.
    Result<ByteView> bytes = row.FixedBytes(column, std::max<size_t>(column.length, FixedTypeSize(column.type)));
    if (!bytes) return bytes.error();
    return DecodeBytes(*bytes, column, text, pages, version);
  }
  Result<std::optional<ByteView>> bytes = row.VariableBytes(column);
  if (!bytes) return bytes.error();
  // A column can be flagged present and still have no bytes, which also reads as null.
  if (!bytes->has_value()) return Value::Null(dao);
  return DecodeBytes(**bytes, column, text, pages, version);
}

// Fails as a whole only when the row layout cannot be parsed. Otherwise the result has one entry
// per column, in the order of table.columns, and each entry holds its own value or error.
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
