// DAO's DBEngine and Workspace: the engine creates workspaces, a workspace
// opens and creates databases by path.
#pragma once

#include <string>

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
  // A new, empty Jet 4 database. Throws Failure 3204 when the file exists,
  // 3251 for a locale other than ";LANGID=0x0409;CP=1252;COUNTRY=0" (or "").
  Database CreateDatabase(const std::string& path, const std::string& locale) const {
    return Database::Create(path, locale);
  }

 private:
  std::string name_;
  std::string user_;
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

 private:
  std::string default_user_ = "Admin";
  std::string system_db_;
};

}  // namespace tabfix::dao
