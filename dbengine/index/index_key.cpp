/*
 * Builds the byte string under which a row is filed in an index, so that keys can be compared as
 * unsigned bytes from the left. EncodeKey goes through the index columns in order and lets
 * AppendColumnKey add each one's part to the same buffer, which makes earlier columns outweigh
 * later ones. A part is a marker byte for null or present, then the value in a form chosen by the
 * column type. Descending parts are largely the ascending ones with their bits inverted, so the
 * helpers work from a remembered start offset and leave the earlier columns alone.
 */
#include "dbengine/index/index_key.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dbengine/index/text_key.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

// Column type codes that can be part of an index.
enum KeyType : uint8_t {
  // The order of the codes matters: IsWholeNumber and CheckKeyColumn test ranges of them, such as
  // everything from kByte to kText.
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,
  kLong = 0x04,
  kCurrency = 0x05,
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0A,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kDecimal = 0x10,
  kComplex = 0x12,  // the complex value id, keyed as a Long
  kBigInt = 0x13,
  kDateTimeExtended = 0x14,
};

// The markers put nulls first in ascending order (00 before 7F) and last in descending order (FF
// after 80). Each descending marker is the bitwise complement of its ascending one.
constexpr uint8_t kPresentAscending = 0x7F;
constexpr uint8_t kPresentDescending = 0x80;
constexpr uint8_t kNullAscending = 0x00;
constexpr uint8_t kNullDescending = 0xFF;
constexpr uint16_t kGeneralSortOrder = 1033;
constexpr uint8_t kGeneralVersion = 1;
constexpr uint16_t kWindows1252 = 1252;
constexpr size_t kBinaryGroup = 8;
constexpr size_t kDateTimeExtendedSize = 42;
// Greater than any count of bytes a group can hold (1 to 8), so at equal data a value that goes on
// sorts after one that ends.
constexpr uint8_t kBinaryMoreFollows = 0x09;

// The common answer when a value holds another variant alternative than the column type needs, or
// has the wrong length or range.
Error Mismatch(const KeyColumn& column) {
  return Error{kErrInvalidArgument, "Der Wert passt nicht zum Spaltentyp " + std::to_string(column.type) +
                                        " des Indexschlüssels."};
}

// Inverting every bit reverses the unsigned order: 01 < 02 becomes FE > FD. It runs to the end of
// the buffer, so call it before appending anything that must stay as it is.
void Flip(std::vector<uint8_t>& out, size_t start) {
  for (size_t k = start; k < out.size(); ++k) out[k] = static_cast<uint8_t>(~out[k]);
}

// Only the low `length` bytes are written. A negative number cast to 64 bits still comes out as
// its shorter two's complement form: -1 with length 2 gives FF FF.
void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, int length) {
  for (int k = length - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Two's complement with the sign bit inverted sorts as unsigned.
void AppendInteger(std::vector<uint8_t>& out, int64_t value, int length, bool ascending) {
  const size_t start = out.size();
  AppendBigEndian(out, static_cast<uint64_t>(value), length);
  // With two bytes, -1 becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01, which is ascending.
  // Descending turns the last into 7F FE.
  out[start] ^= 0x80;
  if (!ascending) Flip(out, start);
}

// Positive IEEE values sort as unsigned once the sign bit is set; negative ones
// once every bit is inverted.
void AppendReal(std::vector<uint8_t>& out, uint64_t bits, int length, bool ascending) {
  const size_t start = out.size();
  AppendBigEndian(out, bits, length);
  // The sign is read before anything is inverted. As Singles, -2.0 (C0000000) becomes 3FFFFFFF,
  // -1.0 (BF800000) becomes 407FFFFF and 1.0 (3F800000) becomes BF800000.
  const bool negative = (out[start] & 0x80) != 0;
  if (negative) {
    Flip(out, start);
  } else {
    out[start] ^= 0x80;
  }
  if (!ascending) Flip(out, start);
}

// Groups of eight bytes, each followed by 9 when more data follows or by the
// number of bytes it really holds; descending inverts the data, not the 9s.
void AppendBinary(std::vector<uint8_t>& out, std::span<const uint8_t> bytes, bool ascending) {
  // An empty value adds no group at all, so its key is just the marker byte. Ten bytes ascending
  // give eight bytes, 09, the last two bytes with six zeros, and 02.
  for (size_t offset = 0; offset < bytes.size(); offset += kBinaryGroup) {
    const size_t length = std::min(kBinaryGroup, bytes.size() - offset);
    const size_t start = out.size();
    out.insert(out.end(), bytes.begin() + offset, bytes.begin() + offset + length);
    out.resize(start + kBinaryGroup, 0);
    const bool last = offset + length == bytes.size();
    // Done after the padding and before the count: the zeros become FF with the data, while the
    // byte that follows is handled on its own.
    if (!ascending) Flip(out, start);
    const uint8_t tail = last ? static_cast<uint8_t>(length) : kBinaryMoreFollows;
    // The closing count is inverted when descending: 8 becomes F7. A longer value with the same
    // first eight bytes has 09 there and so sorts before it, as descending order wants.
    out.push_back(ascending || !last ? tail : static_cast<uint8_t>(~tail));
  }
}

// Stored: Data1, Data2, Data3 little-endian, then eight bytes as they are.
void AppendGuid(std::vector<uint8_t>& out, std::span<const uint8_t> stored, bool ascending) {
  // The three little-endian fields are reversed so their most significant byte comes first. The 16
  // bytes then fill two binary groups, 18 bytes in the key with the trailing 09 and 08. The caller
  // has checked the length.
  uint8_t fields[16];
  std::reverse_copy(stored.begin(), stored.begin() + 4, fields);
  std::reverse_copy(stored.begin() + 4, stored.begin() + 6, fields + 4);
  std::reverse_copy(stored.begin() + 6, stored.begin() + 8, fields + 6);
  std::copy(stored.begin() + 8, stored.end(), fields + 8);
  AppendBinary(out, fields, ascending);
}

// Stored: sign byte, then four 32-bit words most significant first, each
// little-endian. Jet 4 inverts negative ascending and positive descending
// values, then marks the sign in the first byte.
void AppendDecimal(std::vector<uint8_t>& out, std::span<const uint8_t> stored, bool ascending) {
  const size_t start = out.size();
  const bool negative = (stored[0] & 0x80) != 0;
  // This only holds the place of the sign byte; the last line of the function overwrites it.
  out.push_back(stored[0]);
  for (size_t word = 1; word < 17; word += 4) {
    out.insert(out.end(), std::make_reverse_iterator(stored.begin() + word + 4),
               std::make_reverse_iterator(stored.begin() + word));
  }
  // True for a negative value ascending and for a positive one descending. The sign mark is set
  // afterwards, so the inversion does not reach it.
  if (negative == ascending) Flip(out, start);
  out[start] = negative ? 0x00 : 0xFF;
}

bool IsText(const KeyColumn& column) { return column.type == kText || column.type == kMemo; }

// Text whose sort order has keys for some characters only.
bool IsPartlyKnownText(JetVersion version, const KeyColumn& column) {
  return version != JetVersion::kJet3 && IsText(column) && column.collation_version == 0 &&
         IsPartlyKnownSortOrder(column.collation);
}

// UTF-16 files: version 0 is "General legacy", version 1 the "General" order
// of Access 2010 and later.
Status CheckSortOrder(JetVersion version, const KeyColumn& column) {
  // Jet 3 is judged by code page and ignores the collation version; the other formats are judged
  // by version and ignore the code page.
  const bool general = column.collation == kGeneralSortOrder &&
                       (version == JetVersion::kJet3 ? column.code_page == kWindows1252
                                                     : column.collation_version <= kGeneralVersion);
  if (general) return {};
  const std::string refused = "Die Sortierfolge " + std::to_string(column.collation) + " (Version " +
                              std::to_string(column.collation_version) + ", Codepage " +
                              std::to_string(column.code_page) + ") wird für Indexschlüssel nicht unterstützt";
  // Still a refusal, only with a fuller message. AppendColumnKey asks IsPartlyKnownText itself to
  // let such a column through.
  if (IsPartlyKnownText(version, column))
    return Error{kJetNotSupported, refused + ": nur für einige Zeichen sind ihre Schlüssel bekannt."};
  return Error{kJetNotSupported, refused + "."};
}

// Eight chars are enough: a 16-bit unit prints as at most "U+FFFF", six characters and the
// terminator.
std::string UnitName(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

Status AppendText(JetVersion version, const KeyColumn& column, const KeyValue& value,
                  std::vector<uint8_t>& out, std::vector<char16_t>* ignored) {
  // Jet 3 text arrives as code page bytes, text of the other formats as UTF-16; the wrong
  // alternative is a mismatch.
  if (version != JetVersion::kJet3) {
    const auto* text = std::get_if<std::u16string>(&value);
    if (!text) return Mismatch(column);
    // Must come before the choice by version: these sort orders have version 0 too and would
    // otherwise get General legacy keys.
    if (IsPartlyKnownText(version, column)) {
      // An empty result means every character had a key. Otherwise the whole value is refused, and
      // AppendColumnKey cuts off whatever was appended.
      const std::optional<char16_t> unknown = AppendPartlyKnownText(column.collation, *text, column.ascending, out);
      if (!unknown) return {};
      return Error{kJetNotSupported, "Das Zeichen " + UnitName(*unknown) + " hat in der Sortierfolge " +
                                         std::to_string(column.collation) + " keinen bekannten Indexschlüssel."};
    }
    if (column.collation_version == kGeneralVersion) {
      AppendGeneralText(*text, column.ascending, out, ignored);
    } else {
      AppendGeneralLegacyText(*text, column.ascending, out, ignored);
    }
    return {};
  }
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
  if (!bytes) return Mismatch(column);
  AppendGeneral97Text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                      column.ascending, out);
  return {};
}

Status AppendBytes(const KeyColumn& column, const KeyValue& value, std::vector<uint8_t>& out) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
  if (!bytes) return Mismatch(column);
  // The length checks guard the fixed offsets that AppendGuid and AppendDecimal read. Plain binary
  // may have any length.
  switch (column.type) {
    case kGuid:
      if (bytes->size() != 16) return Mismatch(column);
      AppendGuid(out, *bytes, column.ascending);
      return {};
    case kDecimal:
      if (bytes->size() != 17) return Mismatch(column);
      AppendDecimal(out, *bytes, column.ascending);
      return {};
    case kDateTimeExtended:  // its ASCII digits keyed as Binary
      if (bytes->size() != kDateTimeExtendedSize) return Mismatch(column);
      AppendBinary(out, *bytes, column.ascending);
      return {};
    default:
      AppendBinary(out, *bytes, column.ascending);
      return {};
  }
}

bool IsWholeNumber(uint8_t type) { return type <= kCurrency || type == kComplex || type == kBigInt; }

Status AppendNumber(const KeyColumn& column, const KeyValue& value, std::vector<uint8_t>& out) {
  if (IsWholeNumber(column.type)) {
    const auto* number = std::get_if<int64_t>(&value);
    if (!number) return Mismatch(column);
    // A Byte is unsigned, so it goes out without the sign bit change: 5 is 05 ascending and FA
    // descending.
    if (column.type == kByte) {
      if (*number < 0 || *number > 0xFF) return Mismatch(column);
      out.push_back(static_cast<uint8_t>(column.ascending ? *number : ~*number));
      return {};
    }
    // The eight-byte types left over here are Currency and BigInt.
    const int length = column.type == kInteger ? 2 : column.type == kLong || column.type == kComplex ? 4 : 8;
    AppendInteger(out, *number, length, column.ascending);
    return {};
  }
  const auto* real = std::get_if<double>(&value);
  if (!real) return Mismatch(column);
  // Narrowed to float first, since a Single's key is made from its four-byte pattern. Double and
  // DateTime use all eight bytes.
  if (column.type == kSingle) {
    AppendReal(out, std::bit_cast<uint32_t>(static_cast<float>(*real)), 4, column.ascending);
  } else {
    AppendReal(out, std::bit_cast<uint64_t>(*real), 8, column.ascending);
  }
  return {};
}

// Yes/No is never null: its value is the null-mask bit itself.
Status AppendBoolean(const KeyColumn& column, const KeyValue& value, std::vector<uint8_t>& out) {
  const auto* flag = std::get_if<bool>(&value);
  if (!flag) return Mismatch(column);
  out.push_back(column.ascending ? kPresentAscending : kPresentDescending);
  // True sorts before false when ascending (7F 00, then 7F FF) and after it when descending (80 FF
  // after 80 00).
  out.push_back(*flag == column.ascending ? 0x00 : 0xFF);
  return {};
}

}  // namespace

Status CheckKeyColumn(JetVersion version, const KeyColumn& column) {
  if (column.type == kBoolean) return {};
  const bool ace_type = column.type == kComplex || column.type == kBigInt || column.type == kDateTimeExtended;
  // Decimal and the three later types are accepted for kJet4 only; the rest do not depend on the
  // version.
  const bool known = (column.type >= kByte && column.type <= kText) || column.type == kMemo ||
                     column.type == kGuid ||
                     ((column.type == kDecimal || ace_type) && version == JetVersion::kJet4);
  if (!known) {
    return Error{kJetNotSupported,
                 "Spalten vom Typ " + std::to_string(column.type) + " können nicht indiziert werden."};
  }
  return IsText(column) ? CheckSortOrder(version, column) : Status{};
}

Status AppendColumnKey(JetVersion version, const KeyColumn& column, const KeyValue& value,
                       std::vector<uint8_t>& out, std::vector<char16_t>* ignored) {
  // Handled before the null test, so a null given for a Yes/No column is a mismatch and not a null
  // key.
  if (column.type == kBoolean) return AppendBoolean(column, value, out);
  // Partly known text goes on although the check refuses it: whether it can be keyed depends on
  // the characters of this value.
  if (Status supported = CheckKeyColumn(version, column); !supported && !IsPartlyKnownText(version, column))
    return supported;
  // A null is one byte with nothing after it, whatever the column type.
  if (std::holds_alternative<std::monostate>(value)) {
    out.push_back(column.ascending ? kNullAscending : kNullDescending);
    return {};
  }
  const size_t start = out.size();
  out.push_back(column.ascending ? kPresentAscending : kPresentDescending);
  Status appended = IsText(column)
                        ? AppendText(version, column, value, out, ignored)
                    : column.type == kBinary || column.type == kGuid || column.type == kDecimal ||
                              column.type == kDateTimeExtended
                        ? AppendBytes(column, value, out)
                        : AppendNumber(column, value, out);
  // Takes back the marker and any partial data, so on failure the buffer again ends with the
  // previous column's part.
  if (!appended) out.resize(start);
  return appended;
}

Result<std::vector<uint8_t>> EncodeKey(JetVersion version, std::span<const KeyColumn> columns,
                                       std::span<const KeyValue> values, std::vector<char16_t>* ignored) {
  if (columns.size() != values.size()) {
    return Error{kErrInvalidArgument, "Anzahl der Werte passt nicht zu den Indexspalten."};
  }
  // Built in a buffer kept per thread and copied out at its final size: one
  // allocation per key instead of one for every time the key outgrows its room.
  thread_local std::vector<uint8_t> key;
  // The buffer still holds the last key built on this thread, or the start of one that failed.
  // Clearing keeps its capacity.
  key.clear();
  for (size_t k = 0; k < columns.size(); ++k) {
    // The first column that fails ends the whole key; no partial key is returned.
    if (Status appended = AppendColumnKey(version, columns[k], values[k], key, ignored); !appended) {
      return appended.error();
    }
  }
  return std::vector<uint8_t>(key.begin(), key.end());
}

}  // namespace tabfix::jet
