// DBEngine::RepairDatabase: what this engine repairs in place. The header
// page is the one part of a file that can be rebuilt from what the other
// pages show: the page size gives the version, and plain pages mean no
// database key. Its masked fields are kept where they are plausible. Lost
// catalog rows need no repair here: opening finds their tables again
// (dbengine/catalog/lost_tables.h). An ACE file has Jet 4's page size, and
// a Jet 4 header would make it a file of neither format: it is refused by
// what its header still tells.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/failure.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/pages/write_failure.h"

namespace tabfix::dao {
namespace {

namespace L = jet::header_layout;
using jet::JetVersion;

constexpr uint16_t kGeneralSortOrder = 1033;
constexpr uint16_t kWesternCodePage = 1252;

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t at, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(count);
  in.seekg(static_cast<std::streamoff>(at));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The version whose page size puts the global page map (page 1, a data
// page: 0x01 0x01) and the catalog's table definition (page 2, type 0x02 0x01) where they
// belong; nullopt for an encoded or foreign file.
std::optional<JetVersion> VersionFromPages(const std::string& path, uint64_t size) {
  for (JetVersion version : {JetVersion::kJet4, JetVersion::kJet3}) {
    const uint32_t page = jet::PageSizeOf(version);
    if (size % page != 0 || size < 3ull * page) continue;
    const std::vector<uint8_t> map = ReadBytes(path, page, 2);
    const std::vector<uint8_t> catalog = ReadBytes(path, 2ull * page, 2);
    if (map.size() == 2 && map[0] == 0x01 && map[1] == 0x01 && catalog.size() == 2 && catalog[0] == 0x02 && catalog[1] == 0x01) {
      return version;
    }
  }
  return std::nullopt;
}

uint16_t U16(const std::vector<uint8_t>& page, size_t at) { return static_cast<uint16_t>(page[at] | page[at + 1] << 8); }
void PutU16(std::vector<uint8_t>& page, size_t at, uint16_t value) {
  page[at] = static_cast<uint8_t>(value);
  page[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Jet 3 text is read in the header's code page: one that no converter knows
// is damage, and the Western code page Access writes stands in for it.
bool UnknownCodePage(JetVersion version, uint16_t code_page) {
  return version == JetVersion::kJet3 && code_page != 0 && !jet::TextEncoding::Jet3(code_page);
}

// Unmasked fields: a database key on plain pages, a missing sort order, a
// missing or unknown code page, and a Jet 4 creation date that is no date are replaced; a new
// date also clears the password, which is stored relative to it.
void RepairMaskedFields(std::vector<uint8_t>& page, JetVersion version) {
  std::memset(&page[L::kDatabaseKey], 0, 4);
  const size_t sort = version == JetVersion::kJet3 ? L::kJet3SortOrder : L::kJet4SortOrder;
  if (U16(page, sort) == 0) PutU16(page, sort, kGeneralSortOrder);
  if (U16(page, L::kCodePage) == 0 || UnknownCodePage(version, U16(page, L::kCodePage)))
    PutU16(page, L::kCodePage, kWesternCodePage);
  if (version == JetVersion::kJet3) return;
  double date = 0;
  std::memcpy(&date, &page[L::kJet4CreationDate], sizeof date);
  if (std::isfinite(date) && date >= 0 && date < 2958466) return;
  date = 0;
  std::memcpy(&page[L::kJet4CreationDate], &date, sizeof date);
  std::memset(&page[L::kPassword], 0, L::kJet4PasswordLength);
}

std::vector<uint8_t> RebuiltHeader(std::vector<uint8_t> page, JetVersion version) {
  static constexpr uint8_t kStart[4] = {0x00, 0x01, 0x00, 0x00};
  static constexpr char kSignature[16] = "Standard Jet DB";
  std::memcpy(&page[0], kStart, sizeof kStart);
  std::memcpy(&page[L::kSignature], kSignature, sizeof kSignature);
  page[L::kVersion] = version == JetVersion::kJet3 ? 0 : 1;
  std::memset(&page[L::kVersion + 1], 0, L::kMaskStart - L::kVersion - 1);
  jet::Result<jet::DatabaseHeader> header = jet::DecodeDatabaseHeader(page);
  if (header && header->database_key == 0 && !UnknownCodePage(version, header->code_page)) return page;
  jet::ToggleHeaderMask(page, version);
  RepairMaskedFields(page, version);
  jet::ToggleHeaderMask(page, version);
  return page;
}

// "ACE" in the signature, or, where the signature is no longer Jet's, one of
// ACE's format versions (2 Access 2007, 3 2010, 5 2016, 6 2019).
bool HeaderSaysAce(const std::vector<uint8_t>& page) {
  static constexpr char kJet[] = "Standard Jet DB";
  if (page.size() <= L::kVersion) return false;
  const auto* signature = reinterpret_cast<const char*>(&page[L::kSignature]);
  if (std::memcmp(signature + 9, "ACE", 3) == 0) return true;
  const uint8_t version = page[L::kVersion];
  return std::memcmp(signature, kJet, sizeof kJet) != 0 && version >= 2 && version <= 6;
}

// A file that cannot be opened for writing fails with 3051; a write, sync or
// close that fails is numbered by its cause (write_failure.h).
void WriteHeader(const std::string& path, const std::vector<uint8_t>& page) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(jet::kJetNoPermission, "Die Kopfseite von '" + path + "' ließ sich nicht schreiben.");
  int error = jet::PwriteAll(fd, 0, page);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw jet::WriteFailure(path, error);
}

// Opening reads the header and the catalog; a password it lacks is no damage.
std::optional<Failure> OpenFailure(const std::string& path) {
  std::optional<Failure> failure = Suppressed([&] { Database::Open(path, true, "").Close(); });
  if (failure && failure->Number() == jet::kJetNotValidPassword) return std::nullopt;
  return failure;
}

}  // namespace

void DBEngine::RepairDatabase(const std::string& path) const {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw Failure(jet::kJetFileNotFound, "Die Datei '" + path + "' wurde nicht gefunden.");
  if (HeaderSaysAce(ReadBytes(path, 0, L::kVersion + 1))) {
    throw Failure(jet::kJetUnrecognizedFormat,
                  "'" + path + "' wird nicht repariert: Nicht erkanntes Datenbankformat: " +
                      "Access-2007-Format (ACE) wird nicht unterstützt. Die Datei bleibt unverändert.");
  }
  const std::optional<JetVersion> version = VersionFromPages(path, size);
  if (!version) {
    throw Failure(jet::kJetUnrecognizedFormat,
                  "'" + path + "' lässt sich nicht reparieren: weder als Jet-3- noch als Jet-4-Datei " +
                      "erkennbar (oder verschlüsselt).");
  }
  const std::vector<uint8_t> original = ReadBytes(path, 0, jet::PageSizeOf(*version));
  jet::Result<jet::DatabaseHeader> header = jet::DecodeDatabaseHeader(original);
  // The pages read as plain pages: a database key says the header is damaged.
  if (header && header->version == *version && header->database_key == 0 &&
      !UnknownCodePage(*version, header->code_page)) {
    // Nothing here to repair in place: a damage beyond the header fails.
    if (auto failure = OpenFailure(path)) {
      throw Failure(failure->Number(), "'" + path + "' lässt sich nicht an Ort und Stelle reparieren: " + failure->Text());
    }
    return;
  }
  WriteHeader(path, RebuiltHeader(original, *version));
  if (auto failure = OpenFailure(path)) {
    throw Failure(failure->Number(), "'" + path + "': die Kopfseite wurde erneuert, die Datenbank lässt sich trotzdem " +
                                         "nicht öffnen: " + failure->Text());
  }
}

}  // namespace tabfix::dao
