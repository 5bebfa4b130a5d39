// Page 0 of a new Jet 4 file, built as Jet builds it for an empty database
// and then masked (layout: pages/database_header.h). Only the creation date,
// the password and the sort order vary; every other byte is the one Jet
// writes, including the fields whose meaning is unknown. An ACE file's page 0
// is the same but for its engine name, its format version and the sort-order
// version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/format.h"

namespace tabfix::jet {

namespace header_constants {
inline constexpr uint8_t kStartBlock[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                            0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
inline constexpr uint16_t kCodePage = 1252;
inline constexpr size_t kBuildStamp = 0x6A;
inline constexpr uint16_t kBuildStampValue = 0x11A6;
inline constexpr size_t kEngineMark = 0x98;
inline constexpr uint32_t kEngineMarkValue = 0x0654;
inline constexpr size_t kEngineVersion = 0x9C;
inline constexpr char kEngineVersionText[4] = {'4', '.', '0', '\0'};
inline constexpr size_t kWordTable = kJet4PageSize - 512;
inline constexpr size_t kMaxPasswordChars = 20;
// Access 2010 sets this byte in the files of its format version 3.
inline constexpr size_t kAce2010Mark = 0x15;
inline constexpr uint8_t kAce2010Version = 3;
}  // namespace header_constants

// The masked page. `password` (UTF-8, at most 20 characters, empty for none)
// is stored as Jet stores it; `creation_date` is an OLE date.
std::vector<uint8_t> BuildHeaderPage(double creation_date, const std::string& password);

// The masked page 0 of an ACE file of format `version` (2 to 6), without
// password, whose text columns sort in `sort_version` (0 General legacy,
// 1 General).
std::vector<uint8_t> BuildAceHeaderPage(double creation_date, uint8_t version, uint8_t sort_version);
// The same for a file encrypted by an Office scheme, as Access writes it:
// `database_key` (not 0) at 0x3E, the password field the date mask XOR 40
// copies of the key's first byte, and the EncryptionInfo at 0x299 after its
// u16 length, outside the mask.
std::vector<uint8_t> BuildAceHeaderPage(double creation_date, uint8_t version, uint8_t sort_version,
                                        uint32_t database_key, std::span<const uint8_t> encryption_info);

}  // namespace tabfix::jet
