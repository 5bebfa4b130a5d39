// DAO's DBEngine and Workspace: the engine creates workspaces, a workspace
// opens and creates databases by path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/model/database.h"

namespace tabfix::dao {

class Workspace {
 public:
  Workspace(std::string name, std::string user) : name_(std::move(name)), user_(std::move(user)) {}

  const std::string& Name() const { return name_; }
  const std::string& UserName() const { return user_; }

  // The database password (UTF-8) is needed for a database that has one;
  // see Database::Open for the failures.
  Database OpenDatabase(const std::string& path, bool read_only = false, const std::string& password = "") const {
    return Database::Open(path, read_only, password);
  }
  // A new, empty Jet 4 database, with `password` (UTF-8) as its database
  // password unless that is empty. Throws Failure 3204 when the file exists,
  // 3251 for a locale other than ";LANGID=0x0409;CP=1252;COUNTRY=0" (or ""),
  // 3001 for a password longer than 20 characters.
  Database CreateDatabase(const std::string& path, const std::string& locale, const std::string& password = "") const {
    return Database::Create(path, locale, password);
  }
  // A new database in the format `options` names (Database::Create); an
  // ACE one with `password` is encrypted with it.
  Database CreateDatabase(const std::string& path, const std::string& locale, int options,
                          const std::string& password = "") const {
    return Database::Create(path, locale, options, password);
  }

 private:
  std::string name_;
  std::string user_;
};

// What a compaction copied, and what it had to leave out because the source
// could not be read there or the new file refused it.
struct CompactReport {
  int tables = 0;
  int tables_skipped = 0;
  int64_t rows = 0;
  int64_t rows_skipped = 0;
  int relations_skipped = 0;
  int objects = 0;  // queries, forms, reports, macros, modules and the like
  int objects_skipped = 0;  // objects not copied, or not whole (compact_objects.h)
};

class DBEngine {
 public:
  // Without a workgroup file every user is the default user "Admin"; the
  // user password of a workgroup is not checked here.
  Workspace CreateWorkspace(const std::string& name, const std::string& user, const std::string& /*password*/) const {
    return Workspace(name, user);
  }

  const std::string& DefaultUser() const { return default_user_; }
  void SetDefaultUser(std::string user) { default_user_ = std::move(user); }
  const std::string& SystemDB() const { return system_db_; }
  // A workgroup file that exists must open as a Jet database (else Failure
  // 3028); a missing one leaves every user the default user.
  void SetSystemDB(std::string path);

  // Writes a new Jet 4 file (`locale` as for CreateDatabase) holding every
  // table of the source that a new database does not have already (Access's
  // own tables and MSysObjects2 included), with properties, indexes and rows,
  // then the relations, then every other catalog object with its query rows
  // and access entries (compact_objects.h). Rows, tables and objects the
  // source cannot give, or the new file refuses, are skipped and counted.
  // `password` opens the source and protects the destination. Throws the
  // failures of opening the source and of creating the destination (3204
  // when it exists).
  CompactReport CompactDatabase(const std::string& source, const std::string& destination,
                                const std::string& locale = "", const std::string& password = "") const;
  // The same into a file of the format `options` names, as for
  // Workspace::CreateDatabase (dbVersion40 ... dbVersion170, with
  // dbSortGeneralLegacy); `password` protects only a Jet 4 destination (an
  // ACE one with a password: 3251).
  CompactReport CompactDatabase(const std::string& source, const std::string& destination,
                                const std::string& locale, int options, const std::string& password = "") const;

  // Repairs a closed database file in place as far as this engine can: a
  // damaged header page of a Jet 3 or Jet 4 file is rebuilt. Meant for a
  // working copy: nothing of the file as it was is kept. Throws Failure 3343
  // for a file that is no Jet file that could be repaired, among them every
  // file whose header says ACE (Access 2007 and later; Database::Open
  // refuses those with 3343 too), 3049 for damage beyond the header, 3051
  // when the header could not be written. The file is unchanged unless the
  // header was written; an ACE file is never written.
  void RepairDatabase(const std::string& path) const;
  // What RepairDatabase would change in the header of `path`, one German
  // phrase a field; empty for a sound header or a file it cannot repair.
  // Reads only.
  std::vector<std::string> HeaderRepairs(const std::string& path) const;
  // Whether `path` is a database a repair can start from: its header reads
  // as a Jet or ACE header, or RepairDatabase could rebuild it from the
  // pages. Reads only.
  bool IsRepairSource(const std::string& path) const;

 private:
  std::string default_user_ = "Admin";
  std::string system_db_;
};

}  // namespace tabfix::dao
