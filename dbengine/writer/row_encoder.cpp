/*
 * Builds the bytes of a table row from one value per column: the slot count, the fixed area, the
 * variable values with their offset table, and the null mask. EncodeRow checks and sizes the whole
 * row first and passes long values to the store only when nothing can be refused any more. Single
 * values are encoded by PutFixedValue or VariableBytes, and calculated results are wrapped on the
 * way. FixedValueBytes offers the fixed form to other writers as well.
 */
#include "dbengine/writer/row_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "dbengine/longvalue/long_value.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/writer/long_value_writer.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

// A calculated memo result is a long value holding the wrapper.
bool IsLongValue(const Column& column) {
  return column.ValueType() == kJetMemo || column.ValueType() == kJetOle;
}

Error WrongType(const Column& column) {
  return Error{kJetDataTypeConversion, "Der Wert passt nicht zum Datentyp des Feldes '" + column.name + "'."};
}

// The payload alternative each column type takes.
bool PayloadFits(const Column& column, const Value& value) {
  // The alternative has to match exactly: an int16_t is refused for a Long column. For plain
  // columns, the std::get calls in PutFixedValue rely on this check having passed.
  const Value::Payload& p = value.payload();
  switch (column.ValueType()) {
    case kJetBoolean: return std::holds_alternative<bool>(p);
    case kJetByte: return std::holds_alternative<uint8_t>(p);
    case kJetInteger: return std::holds_alternative<int16_t>(p);
    case kJetLong: return std::holds_alternative<int32_t>(p);
    case kJetCurrency: return std::holds_alternative<Currency>(p);
    case kJetSingle: return std::holds_alternative<float>(p);
    case kJetDouble: return std::holds_alternative<double>(p);
    case kJetDateTime: return std::holds_alternative<DateTime>(p);
    case kJetGuid: return std::holds_alternative<Guid>(p);
    case kJetDecimal: return std::holds_alternative<Decimal>(p);
    case kJetComplex: return std::holds_alternative<int32_t>(p);
    case kJetBigInt: return std::holds_alternative<int64_t>(p);
    case kJetDateTimeExtended: return std::holds_alternative<DateTimeExtended>(p);
    case kJetText:
    case kJetMemo: return std::holds_alternative<std::string>(p);
    default: return std::holds_alternative<Bytes>(p);
  }
}

std::vector<uint8_t> TextBytes(const Column& column, const Value& value) {
  return EncodeJet4Text(Utf8ToUtf16(value.As<std::string>()), column.MayCompressUnicode());
}

// A Date/Time Extended value within 0001-01-01 and 9999-12-31 23:59:59.9999999.
bool InRange(const DateTimeExtended& value) {
  // Day 0 is 0001-01-01. The limits also keep each part within the digits DateTimeExtendedBytes
  // gives it.
  constexpr int32_t kLastDay = 3652058;
  return value.days >= 0 && value.days <= kLastDay && value.seconds < 86400 && value.ticks <= 9999999;
}

// Takes the furthest end, not the sum, so gaps between columns count: a Long at offset 0 and a
// Double at 8 need 16 bytes. Yes/No columns take no room here, as their value sits in the null
// mask.
size_t FixedAreaSize(const TableDefinition& table) {
  size_t size = 0;
  for (const Column& column : table.columns)
    if (column.IsFixedLength() && column.type != kJetBoolean) size = std::max<size_t>(size, column.fixed_offset + column.length);
  return size;
}

// Puts a fixed-length value into `out`, which holds column.length bytes.
void PutFixedValue(std::span<uint8_t> out, const Column& column, const Value& value) {
  const Value::Payload& p = value.payload();
  // Clips the width to the room in `out`, so a short column cannot make it write past the end.
  auto put = [&](uint64_t bits, size_t width) { PutLe(out, 0, bits, std::min<size_t>(width, out.size())); };
  switch (column.type) {
    case kJetByte: put(std::get<uint8_t>(p), 1); break;
    case kJetInteger: put(static_cast<uint16_t>(std::get<int16_t>(p)), 2); break;
    case kJetLong:
    case kJetComplex: put(static_cast<uint32_t>(std::get<int32_t>(p)), 4); break;
    case kJetBigInt: put(static_cast<uint64_t>(std::get<int64_t>(p)), 8); break;
    case kJetCurrency: put(static_cast<uint64_t>(std::get<Currency>(p).scaled), 8); break;
    case kJetSingle: put(std::bit_cast<uint32_t>(std::get<float>(p)), 4); break;
    case kJetDouble: put(std::bit_cast<uint64_t>(std::get<double>(p)), 8); break;
    case kJetDateTime: put(std::bit_cast<uint64_t>(std::get<DateTime>(p).days), 8); break;
    default: {
      ByteSink bytes;
      if (column.type == kJetGuid) {
        bytes.Append(std::get<Guid>(p).bytes);
      } else if (column.type == kJetDecimal) {
        const Decimal& d = std::get<Decimal>(p);
        // Sign first, then the words from the most significant down, each little-endian: 5 ends in
        // 05 00 00 00 after zeros. The scale is not part of this form, unlike in ResultBytes.
        bytes.U8(d.negative ? 0x80 : 0x00);
        for (uint32_t word : d.magnitude) bytes.U32(word);
      } else if (column.type == kJetDateTimeExtended) {
        bytes.Append(DateTimeExtendedBytes(std::get<DateTimeExtended>(p)));
      } else if (column.type == kJetText) {
        bytes.Append(TextBytes(column, value));
      } else {
        bytes.Append(std::get<Bytes>(p));
      }
      // A longer value is cut to the column; a shorter one leaves the rest of `out` as it was,
      // which the callers here have zeroed.
      std::copy_n(bytes.bytes().begin(), std::min(bytes.size(), out.size()), out.begin());
    }
  }
}

// A calculated result as its result type stores it, but for text
// (compressed where it can be, memo never, as Access stores them) and
// Decimal: u16 length (the bytes after it), scale, sign, then the magnitude
// most significant part first, each part little-endian: a 4-byte word and 8
// bytes as Access writes 96 bits, two 8-byte words for a wider one. Nothing
// for a null result.
std::vector<uint8_t> ResultBytes(const Column& column, const Value& value) {
  const uint8_t type = column.ValueType();
  if (value.IsNull()) return {};
  switch (type) {
    case kJetBoolean: return {static_cast<uint8_t>(value.As<bool>() ? 0xFF : 0x00)};
    case kJetText:
    case kJetMemo: {
      // No bytes are a null result: an empty text keeps the compression mark alone.
      const std::u16string text = Utf8ToUtf16(value.As<std::string>());
      if (text.empty()) return {std::begin(text_compression::kMarker), std::end(text_compression::kMarker)};
      return type == kJetText ? EncodeJet4Text(text, true) : Utf16LeBytes(text);
    }
    case kJetDecimal: {
      const Decimal& d = value.As<Decimal>();
      // magnitude[0] is the top word, so anything in it needs more than 96 bits. The length leaves
      // out its own 2 bytes: 14 is scale, sign, 4 and 8 bytes; 18 has 8 and 8.
      const bool wide = d.magnitude[0] != 0;
      ByteSink data;
      data.U16(wide ? 18 : 14);
      data.U8(d.scale);
      data.U8(d.negative ? 0x80 : 0x00);
      data.U32(d.magnitude[1]);
      if (wide) data.U32(d.magnitude[0]);
      // The low word goes before the high one, so that the two form one little-endian 8-byte
      // number: for 5 the last 8 bytes are 05 followed by seven zeros.
      data.U32(d.magnitude[3]);
      data.U32(d.magnitude[2]);
      return std::move(data.bytes());
    }
    default:
      if (const Bytes* bytes = std::get_if<Bytes>(&value.payload())) return *bytes;
      // The copy takes the result's type and natural size, because FixedValueBytes would otherwise
      // encode by the type and length of the calculated column itself.
      Column result = column;
      result.type = type;
      result.length = static_cast<uint16_t>(FixedTypeSize(type));
      return FixedValueBytes(result, value);
  }
}

// Puts the result at a fixed place between zero bytes, with its length in the 4 bytes before it.
// The total is kWrapperSize plus the result, and a null result gives a wrapper with length 0.
std::vector<uint8_t> CalculatedBytes(const Column& column, const Value& value) {
  namespace V = calculated_values;
  const std::vector<uint8_t> result = ResultBytes(column, value);
  ByteSink wrapped;
  wrapped.Zeros(V::kLengthAt);
  wrapped.U32(static_cast<uint32_t>(result.size()));
  wrapped.Append(result);
  wrapped.Zeros(V::kWrapperSize - V::kLengthAt - 4);
  return std::move(wrapped.bytes());
}

// A number among the variable columns (Access keeps the Long columns of an
// attachment's hidden table there) takes its fixed form, whole whatever the
// column's length says (calcFieldTestV2010 has a Decimal of length 9 there).
std::vector<uint8_t> VariableBytes(const Column& column, const Value& value) {
  // Tested first, because a calculated column is wrapped whatever its type.
  if (column.IsCalculated()) return CalculatedBytes(column, value);
  if (column.type == kJetText || column.type == kJetMemo) return TextBytes(column, value);
  if (const Bytes* bytes = std::get_if<Bytes>(&value.payload())) return *bytes;
  // PutFixedValue clips to the buffer, so the buffer must have at least the type's full size.
  std::vector<uint8_t> fixed(std::max<size_t>(column.length, FixedTypeSize(column.type)));
  PutFixedValue(fixed, column, value);
  return fixed;
}

}  // namespace

std::vector<uint8_t> DateTimeExtendedBytes(const DateTimeExtended& value) {
  char text[kDateTimeExtendedSize + 1];
  // Zero padding gives 19 digits for the day and 19 for seconds and ticks together: day 1, second
  // 60, tick 5 is 0000000000000000001:0000000000600000005:7. Within the allowed range, the bytes
  // therefore sort by time.
  std::snprintf(text, sizeof text, "%019d:%012u%07u:7", value.days, value.seconds, value.ticks);
  return std::vector<uint8_t>(text, text + kDateTimeExtendedSize);
}

// Returns exactly column.length bytes, so the caller must set type and length. The payload is not
// checked beforehand; a wrong alternative makes std::get throw.
std::vector<uint8_t> FixedValueBytes(const Column& column, const Value& value) {
  std::vector<uint8_t> bytes(column.length, 0);
  PutFixedValue(bytes, column, value);
  return bytes;
}

// `values` must hold one entry for each of table.columns, in the same order; the length is not
// checked.
Result<std::vector<uint8_t>> EncodeRow(const TableDefinition& table, std::span<const Value> values,
                                       const LongValueStore& store) {
  uint16_t slots = table.max_columns;
  // One bit per slot, rounded up: 10 slots take 2 bytes.
  const size_t mask_size = (slots + 7) / 8;
  const size_t fixed_size = FixedAreaSize(table);
  std::vector<std::vector<uint8_t>> variable(table.variable_columns);  // by variable index, empty when absent
  // Besides the data, the variable part has a 2-byte start per column, a 2-byte end and a 2-byte
  // count: 3 columns cost 10 bytes.
  size_t size = 2 + fixed_size + mask_size + (table.HasVariableColumns() ? 4 + 2 * table.variable_columns : 0);
  std::vector<uint8_t> row;
  row.reserve(size);
  row.resize(2 + fixed_size);
  std::vector<size_t> long_values;
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const Column& column = table.columns[k];
    const Value& value = values[k];
    if (column.number >= slots)
      return Error{kJetCorrupt, "Die Tabellendefinition hat keinen Platz für das Feld '" + column.name + "'."};
    // A calculated column stores even a null result.
    if (value.IsNull() && !column.IsCalculated()) continue;
    if (!value.IsNull() && !PayloadFits(column, value)) return WrongType(column);
    if (column.type == kJetDateTimeExtended && !InRange(value.As<DateTimeExtended>()))
      return Error{kJetDataTypeConversion, "Der Wert des Feldes '" + column.name + "' liegt außerhalb von 0001-01-01 bis 9999-12-31."};
    // A plain Yes/No value is written by the mask loop at the end alone, but only after its type
    // has been checked above.
    if (column.type == kJetBoolean && !column.IsCalculated()) continue;
    if (column.IsFixedLength()) {
      PutFixedValue(std::span(row).subspan(2 + column.fixed_offset, column.length), column, value);
      continue;
    }
    if (column.var_index >= variable.size())
      return Error{kJetCorrupt, "Die Tabellendefinition hat keinen Platz für das Feld '" + column.name + "'."};
    std::vector<uint8_t> bytes = VariableBytes(column, value);
    // A value too long to stay in the row counts only as a reference for now; its bytes wait in
    // `variable` until the size check has passed.
    if (IsLongValue(column) && bytes.size() > long_value_limits::kInlineLimit) {
      long_values.push_back(k);
      size += long_value_layout::kReferenceSize;
    } else {
      if (IsLongValue(column)) bytes = InlineLongValue(bytes);
      size += bytes.size();
    }
    variable[column.var_index] = std::move(bytes);
  }
  if (size > row_limits::kLargestRow)
    return Error{kJetRecordTooLarge, "Der Datensatz ist mit " + std::to_string(size) + " Bytes zu groß."};
  // Stored only after the last error return, so a refused row leaves no long values behind.
  for (size_t k : long_values) {
    const Column& column = table.columns[k];
    variable[column.var_index] = store(column, variable[column.var_index]);
  }

  PutU16(row, 0, slots);
  row.reserve(size);
  if (table.HasVariableColumns()) {
    std::vector<uint16_t> starts;
    starts.reserve(table.variable_columns);
    for (uint16_t slot = 0; slot < table.variable_columns; ++slot) {
      // Offsets count from the start of the row. With 4 fixed bytes and lengths 3, 0 and 2 the
      // starts are 6, 9 and 9 and the end is 11; an absent value is one whose start equals the
      // next offset.
      starts.push_back(static_cast<uint16_t>(row.size()));
      row.insert(row.end(), variable[slot].begin(), variable[slot].end());
    }
    auto u16 = [&](uint16_t value) {
      row.push_back(static_cast<uint8_t>(value));
      row.push_back(static_cast<uint8_t>(value >> 8));
    };
    u16(static_cast<uint16_t>(row.size()));  // end of the variable data
    // Written from the last column to the first: the example above gives 11, 9, 9, 6 and then the
    // count 3.
    for (size_t slot = starts.size(); slot-- > 0;) u16(starts[slot]);
    u16(table.variable_columns);
  }
  // The null mask: a set bit for a value that is there, for Yes/No the value.
  const size_t mask_at = row.size();
  row.resize(mask_at + mask_size);
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const Column& column = table.columns[k];
    // A calculated column sets its bit even for a null result, since its wrapper is stored. A null
    // Yes/No leaves the bit clear, just like False. Column number 10 is bit 2 of mask byte 1.
    if (column.IsCalculated() || (!values[k].IsNull() && (column.type != kJetBoolean || values[k].As<bool>())))
      row[mask_at + column.number / 8] |= static_cast<uint8_t>(1u << (column.number % 8));
  }
  return row;
}

}  // namespace tabfix::jet
