#include "dbengine/writer/row_encoder.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "dbengine/longvalue/long_value.h"
#include "dbengine/writer/byte_writer.h"
#include "dbengine/writer/long_value_writer.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

bool IsLongValue(const Column& column) { return column.type == kJetMemo || column.type == kJetOle; }

Error WrongType(const Column& column) {
  return Error{kJetDataTypeConversion, "Der Wert passt nicht zum Datentyp des Feldes '" + column.name + "'."};
}

// The payload alternative each column type takes.
bool PayloadFits(const Column& column, const Value& value) {
  const Value::Payload& p = value.payload();
  switch (column.type) {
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
    case kJetText:
    case kJetMemo: return std::holds_alternative<std::string>(p);
    default: return std::holds_alternative<Bytes>(p);
  }
}

std::vector<uint8_t> TextBytes(const Column& column, const Value& value) {
  return EncodeJet4Text(Utf8ToUtf16(value.As<std::string>()), column.MayCompressUnicode());
}

std::vector<uint8_t> VariableBytes(const Column& column, const Value& value) {
  if (column.type == kJetText || column.type == kJetMemo) return TextBytes(column, value);
  return value.As<Bytes>();
}

size_t FixedAreaSize(const TableDefinition& table) {
  size_t size = 0;
  for (const Column& column : table.columns)
    if (column.IsFixedLength() && column.type != kJetBoolean) size = std::max<size_t>(size, column.fixed_offset + column.length);
  return size;
}

}  // namespace

std::vector<uint8_t> FixedValueBytes(const Column& column, const Value& value) {
  ByteSink out;
  const Value::Payload& p = value.payload();
  switch (column.type) {
    case kJetByte: out.U8(std::get<uint8_t>(p)); break;
    case kJetInteger: out.U16(static_cast<uint16_t>(std::get<int16_t>(p))); break;
    case kJetLong: out.U32(static_cast<uint32_t>(std::get<int32_t>(p))); break;
    case kJetCurrency: out.U64(static_cast<uint64_t>(std::get<Currency>(p).scaled)); break;
    case kJetSingle: {
      float f = std::get<float>(p);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      out.U32(bits);
      break;
    }
    case kJetDouble: out.F64(std::get<double>(p)); break;
    case kJetDateTime: out.F64(std::get<DateTime>(p).days); break;
    case kJetGuid: out.Append(std::get<Guid>(p).bytes); break;
    case kJetDecimal: {
      const Decimal& d = std::get<Decimal>(p);
      out.U8(d.negative ? 0x80 : 0x00);
      for (uint32_t word : d.magnitude) out.U32(word);
      break;
    }
    default: out.Append(VariableBytes(column, value)); break;
  }
  std::vector<uint8_t> bytes = std::move(out.bytes());
  bytes.resize(column.length, 0);
  return bytes;
}

Result<std::vector<uint8_t>> EncodeRow(const TableDefinition& table, std::span<const Value> values,
                                       const LongValueStore& store) {
  uint16_t slots = table.max_columns;
  std::vector<uint8_t> mask((slots + 7) / 8, 0);
  std::vector<uint8_t> fixed(FixedAreaSize(table), 0);
  std::map<uint16_t, std::vector<uint8_t>> variable;  // by variable index
  std::vector<size_t> long_values;
  size_t size = 2 + fixed.size() + mask.size() + (table.HasVariableColumns() ? 4 + 2 * table.variable_columns : 0);
  for (size_t k = 0; k < table.columns.size(); ++k) {
    const Column& column = table.columns[k];
    const Value& value = values[k];
    if (column.type == kJetBoolean) {
      if (!value.IsNull() && !PayloadFits(column, value)) return WrongType(column);
      if (!value.IsNull() && value.As<bool>()) mask[column.number / 8] |= static_cast<uint8_t>(1u << (column.number % 8));
      continue;
    }
    if (value.IsNull()) continue;
    if (!PayloadFits(column, value)) return WrongType(column);
    mask[column.number / 8] |= static_cast<uint8_t>(1u << (column.number % 8));
    if (column.IsFixedLength()) {
      std::vector<uint8_t> bytes = FixedValueBytes(column, value);
      std::copy(bytes.begin(), bytes.end(), fixed.begin() + column.fixed_offset);
      continue;
    }
    std::vector<uint8_t> bytes = VariableBytes(column, value);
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
  for (size_t k : long_values) {
    const Column& column = table.columns[k];
    variable[column.var_index] = store(column, variable[column.var_index]);
  }

  ByteSink row;
  row.U16(slots);
  row.Append(fixed);
  if (table.HasVariableColumns()) {
    std::vector<uint16_t> starts;
    for (uint16_t slot = 0; slot < table.variable_columns; ++slot) {
      starts.push_back(static_cast<uint16_t>(row.size()));
      if (auto it = variable.find(slot); it != variable.end()) row.Append(it->second);
    }
    row.U16(static_cast<uint16_t>(row.size()));  // end of the variable data
    for (size_t slot = starts.size(); slot-- > 0;) row.U16(starts[slot]);
    row.U16(table.variable_columns);
  }
  row.Append(mask);
  return std::move(row.bytes());
}

}  // namespace tabfix::jet
