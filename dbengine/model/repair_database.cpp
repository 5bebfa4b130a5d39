// DBEngine::RepairDatabase: what this engine repairs in place. The header
// page is the one part of a file that can be rebuilt from what the other
// pages show: the page size gives Jet 3 or the 4096-byte formats, the table
// definitions tell ACE from Jet 4 and the ACE version a file needs, pages
// that read plain or with the header's database key give the key, the
// catalog's text columns give the sort order and code page. Its masked
// fields are kept where they are plausible; a password no user can have
// typed is cleared. An encrypted ACE file's pages read only with its
// password: its header is rebuilt from the encryption info, which page 0
// keeps outside the masked fields. Lost catalog rows need no repair here:
// opening finds their tables again (dbengine/catalog/lost_tables.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/file_page_source.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4_page_source.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/pages/write_failure.h"
#include "dbengine/tabledef/ace_features.h"
#include "dbengine/tabledef/tdef_reader.h"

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

uint16_t U16(const std::vector<uint8_t>& page, size_t at) { return static_cast<uint16_t>(page[at] | page[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& page, size_t at) {
  return U16(page, at) | static_cast<uint32_t>(U16(page, at + 2)) << 16;
}
void PutU16(std::vector<uint8_t>& page, size_t at, uint16_t value) {
  page[at] = static_cast<uint8_t>(value);
  page[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(std::vector<uint8_t>& page, size_t at, uint32_t value) {
  PutU16(page, at, static_cast<uint16_t>(value));
  PutU16(page, at + 2, static_cast<uint16_t>(value >> 16));
}

struct Layout {
  JetVersion version;
  uint32_t database_key;
  uint8_t ace_version = 0;  // 0 for Jet 3 and Jet 4
  bool office_encrypted = false;
};

std::unique_ptr<jet::PageSource> Pages(const std::string& path, const Layout& layout) {
  auto file = std::make_unique<jet::FilePageSource>(path, jet::PageSizeOf(layout.version));
  if (layout.database_key == 0) return file;
  return std::make_unique<jet::Rc4PageSource>(std::move(file), layout.database_key);
}

bool StartsAs(jet::PageSource& pages, uint32_t number, uint8_t type) {
  jet::Result<jet::Page> page = pages.Read(number);
  return page && page->view().size() >= 2 && page->view().U8(0) == type && page->view().U8(1) == 0x01;
}

// The database key where the header keeps it, whatever else is damaged: the
// masked bytes before it are the same for both versions.
uint32_t StoredKey(std::vector<uint8_t> prefix) {
  if (prefix.size() < L::kNeeded) return 0;
  jet::ToggleHeaderMask(prefix, JetVersion::kJet4);
  return U32(prefix, L::kDatabaseKey);
}

// The version whose page size puts the global page map (page 1, a data page:
// 0x01 0x01) and the catalog's table definition (page 2, type 0x02 0x01)
// where they belong, read plain or with the key the header holds; nullopt
// for a foreign file or one encoded with a key the header lost (finding it
// from the known page bytes would take 2^32 key schedules).
std::optional<Layout> LayoutFromPages(const std::string& path, uint64_t size, uint32_t stored_key) {
  for (JetVersion version : {JetVersion::kJet4, JetVersion::kJet3}) {
    const uint32_t page = jet::PageSizeOf(version);
    if (size % page != 0 || size < 3ull * page) continue;
    for (uint32_t key : {0u, stored_key}) {
      std::unique_ptr<jet::PageSource> pages = Pages(path, {version, key});
      if (StartsAs(*pages, 1, 0x01) && StartsAs(*pages, 2, 0x02)) return Layout{version, key};
      if (stored_key == 0) break;
    }
  }
  return std::nullopt;
}

// The sort order (and Jet 3 code page) that every text column of the
// catalog carries; nullopt when its definition is unreadable or they differ.
struct CatalogText {
  uint16_t sort_order = 0;
  uint8_t sort_version = 0;
  uint16_t code_page = 0;
  bool operator==(const CatalogText&) const = default;
};

std::optional<CatalogText> CatalogTextOf(jet::PageSource& pages, JetVersion version) {
  const jet::TextEncoding names =
      version == JetVersion::kJet4 ? jet::TextEncoding::Jet4() : jet::TextEncoding::Jet3(kWesternCodePage).value();
  jet::Result<jet::TableDefinition> catalog = jet::ReadTableDefinition(pages, 2, version, names);
  if (!catalog) return std::nullopt;
  std::optional<CatalogText> found;
  for (const jet::Column& column : catalog->columns) {
    if (column.type != jet::kJetText && column.type != jet::kJetMemo) continue;
    const CatalogText text{column.collation, column.collation_version, column.code_page};
    if (found && *found != text) return std::nullopt;
    found = text;
  }
  if (found && found->sort_order == 0) return std::nullopt;
  return found;
}

bool KnownCodePage(uint16_t code_page) { return code_page != 0 && jet::TextEncoding::Jet3(code_page).ok(); }

// The Windows code page of a sort order's language, as Access puts it in a
// Jet 4 header (1252 for 1033 and 3082, 936 for 2052, 1250 for 1050).
uint16_t CodePageOfLanguage(uint16_t sort_order) {
  static constexpr std::pair<uint16_t, uint16_t> kByLanguage[] = {
      {0x01, 1256}, {0x02, 1251}, {0x05, 1250}, {0x08, 1253}, {0x0D, 1255}, {0x0E, 1250}, {0x11, 932},
      {0x12, 949},  {0x15, 1250}, {0x18, 1250}, {0x19, 1251}, {0x1B, 1250}, {0x1C, 1250}, {0x1E, 874},
      {0x1F, 1254}, {0x20, 1256}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257}, {0x26, 1257},
      {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2F, 1251}};
  if (sort_order == 0x0804 || sort_order == 0x1004) return 936;  // Chinese, simplified
  if (sort_order == 0x0C1A) return 1251;                         // Serbian, Cyrillic
  const uint16_t language = sort_order & 0x3FF;
  if (language == 0x04) return 950;  // Chinese, traditional
  if (language == 0x1A) return 1250;
  for (const auto& [known, code_page] : kByLanguage)
    if (known == language) return code_page;
  return kWesternCodePage;
}

// A header page rebuilt from what the pages tell, and a phrase for each
// field changed.
struct Rebuild {
  std::vector<uint8_t> page;
  std::vector<std::string> changes;
};

std::string FormatName(const Layout& layout) {
  static constexpr const char* kAceReleases[] = {"2007", "2010", "2013", "2016", "2019"};
  if (layout.ace_version >= 2 && layout.ace_version <= 6)
    return std::string("ACE (Access ") + kAceReleases[layout.ace_version - 2] + ")";
  return layout.version == JetVersion::kJet3 ? "Jet 3" : "Jet 4";
}

// Byte 0x15 of an ACE header: 1 in nearly every Access 2010 file, 0 in the
// others; its meaning is not known, so a plausible value stays.
uint8_t AceByte15(uint8_t stored, uint8_t ace_version) {
  if (stored <= 1) return stored;
  return ace_version == 3 ? 1 : 0;
}

void RepairClearFields(Rebuild& rebuild, const Layout& layout, const std::string& evidence) {
  static constexpr uint8_t kStart[4] = {0x00, 0x01, 0x00, 0x00};
  static constexpr char kJetSignature[16] = "Standard Jet DB";
  static constexpr char kAceSignature[16] = "Standard ACE DB";
  std::vector<uint8_t>& page = rebuild.page;
  const std::vector<uint8_t> before(page.begin(), page.begin() + L::kMaskStart);
  const bool ace = layout.ace_version != 0;
  std::memcpy(&page[0], kStart, sizeof kStart);
  std::memcpy(&page[L::kSignature], ace ? kAceSignature : kJetSignature, sizeof kJetSignature);
  page[L::kVersion] = ace ? layout.ace_version : layout.version == JetVersion::kJet3 ? 0 : 1;
  const uint8_t byte15 = ace ? AceByte15(page[L::kVersion + 1], layout.ace_version) : 0;
  std::memset(&page[L::kVersion + 1], 0, L::kMaskStart - L::kVersion - 1);
  page[L::kVersion + 1] = byte15;
  if (!std::equal(before.begin(), before.end(), page.begin()))
    rebuild.changes.push_back("Kennung und Format " + FormatName(layout) + " " + evidence);
}

// Jet 4 stores the password XORed with the creation date's day number: no
// password is that number repeated.
void ClearPassword(std::vector<uint8_t>& page, JetVersion version) {
  if (version == JetVersion::kJet3) {
    std::memset(&page[L::kPassword], 0, L::kJet3PasswordLength);
    return;
  }
  double date = 0;
  std::memcpy(&date, &page[L::kJet4CreationDate], sizeof date);
  const auto day = static_cast<uint32_t>(static_cast<int32_t>(date));
  for (size_t k = 0; k < L::kJet4PasswordLength; ++k) page[L::kPassword + k] = static_cast<uint8_t>(day >> (8 * (k % 4)));
}

// On the unmasked page: the database key the pages need; a missing sort
// order, or one the catalog contradicts, and a missing or unknown code page
// from the catalog (a Jet 4 code page from the sort order's language); a
// Jet 4 creation date that is no date, and the password stored relative to it.
void RepairMaskedFields(Rebuild& rebuild, const Layout& layout, const std::optional<CatalogText>& catalog) {
  std::vector<uint8_t>& page = rebuild.page;
  const bool jet3 = layout.version == JetVersion::kJet3;
  std::vector<std::string>& changes = rebuild.changes;
  if (U32(page, L::kDatabaseKey) != layout.database_key) {
    PutU32(page, L::kDatabaseKey, layout.database_key);
    changes.push_back("Datenbankschlüssel entfernt, die Seiten sind unverschlüsselt");
  }
  const size_t sort = jet3 ? L::kJet3SortOrder : L::kJet4SortOrder;
  const uint16_t sort_order = U16(page, sort);
  if (sort_order == 0 || (catalog && catalog->sort_order != sort_order)) {
    PutU16(page, sort, catalog ? catalog->sort_order : kGeneralSortOrder);
    if (catalog && !jet3) page[L::kJet4SortVersion] = catalog->sort_version;
    changes.push_back("Sortierreihenfolge " + std::to_string(U16(page, sort)) +
                      (catalog ? " aus den Tabellendefinitionen" : "") + " (war " + std::to_string(sort_order) + ")");
  }
  const uint16_t code_page = U16(page, L::kCodePage);
  const bool catalog_code_page = jet3 && catalog && KnownCodePage(catalog->code_page);
  if (!KnownCodePage(code_page) || (catalog_code_page && catalog->code_page != code_page)) {
    PutU16(page, L::kCodePage,
           catalog_code_page ? catalog->code_page : jet3 ? kWesternCodePage : CodePageOfLanguage(U16(page, sort)));
    changes.push_back("Codepage " + std::to_string(U16(page, L::kCodePage)) +
                      (catalog_code_page ? " aus den Tabellendefinitionen" : "") + " (war " +
                      std::to_string(code_page) + ")");
  }
  if (!jet3) {
    double date = 0;
    std::memcpy(&date, &page[L::kJet4CreationDate], sizeof date);
    if (!std::isfinite(date) || date < 0 || date >= 2958466) {
      date = 0;
      std::memcpy(&page[L::kJet4CreationDate], &date, sizeof date);
      ClearPassword(page, layout.version);
      changes.push_back("Erstellungsdatum ungültig, 0 eingesetzt und das Kennwort gelöscht");
    }
  }
}

// ACE keeps no password in the header: the field holds the creation date's
// mask alone, in an encrypted file XORed with the database key's first byte.
void RepairAcePasswordField(Rebuild& rebuild, const Layout& layout) {
  std::vector<uint8_t>& page = rebuild.page;
  const std::vector<uint8_t> before(page.begin() + L::kPassword, page.begin() + L::kPassword + L::kJet4PasswordLength);
  ClearPassword(page, layout.version);
  const auto key_byte = static_cast<uint8_t>(layout.database_key);
  for (size_t k = 0; k < L::kJet4PasswordLength; ++k) page[L::kPassword + k] ^= key_byte;
  if (!std::equal(before.begin(), before.end(), page.begin() + L::kPassword))
    rebuild.changes.push_back("Kennwortfeld auf den Stand einer ACE-Datei gesetzt, die dort kein Kennwort hält");
}

Rebuild RebuiltHeader(std::vector<uint8_t> page, const Layout& layout, const std::optional<CatalogText>& catalog,
                      const std::string& evidence) {
  Rebuild rebuild{std::move(page), {}};
  RepairClearFields(rebuild, layout, evidence);
  jet::ToggleHeaderMask(rebuild.page, layout.version);
  RepairMaskedFields(rebuild, layout, catalog);
  if (layout.ace_version != 0) RepairAcePasswordField(rebuild, layout);
  jet::ToggleHeaderMask(rebuild.page, layout.version);
  jet::Result<jet::DatabaseHeader> header = jet::DecodeDatabaseHeader(rebuild.page);
  if (header && !header->PasswordReadable()) {
    jet::ToggleHeaderMask(rebuild.page, layout.version);
    ClearPassword(rebuild.page, layout.version);
    jet::ToggleHeaderMask(rebuild.page, layout.version);
    rebuild.changes.push_back("Kennwortfeld ohne lesbares Kennwort geleert");
  }
  return rebuild;
}

// What the stored signature and version byte still tell.
struct StoredFormat {
  bool says_jet = false;     // Jet's whole signature and one of its versions
  bool says_ace = false;     // "ACE" in the signature, or one of ACE's versions beside a signature not Jet's
  bool exact_ace = false;    // ACE's whole signature and one of its versions
  uint8_t ace_version = 0;   // the version byte where it is one of ACE's
};

StoredFormat StoredFormatOf(const std::vector<uint8_t>& page) {
  static constexpr char kJet[16] = "Standard Jet DB";
  static constexpr char kAce[16] = "Standard ACE DB";
  StoredFormat stored;
  if (page.size() <= L::kVersion) return stored;
  const auto* signature = reinterpret_cast<const char*>(&page[L::kSignature]);
  const uint8_t version = page[L::kVersion];
  const bool jet = std::memcmp(signature, kJet, sizeof kJet) == 0;
  if (version >= jet::kFirstAceVersion && version <= jet::kLastAceVersion) stored.ace_version = version;
  stored.says_jet = jet && version <= 1;
  stored.says_ace = std::memcmp(signature + 9, "ACE", 3) == 0 || (!jet && stored.ace_version != 0);
  stored.exact_ace = std::memcmp(signature, kAce, sizeof kAce) == 0 && stored.ace_version != 0;
  return stored;
}

// A file with 4096-byte pages is ACE when its header or its table
// definitions say so; its version is the stored one where that is ACE's
// whole header, else the stored one where it holds what the definitions
// need, else the least they need.
void TellAceFromJet4(const std::string& path, const StoredFormat& stored, Layout& layout, std::string& evidence) {
  if (stored.exact_ace) {
    layout.ace_version = stored.ace_version;
    evidence = "nach der Kopfseite";
    return;
  }
  if (stored.says_jet) return;
  const jet::AceFeatures features = jet::AceFeaturesOf(*Pages(path, layout));
  if (!features.ace && !stored.says_ace) return;
  const uint8_t least = std::max<uint8_t>(features.least_version, jet::kFirstAceVersion);
  layout.ace_version = stored.ace_version >= least ? stored.ace_version : least;
  evidence = features.ace ? "nach den Tabellendefinitionen" : "nach der Kopfseite";
}

// An encrypted ACE file: the database key and the encryption info are
// there, and its pages read only with the password.
std::optional<Layout> EncryptedAceLayout(const std::vector<uint8_t>& page0, uint64_t size, uint32_t stored_key,
                                         const StoredFormat& stored) {
  constexpr uint8_t kFirstEncryptingRelease = 3;  // Access 2010
  if (stored_key == 0 || size % jet::PageSizeOf(JetVersion::kJet4) != 0 || !jet::ReadOfficeEncryptionInfo(page0))
    return std::nullopt;
  return Layout{JetVersion::kJet4, stored_key, stored.ace_version != 0 ? stored.ace_version : kFirstEncryptingRelease,
                true};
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

// The rebuilt header of a file that is a Jet 3, Jet 4 or ACE file by its
// pages, or an encrypted ACE file by its encryption info; throws 3024 for a
// missing file and 3343 for any other.
Rebuild AnalysedHeader(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw Failure(jet::kJetFileNotFound, "Die Datei '" + path + "' wurde nicht gefunden.");
  const std::vector<uint8_t> page0 = ReadBytes(path, 0, jet::PageSizeOf(JetVersion::kJet4));
  const StoredFormat stored = StoredFormatOf(page0);
  const uint32_t stored_key = StoredKey(std::vector<uint8_t>(page0.begin(), page0.begin() + std::min(page0.size(), L::kNeeded)));
  std::optional<Layout> layout = LayoutFromPages(path, size, stored_key);
  std::string evidence = "nach der Seitengröße";
  if (layout && layout->version == JetVersion::kJet4) TellAceFromJet4(path, stored, *layout, evidence);
  if (!layout) {
    layout = EncryptedAceLayout(page0, size, stored_key, stored);
    evidence = "nach den Verschlüsselungsangaben";
  }
  if (!layout) {
    throw Failure(jet::kJetUnrecognizedFormat,
                  "'" + path + "' lässt sich nicht reparieren: weder als Jet-3-, Jet-4- noch als ACE-Datei " +
                      "erkennbar (oder verschlüsselt mit einem Schlüssel, den die Kopfseite nicht mehr hält).");
  }
  const std::optional<CatalogText> catalog =
      layout->office_encrypted ? std::nullopt : CatalogTextOf(*Pages(path, *layout), layout->version);
  std::vector<uint8_t> page(page0.begin(), page0.begin() + std::min<size_t>(page0.size(), jet::PageSizeOf(layout->version)));
  return RebuiltHeader(std::move(page), *layout, catalog, evidence);
}

}  // namespace

bool DBEngine::IsRepairSource(const std::string& path) const {
  if (jet::DecodeDatabaseHeader(ReadBytes(path, 0, L::kNeeded))) return true;
  return !Suppressed([&] { (void)AnalysedHeader(path); });
}

void DBEngine::RepairDatabase(const std::string& path) const {
  const Rebuild rebuild = AnalysedHeader(path);
  if (rebuild.changes.empty()) {
    // Nothing here to repair in place: a damage beyond the header fails.
    if (auto failure = OpenFailure(path)) {
      throw Failure(failure->Number(), "'" + path + "' lässt sich nicht an Ort und Stelle reparieren: " + failure->Text());
    }
    return;
  }
  WriteHeader(path, rebuild.page);
  if (auto failure = OpenFailure(path)) {
    throw Failure(failure->Number(), "'" + path + "': die Kopfseite wurde erneuert, die Datenbank lässt sich trotzdem " +
                                         "nicht öffnen: " + failure->Text());
  }
}

std::vector<std::string> DBEngine::HeaderRepairs(const std::string& path) const {
  std::vector<std::string> changes;
  Suppressed([&] { changes = AnalysedHeader(path).changes; });
  return changes;
}

}  // namespace tabfix::dao
