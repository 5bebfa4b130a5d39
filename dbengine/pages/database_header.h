// Page 0: the database header.
//
//  Jet3   Jet4   size  field
//  0x00   0x00   1     page type 0x00
//  0x04   0x04   16    "Standard Jet DB\0" ("Standard ACE DB" in .accdb files)
//  0x14   0x14   1     format version: 0 Jet3, 1 Jet4; ACE (Jet 4 layout):
//                      2 Access 2007, 3 2010, 4 2013, 5 2016, 6 2019
//  ---- from 0x18 on, 126 (Jet3) / 128 (Jet4) bytes are masked with the RC4
//       stream of the key C7 DA 39 6B; the offsets below are unmasked ----
//  0x3A   -      2     Jet3 sort order (collation id, 1033 = General)
//  0x3C   0x3C   2     code page (Jet3 text; irrelevant for Jet4 UTF-16)
//  0x3E   0x3E   4     database key: not 0 = pages 1.. are RC4-encoded (ACE:
//                      encrypted by an Office scheme)
//  0x42   0x42   20/40 database password: Jet3 bytes in the code page; Jet4
//                      UTF-16LE, XORed again with the creation date's integer
//                      part as 4 LE bytes repeated (so no password is not 0s)
//  -      0x6E   2     Jet4 sort order (collation id)
//  -      0x71   1     Jet4 collation version (0 = General, legacy)
//  -      0x72   8     Jet4 creation date (OLE date double)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/format.h"
#include "dbengine/pages/result.h"

namespace tabfix::jet {

namespace header_layout {
inline constexpr size_t kSignature = 0x04;
inline constexpr size_t kVersion = 0x14;
inline constexpr size_t kMaskStart = 0x18;
inline constexpr size_t kJet3MaskLength = 126;
inline constexpr size_t kJet4MaskLength = 128;
inline constexpr size_t kJet3SortOrder = 0x3A;
inline constexpr size_t kCodePage = 0x3C;
inline constexpr size_t kDatabaseKey = 0x3E;
inline constexpr size_t kPassword = 0x42;
inline constexpr size_t kJet3PasswordLength = 20;
inline constexpr size_t kJet4PasswordLength = 40;
inline constexpr size_t kJet3PasswordChars = 14;  // what Jet 3 takes of the 20 bytes
inline constexpr size_t kJet4SortOrder = 0x6E;
inline constexpr size_t kJet4SortVersion = 0x71;
inline constexpr size_t kJet4CreationDate = 0x72;
// Smallest prefix of page 0 that holds every field above.
inline constexpr size_t kNeeded = 0x18 + kJet4MaskLength;
}  // namespace header_layout

inline constexpr uint8_t kFirstAceVersion = 2;
inline constexpr uint8_t kLastAceVersion = 6;

struct DatabaseHeader {
  // ACE files have Jet 4's layouts and say kJet4 here; ace_version tells them apart.
  JetVersion version = JetVersion::kJet4;
  uint8_t ace_version = 0;  // the format version of an ACE file, 0 for Jet files
  uint16_t code_page = 0;
  uint16_t sort_order = 0;
  uint8_t sort_version = 0;
  uint32_t database_key = 0;
  double creation_date = 0;
  // Unmasked password bytes (Jet3: code page bytes, Jet4: UTF-16LE), padded
  // with zeros. Never printed or logged.
  std::vector<uint8_t> password;

  uint32_t PageSize() const { return PageSizeOf(version); }
  bool IsAce() const { return ace_version != 0; }
  bool HasPassword() const;
  // True for no password and for one a user can have typed: characters of
  // keyboard scripts, then only zero padding, at most 14 (Jet3) or 20 (Jet4)
  // characters. Noise filling the Jet4 field passes about 3 times in a million.
  bool PasswordReadable() const;
};

// Unmasks a copy of the first bytes of page 0 and reads its fields. Fails with
// 3343 when the bytes are no Jet3, Jet4 or ACE header.
Result<DatabaseHeader> DecodeDatabaseHeader(std::span<const uint8_t> page0);

// XORs the masked region of page 0 in place; applying it twice restores it.
void ToggleHeaderMask(std::span<uint8_t> page0, JetVersion version);

}  // namespace tabfix::jet
