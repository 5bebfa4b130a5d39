#include "dbengine/pages/database_header.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4.h"

namespace tabfix::jet {
namespace {

namespace L = header_layout;

constexpr std::array<uint8_t, 4> kHeaderMaskKey = {0xC7, 0xDA, 0x39, 0x6B};

Error Unrecognized(const std::string& why) {
  return Error{kJetUnrecognizedFormat, "Nicht erkanntes Datenbankformat: " + why};
}

// Jet4 masks the password a second time with the creation date's day number.
void UnmaskJet4Password(std::vector<uint8_t>& password, double creation_date) {
  // Converting a NaN, an infinity or a double beyond the int32_t range would be undefined, so such
  // dates leave day at 0, and XOR with 0 keeps the password bytes as they are.
  int32_t day = 0;
  if (std::isfinite(creation_date) && std::fabs(creation_date) < 2e9)
    day = static_cast<int32_t>(creation_date);
  auto mask = static_cast<uint32_t>(day);
  // Day 36526 is 0x8EAE, so the repeating mask is AE 8E 00 00: bytes 0, 4, 8 are XORed with AE and
  // bytes 1, 5, 9 with 8E.
  for (size_t k = 0; k < password.size(); ++k) password[k] ^= static_cast<uint8_t>(mask >> (8 * (k % 4)));
}

// What keyboards and input methods give: Latin, Greek, Cyrillic, Hebrew,
// Arabic, Thai, punctuation and currency signs, kana, CJK ideographs, Hangul,
// full-width forms. Controls, surrogates and private use are left out.
constexpr std::array<std::pair<char16_t, char16_t>, 15> kTypeable = {{
    {0x0020, 0x007E}, {0x00A0, 0x024F}, {0x0370, 0x052F}, {0x0590, 0x06FF}, {0x0E00, 0x0E7F},
    {0x1E00, 0x1EFF}, {0x2010, 0x2027}, {0x2030, 0x205E}, {0x20A0, 0x20BF}, {0x2100, 0x214F},
    {0x3000, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF01, 0xFF9F}, {0xFFE0, 0xFFE6},
}};

bool Typeable(char16_t c) {
  return std::any_of(kTypeable.begin(), kTypeable.end(),
                     [c](auto range) { return c >= range.first && c <= range.second; });
}

// Characters up to the first zero, then zeros only, and no more than `most`.
template <typename Char>
bool ReadablePadded(const std::vector<Char>& chars, size_t most, bool (*typeable)(Char)) {
  auto end = std::find(chars.begin(), chars.end(), Char{0});
  return static_cast<size_t>(end - chars.begin()) <= most && std::all_of(chars.begin(), end, typeable) &&
         std::all_of(end, chars.end(), [](Char c) { return c == 0; });
}

}  // namespace

bool DatabaseHeader::HasPassword() const {
  return std::any_of(password.begin(), password.end(), [](uint8_t b) { return b != 0; });
}

// Jet3 bytes are in the code page, which may itself be damaged: any byte but
// a control character counts.
bool DatabaseHeader::PasswordReadable() const {
  if (version == JetVersion::kJet3)
    return ReadablePadded<uint8_t>(password, L::kJet3PasswordChars,
                                   [](uint8_t b) { return b >= 0x20 && b != 0x7F; });
  std::vector<char16_t> units(password.size() / 2);
  for (size_t k = 0; k < units.size(); ++k)
    units[k] = static_cast<char16_t>(password[2 * k] | password[2 * k + 1] << 8);
  return ReadablePadded<char16_t>(units, units.size(), Typeable);
}

void ToggleHeaderMask(std::span<uint8_t> page0, JetVersion version) {
  size_t length = version == JetVersion::kJet3 ? L::kJet3MaskLength : L::kJet4MaskLength;
  // A buffer that is too short is left wholly untouched, not partly unmasked.
  if (page0.size() < L::kMaskStart + length) return;
  Rc4Xor(kHeaderMaskKey, page0.subspan(L::kMaskStart, length));
}

Result<DatabaseHeader> DecodeDatabaseHeader(std::span<const uint8_t> page0) {
  if (page0.size() < L::kNeeded) return Unrecognized("die Datei ist zu kurz für einen Datenbankkopf.");
  static constexpr char kJet[] = "Standard Jet DB";
  static constexpr char kAce[] = "Standard ACE DB";
  if (page0[0] != 0x00) return Unrecognized("Seite 0 ist kein Datenbankkopf.");
  const auto* signature = reinterpret_cast<const char*>(page0.data() + L::kSignature);
  const uint8_t format = page0[L::kVersion];
  DatabaseHeader header;
  if (std::memcmp(signature, kAce, sizeof kAce) == 0) {
    if (format < kFirstAceVersion || format > kLastAceVersion)
      return Unrecognized("unbekannte Version " + std::to_string(format) + " des Access-2007-Formats (ACE).");
    header.ace_version = format;
  } else if (std::memcmp(signature, kJet, sizeof kJet) != 0) {
    return Unrecognized("die Kennung 'Standard Jet DB' fehlt.");
  } else if (format > 1) {
    return Unrecognized("die Formatversion " + std::to_string(format) + " passt nicht zur Kennung 'Standard Jet DB'.");
  } else {
    header.version = format == 0 ? JetVersion::kJet3 : JetVersion::kJet4;
  }
  std::vector<uint8_t> plain(page0.begin(), page0.begin() + L::kNeeded);
  ToggleHeaderMask(plain, header.version);
  ByteView view(plain);
  bool jet3 = header.version == JetVersion::kJet3;
  header.code_page = view.U16(L::kCodePage);
  header.database_key = view.U32(L::kDatabaseKey);
  size_t password_length = jet3 ? L::kJet3PasswordLength : L::kJet4PasswordLength;
  header.password.assign(plain.begin() + L::kPassword, plain.begin() + L::kPassword + password_length);
  if (jet3) {
    header.sort_order = view.U16(L::kJet3SortOrder);
  } else {
    header.sort_order = view.U16(L::kJet4SortOrder);
    header.sort_version = view.U8(L::kJet4SortVersion);
    header.creation_date = view.F64(L::kJet4CreationDate);
    UnmaskJet4Password(header.password, header.creation_date);
  }
  // ACE keeps no password here: a password means encryption.
  if (header.IsAce()) std::fill(header.password.begin(), header.password.end(), uint8_t{0});
  return header;
}

}  // namespace tabfix::jet
