/*
 * Builds page 0 of a new database file in memory and returns its bytes. PlainPage fills a zeroed
 * page with unmasked values, the Jet or ACE builder adds what differs for its format, and
 * ToggleHeaderMask comes last, once every field is in place. The creation date is stored on the
 * page and also masks the password area, so both must come from the same value.
 */
#include "dbengine/writer/header_writer.h"

#include <cmath>
#include <cstring>

#include "common/failure.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/writer/text_writer.h"

namespace tabfix::jet {
namespace {

namespace H = header_layout;
namespace K = header_constants;

// Both signatures are 15 characters plus the closing zero: PlainPage accepts only arrays of 16 and
// copies the zero too.
constexpr char kJetSignature[] = "Standard Jet DB";
constexpr char kAceSignature[] = "Standard ACE DB";
constexpr uint16_t kGeneralSortOrder = 1033;

// The password area: UTF-16LE padded with zeros, XORed with the creation
// date's day number, so a file without password does not hold zeros there.
void StorePassword(std::span<uint8_t> page, double creation_date, std::vector<uint8_t> bytes) {
  // Pads a short password and would silently cut a long one, so the length has to be checked
  // before.
  bytes.resize(H::kJet4PasswordLength, 0);
  // The time of day is dropped. Going through int32_t keeps a negative date defined. Day 45000 is
  // 0xAFC8, so the mask repeats C8 AF 00 00 over the area.
  auto day = static_cast<uint32_t>(static_cast<int32_t>(creation_date));
  for (size_t k = 0; k < bytes.size(); ++k) page[H::kPassword + k] = bytes[k] ^ static_cast<uint8_t>(day >> (8 * (k % 4)));
}

// The unmasked page.
std::vector<uint8_t> PlainPage(const char (&signature)[16], uint8_t version, double creation_date,
                               const std::string& password, uint8_t sort_version) {
  std::vector<uint8_t> page(kJet4PageSize, 0);
  PutU8(page, 1, 0x01);
  std::memcpy(page.data() + H::kSignature, signature, sizeof signature);
  PutU8(page, H::kVersion, version);
  std::memcpy(page.data() + H::kMaskStart, K::kStartBlock, sizeof K::kStartBlock);
  PutU16(page, H::kCodePage, K::kCodePage);
  StorePassword(page, creation_date, Utf16LeBytes(Utf8ToUtf16(password)));
  PutU16(page, K::kBuildStamp, K::kBuildStampValue);
  PutU16(page, H::kJet4SortOrder, kGeneralSortOrder);
  PutU8(page, H::kJet4SortVersion, sort_version);
  uint64_t date_bits;
  std::memcpy(&date_bits, &creation_date, sizeof date_bits);
  PutLe(page, H::kJet4CreationDate, date_bits, 8);
  PutU32(page, K::kEngineMark, K::kEngineMarkValue);
  std::memcpy(page.data() + K::kEngineVersion, K::kEngineVersionText, sizeof K::kEngineVersionText);
  PutU16(page, K::kWordTable, 0x0101);
  // Fills the rest of the page with words, stored as the bytes 00 01.
  for (size_t at = K::kWordTable + 2; at < page.size(); at += 2) PutU16(page, at, 0x0100);
  return page;
}

}  // namespace

std::vector<uint8_t> BuildHeaderPage(double creation_date, const std::string& password) {
  std::vector<uint8_t> page =
      PlainPage(kJetSignature, static_cast<uint8_t>(JetVersion::kJet4), creation_date, password, 0);
  ToggleHeaderMask(page, JetVersion::kJet4);
  return page;
}

std::vector<uint8_t> BuildAceHeaderPage(double creation_date, uint8_t version, uint8_t sort_version) {
  // Key 0 stands for no encryption; the empty info is then never looked at.
  return BuildAceHeaderPage(creation_date, version, sort_version, 0, {});
}

std::vector<uint8_t> BuildAceHeaderPage(double creation_date, uint8_t version, uint8_t sort_version,
                                        uint32_t database_key, std::span<const uint8_t> encryption_info) {
  std::vector<uint8_t> page = PlainPage(kAceSignature, version, creation_date, "", sort_version);
  if (version == K::kAce2010Version) PutU8(page, K::kAce2010Mark, 0x01);
  if (database_key != 0) {
    // The info must end before the word table. This limit also keeps its size within the u16
    // written below.
    if (encryption_info.size() > K::kWordTable - office_info_layout::kInfo)
      throw Failure(kJetInvalidArgument, "Die Verschlüsselungsangaben passen nicht auf die Kopfseite.");
    PutU32(page, H::kDatabaseKey, database_key);
    // Replaces the whole area PlainPage filled for the empty password. With a low key byte of 5A
    // and day 45000 it starts 92 F5 5A 5A.
    StorePassword(page, creation_date, std::vector<uint8_t>(H::kJet4PasswordLength, static_cast<uint8_t>(database_key)));
    PutU16(page, office_info_layout::kLength, static_cast<uint16_t>(encryption_info.size()));
    std::memcpy(page.data() + office_info_layout::kInfo, encryption_info.data(), encryption_info.size());
  }
  ToggleHeaderMask(page, JetVersion::kJet4);
  return page;
}

}  // namespace tabfix::jet
