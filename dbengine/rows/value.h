// A column value as the engine hands it out, tagged with its DAO type code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tabfix::jet {

// DAO's Field.Type codes.
enum class DaoType : int {
  kBoolean = 1,
  kByte = 2,
  kInteger = 3,
  kLong = 4,
  kCurrency = 5,
  kSingle = 6,
  kDouble = 7,
  kDate = 8,
  kBinary = 9,
  kText = 10,
  kLongBinary = 11,  // OLE Object
  kMemo = 12,
  kGuid = 15,
  kBigInt = 16,  // ACE Large Number
  kDecimal = 20,
  kDateTimeExtended = 26,
};

// The DAO type of a stored Jet type code. An ACE complex column (attachment,
// multi-value, version history) reads as Long: the complex value id its row
// holds. Codes this engine does not know (the 0x11 blob of system tables)
// read as Binary: their bytes are kept, never interpreted.
DaoType DaoTypeOfJetType(uint8_t jet_type);

struct Currency {
  int64_t scaled = 0;  // amount x 10000
  auto operator<=>(const Currency&) const = default;
};

// Days since 1899-12-30; the fraction is the time of day, counted forward
// also for negative days (-1.25 is 1899-12-29 06:00).
struct DateTime {
  double days = 0;
  auto operator<=>(const DateTime&) const = default;
};

// ACE Date/Time Extended: day 0 is 0001-01-01; the time of day in seconds
// and 100 ns units. Valid up to 9999-12-31 23:59:59.9999999.
struct DateTimeExtended {
  int32_t days = 0;
  uint32_t seconds = 0;
  uint32_t ticks = 0;  // below one second, in 100 ns
  // "YYYY-MM-DD HH:MM:SS.fffffff"
  std::string ToString() const;
  auto operator<=>(const DateTimeExtended&) const = default;
};

struct Guid {
  std::array<uint8_t, 16> bytes{};  // Windows GUID memory order
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as DAO shows it.
  std::string ToString() const;
  auto operator<=>(const Guid&) const = default;
};

struct Decimal {
  bool negative = false;
  uint8_t precision = 0;
  uint8_t scale = 0;
  std::array<uint32_t, 4> magnitude{};  // unscaled, most significant word first
  // Plain decimal text: "-12.50" for scale 2; no exponent.
  std::string ToString() const;
  // The same number with `scale` digits after the point, rounded half away
  // from zero; nothing when it needs more than `precision` digits.
  std::optional<Decimal> Rescaled(uint8_t precision, uint8_t scale) const;
  auto operator<=>(const Decimal&) const = default;
};

using Bytes = std::vector<uint8_t>;

class Value {
 public:
  using Payload = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, Currency, float, double,
                               DateTime, Bytes, std::string, Guid, Decimal, int64_t, DateTimeExtended>;

  static Value Null(DaoType type) { return Value(type, std::monostate{}); }
  Value(DaoType type, Payload payload) : type_(type), payload_(std::move(payload)) {}

  DaoType type() const { return type_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(payload_); }
  const Payload& payload() const { return payload_; }
  // The payload of a non-null value of the matching type; throws
  // std::bad_variant_access otherwise.
  template <typename T>
  const T& As() const { return std::get<T>(payload_); }

  bool operator==(const Value&) const = default;

 private:
  DaoType type_;
  Payload payload_;
};

}  // namespace tabfix::jet
