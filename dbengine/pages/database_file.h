// An open database file: its header, its pages (RC4-decoded where the header
// says so) and its text encoding. Files are only ever opened for reading here,
// except that a commit a crash interrupted is rolled back first.
#pragma once

#include <memory>
#include <string>

#include "dbengine/pages/database_header.h"
#include "dbengine/pages/page_source.h"
#include "dbengine/pages/text_encoding.h"

namespace tabfix::jet {

class DatabaseFile {
 public:
  // Throws Failure: 3024 no such file, 3051 not readable (or an interrupted
  // commit to roll back and the file not writable), 3343 not a Jet3, Jet4
  // or ACE database (or an encryption scheme not supported), 3049 the
  // header's password field holds no readable password (damage), or an
  // encrypted ACE file's encryption info is damaged, 3031 the database has a
  // password, or is an encrypted ACE file, and `password` is not it.
  // `password` is UTF-8; it is compared and forgotten, never logged.
  static std::unique_ptr<DatabaseFile> Open(const std::string& path, const std::string& password);

  const std::string& path() const { return path_; }
  const DatabaseHeader& header() const { return header_; }
  JetVersion version() const { return header_.version; }
  PageSource& pages() { return *pages_; }
  const TextEncoding& text() const { return text_; }

 private:
  DatabaseFile(std::string path, DatabaseHeader header, std::unique_ptr<PageSource> pages, TextEncoding text)
      : path_(std::move(path)), header_(std::move(header)), pages_(std::move(pages)), text_(std::move(text)) {}

  std::string path_;
  DatabaseHeader header_;
  std::unique_ptr<PageSource> pages_;
  TextEncoding text_;
};

// True when `given` (UTF-8) is the database password, or the database has none.
bool PasswordMatches(const DatabaseHeader& header, const TextEncoding& text, const std::string& given);

}  // namespace tabfix::jet
