// DBEngine::RepairDatabase: what this engine repairs in place. The header
// page is the one part of a file that can be rebuilt from what the other
// pages show: the page size gives the version, pages that read plain or
// with the header's database key give the key, the catalog's text columns
// give the sort order and code page. Its masked fields are kept where they
// are plausible; a password no user can have typed is cleared. Lost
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
#include <memory>
#include <optional>
#include <utility>

#include "common/failure.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/file_page_source.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4_page_source.h"
#include "dbengine/pages/text_encoding.h"
#include "dbengine/pages/write_failure.h"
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

void RepairClearFields(Rebuild& rebuild, JetVersion version) {
  static constexpr uint8_t kStart[4] = {0x00, 0x01, 0x00, 0x00};
  static constexpr char kSignature[16] = "Standard Jet DB";
  std::vector<uint8_t>& page = rebuild.page;
  const std::vector<uint8_t> before(page.begin(), page.begin() + L::kMaskStart);
  std::memcpy(&page[0], kStart, sizeof kStart);
  std::memcpy(&page[L::kSignature], kSignature, sizeof kSignature);
  page[L::kVersion] = version == JetVersion::kJet3 ? 0 : 1;
  std::memset(&page[L::kVersion + 1], 0, L::kMaskStart - L::kVersion - 1);
  if (!std::equal(before.begin(), before.end(), page.begin()))
    rebuild.changes.push_back(std::string("Kennung und Format ") + (version == JetVersion::kJet3 ? "Jet 3" : "Jet 4") +
                              " nach der Seitengröße");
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

Rebuild RebuiltHeader(std::vector<uint8_t> page, const Layout& layout, const std::optional<CatalogText>& catalog) {
  Rebuild rebuild{std::move(page), {}};
  RepairClearFields(rebuild, layout.version);
  jet::ToggleHeaderMask(rebuild.page, layout.version);
  RepairMaskedFields(rebuild, layout, catalog);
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

// The rebuilt header of a file that is a Jet 3 or Jet 4 file by its pages;
// throws 3024 for a missing file and 3343 for any other.
Rebuild AnalysedHeader(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw Failure(jet::kJetFileNotFound, "Die Datei '" + path + "' wurde nicht gefunden.");
  if (HeaderSaysAce(ReadBytes(path, 0, L::kVersion + 1))) {
    throw Failure(jet::kJetUnrecognizedFormat,
                  "'" + path + "' wird nicht repariert: Nicht erkanntes Datenbankformat: " +
                      "Access-2007-Format (ACE) wird nicht unterstützt. Die Datei bleibt unverändert.");
  }
  const std::optional<Layout> layout = LayoutFromPages(path, size, StoredKey(ReadBytes(path, 0, L::kNeeded)));
  if (!layout) {
    throw Failure(jet::kJetUnrecognizedFormat,
                  "'" + path + "' lässt sich nicht reparieren: weder als Jet-3- noch als Jet-4-Datei " +
                      "erkennbar (oder verschlüsselt mit einem Schlüssel, den die Kopfseite nicht mehr hält).");
  }
  const std::optional<CatalogText> catalog = CatalogTextOf(*Pages(path, *layout), layout->version);
  return RebuiltHeader(ReadBytes(path, 0, jet::PageSizeOf(layout->version)), *layout, catalog);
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
