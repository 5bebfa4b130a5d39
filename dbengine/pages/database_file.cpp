#include "dbengine/pages/database_file.h"

#include <algorithm>

#include "dbengine/pages/file_page_source.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/office_crypt_page_source.h"
#include "dbengine/pages/rc4_page_source.h"
#include "dbengine/pages/rollback_journal.h"

namespace tabfix::jet {
namespace {

std::string StoredPassword(const DatabaseHeader& header, const TextEncoding& text) {
  const std::vector<uint8_t>& bytes = header.password;
  if (header.version == JetVersion::kJet3) {
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return text.DecodeName(std::span(bytes.begin(), end));
  }
  // Counts UTF-16 units up to the first zero unit or the end of the field. The bytes 61 00 62 00
  // 00 00 give two units, so four bytes are decoded.
  size_t units = 0;
  while (2 * units + 1 < bytes.size() && (bytes[2 * units] | bytes[2 * units + 1]) != 0) ++units;
  return text.DecodeName(std::span(bytes.data(), 2 * units));
}

void CheckPassword(const DatabaseHeader& header, const TextEncoding& text, const std::string& given,
                   const std::string& path) {
  if (PasswordMatches(header, text, given)) return;
  if (given.empty())
    throw Failure(kJetNotValidPassword,
                  "Die Datenbank '" + path + "' ist durch ein Kennwort geschützt, es wurde keines angegeben.");
  throw Failure(kJetNotValidPassword, "Das Kennwort für die Datenbank '" + path + "' ist nicht gültig.");
}

}  // namespace

bool PasswordMatches(const DatabaseHeader& header, const TextEncoding& text, const std::string& given) {
  // A database without a password accepts whatever is given, even a non-empty string.
  return !header.HasPassword() || StoredPassword(header, text) == given;
}

std::unique_ptr<DatabaseFile> DatabaseFile::Open(const std::string& path, const std::string& password) {
  RecoverInterruptedCommit(path);
  std::vector<uint8_t> prefix = FilePageSource::ReadPrefix(path, header_layout::kNeeded);
  Result<DatabaseHeader> decoded = DecodeDatabaseHeader(prefix);
  if (!decoded) throw Failure(decoded.error().number, "'" + path + "': " + decoded.error().text);
  DatabaseHeader header = std::move(decoded).value();
  // An ACE file with a database key is encrypted; its password is checked
  // against the encryption info, the header's password field holds none.
  const bool office_encrypted = header.IsAce() && header.database_key != 0;
  TextEncoding text = TextEncoding::ForDatabase(header);
  if (!office_encrypted) {
    // No password could open such a file, and asking for one would lock the user out.
    if (!header.PasswordReadable())
      throw Failure(kJetCorrupt,
                    "Kopfseite beschädigt: das Kennwortfeld von '" + path + "' enthält kein lesbares Kennwort.");
    CheckPassword(header, text, password, path);
  }

  std::unique_ptr<PageSource> pages = std::make_unique<FilePageSource>(path, header.PageSize());
  if (pages->PageCount() == 0)
    throw Failure(kJetUnrecognizedFormat, "'" + path + "' ist kürzer als eine Datenbankseite.");
  if (office_encrypted) {
    Result<std::unique_ptr<PageSource>> decrypted =
        OfficeCryptPageSource::Open(std::move(pages), header.database_key, password);
    if (!decrypted) throw Failure(decrypted.error().number, "'" + path + "': " + decrypted.error().text);
    pages = std::move(decrypted).value();
  } else if (header.database_key != 0) {
    pages = std::make_unique<Rc4PageSource>(std::move(pages), header.database_key);
  }
  return std::unique_ptr<DatabaseFile>(new DatabaseFile(path, std::move(header), std::move(pages), std::move(text)));
}

}  // namespace tabfix::jet
