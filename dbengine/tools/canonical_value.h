// Values in the canonical text form of the dump format that the independent
// readers print (shared/tools/README.md), so our dump can be compared with
// theirs byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tabfix::jetdump {

// Decimal text in any notation ("1.5e-05", "3.5000", "-0") in its minimal
// plain form: no exponent, no trailing zeros, no trailing point, "0" for zero.
std::string PlainDecimal(std::string_view text);

std::string CanonSingle(float value);   // 8 significant digits
std::string CanonDouble(double value);  // 16 significant digits; "NaN", "Infinity", "-Infinity"
std::string CanonCurrency(int64_t tenThousandths);
// Unscaled magnitude as four 32-bit words, most significant first.
std::string CanonDecimal(bool negative, const uint32_t (&magnitude)[4], int scale);

// "YYYY-MM-DDTHH:MM:SS" for a stored day number, rounded to the second the way
// the canonical rules round (through whole milliseconds, then half up), with
// Jet's rule for days before 1899-12-30: the time of day counts forward.
std::string CanonDate(double storedDays);
// "YYYY-MM-DDTHH:MM:SS.nnnnnnnnn" of an ACE extended date: days from
// 0001-01-01, seconds of the day, 100 ns units.
std::string CanonDateTimeExtended(int32_t days, uint32_t seconds, uint32_t ticks);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the 16 stored bytes.
std::string CanonGuid(std::span<const uint8_t, 16> bytes);

// Lower-case hex, or "sha256:<hex>" when longer than hashOver bytes.
std::string CanonBinary(std::span<const uint8_t> bytes, std::optional<size_t> hashOver);

}  // namespace tabfix::jetdump
