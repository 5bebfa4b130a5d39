#include "dbengine/pages/database_header.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
  int32_t day = 0;
  if (std::isfinite(creation_date) && std::fabs(creation_date) < 2e9)
    day = static_cast<int32_t>(creation_date);
  auto mask = static_cast<uint32_t>(day);
  for (size_t k = 0; k < password.size(); ++k) password[k] ^= static_cast<uint8_t>(mask >> (8 * (k % 4)));
}

}  // namespace

bool DatabaseHeader::HasPassword() const {
  return std::any_of(password.begin(), password.end(), [](uint8_t b) { return b != 0; });
}

void ToggleHeaderMask(std::span<uint8_t> page0, JetVersion version) {
  size_t length = version == JetVersion::kJet3 ? L::kJet3MaskLength : L::kJet4MaskLength;
  if (page0.size() < L::kMaskStart + length) return;
  Rc4Xor(kHeaderMaskKey, page0.subspan(L::kMaskStart, length));
}

Result<DatabaseHeader> DecodeDatabaseHeader(std::span<const uint8_t> page0) {
  if (page0.size() < L::kNeeded) return Unrecognized("die Datei ist zu kurz für einen Datenbankkopf.");
  static constexpr char kJet[] = "Standard Jet DB";
  static constexpr char kAce[] = "Standard ACE DB";
  if (page0[0] != 0x00) return Unrecognized("Seite 0 ist kein Datenbankkopf.");
  const auto* signature = reinterpret_cast<const char*>(page0.data() + L::kSignature);
  if (std::memcmp(signature, kAce, sizeof kAce) == 0 || page0[L::kVersion] >= 2)
    return Unrecognized("Access-2007-Format (ACE) wird nicht unterstützt.");
  if (std::memcmp(signature, kJet, sizeof kJet) != 0)
    return Unrecognized("die Kennung 'Standard Jet DB' fehlt.");

  DatabaseHeader header;
  header.version = page0[L::kVersion] == 0 ? JetVersion::kJet3 : JetVersion::kJet4;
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
  return header;
}

}  // namespace tabfix::jet
