/*
 * Turns the row layer's columns and values into the column description and variant value that the
 * key encoder takes. KeyValueOf picks a branch by the payload's exact type: integers widen to
 * int64_t, floats to double, and types the encoder wants as row bytes are rebuilt in stored form.
 * Errors come from two helpers, for an extended date out of range and for Jet 3 text without a
 * Windows-1252 form. No state is kept between calls.
 */
#include "dbengine/index/key_value.h"

#include <cstdio>

#include "common/cp1252.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

// As stored: sign byte, then the four magnitude words most significant first,
// each little-endian.
std::vector<uint8_t> StoredDecimal(const Decimal& decimal) {
  // The low byte of each word goes first, so a last word of 1 ends the result with 01 00 00 00.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(decimal.negative ? 0x80 : 0x00)};
  for (uint32_t word : decimal.magnitude) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
  }
  return bytes;
}

// As stored: 19 digits of days, ':', 12 digits of seconds and 7 of 100 ns,
// ':', "7" and a zero byte.
Result<KeyValue> StoredDateTimeExtended(const DateTimeExtended& value) {
  // The range check must come before the formatting: 10000000 ticks would need eight digits and
  // push the text past its 41 characters.
  constexpr int32_t kLastDay = 3652058;  // 9999-12-31
  if (value.days < 0 || value.days > kLastDay || value.seconds >= 86400 || value.ticks > 9999999)
    return Error{kErrInvalidArgument, "Kein gültiges erweitertes Datum für einen Indexschlüssel."};
  // 19 + 1 + 12 + 7 + 2 characters make 41, and the copy takes sizeof text, so the zero goes along
  // as byte 42.
  char text[42];  // the terminating zero is the last stored byte
  std::snprintf(text, sizeof text, "%019d:%012u%07u:7", value.days, value.seconds, value.ticks);
  return KeyValue(std::vector<uint8_t>(text, text + sizeof text));
}

// The version decides the variant alternative: UTF-16 for Jet 4, code-page bytes for Jet 3.
Result<KeyValue> TextKeyValue(const std::string& text, JetVersion version) {
  if (version != JetVersion::kJet3) return KeyValue(Utf8ToUtf16(text));
  std::optional<std::string> bytes = Utf8ToCp1252(text);
  if (!bytes)
    return Error{kJetNotSupported, "Text ohne Windows-1252-Zeichen kann nicht als Jet-3-Schlüssel dienen."};
  return KeyValue(std::vector<uint8_t>(bytes->begin(), bytes->end()));
}

}  // namespace

KeyColumn KeyColumnOf(const Column& column, bool ascending) {
  return KeyColumn{.type = column.type,
                   .ascending = ascending,
                   .collation = column.collation,
                   .collation_version = column.collation_version,
                   .code_page = column.code_page};
}

Result<KeyValue> KeyValueOf(const Value& value, JetVersion version) {
  return std::visit(
      [&](const auto& payload) -> Result<KeyValue> {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, double>) {
          return KeyValue(payload);
        } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
                             std::is_same_v<T, int32_t>) {
          // Braces allow widening but no narrowing.
          return KeyValue(int64_t{payload});
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return KeyValue(payload);
        } else if constexpr (std::is_same_v<T, DateTimeExtended>) {
          return StoredDateTimeExtended(payload);
        } else if constexpr (std::is_same_v<T, Currency>) {
          // Already scaled by 10000: an amount of 3.5 arrives as 35000.
          return KeyValue(payload.scaled);
        } else if constexpr (std::is_same_v<T, float>) {
          return KeyValue(double{payload});
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return KeyValue(payload.days);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return KeyValue(payload);
        } else if constexpr (std::is_same_v<T, Guid>) {
          return KeyValue(std::vector<uint8_t>(payload.bytes.begin(), payload.bytes.end()));
        } else if constexpr (std::is_same_v<T, Decimal>) {
          return KeyValue(StoredDecimal(payload));
        } else {
          // What remains must convert to std::string, or this branch does not compile.
          return TextKeyValue(payload, version);
        }
      },
      value.payload());
}

}  // namespace tabfix::jet
