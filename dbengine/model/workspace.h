// DAO's DBEngine and Workspace: the engine creates workspaces, a workspace
// opens databases by path.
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
};

}  // namespace tabfix::dao
