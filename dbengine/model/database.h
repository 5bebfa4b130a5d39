// A DAO Database: one open database file, read through this engine.
#pragma once

#include <memory>
#include <string>

#include "dbengine/model/collection.h"
#include "dbengine/model/relation.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

class Database {
 public:
  // Throws Failure: 3024 no such file, 3031 missing or wrong password,
  // 3343 not a Jet3/Jet4 database, 3049 when the catalog cannot be read.
  // Without `read_only` the database counts as updatable when the file can be
  // written. `password` is compared and forgotten, never logged.
  static Database Open(const std::string& path, bool read_only, const std::string& password);

  const std::string& Name() const;
  bool Updatable() const;
  // The file format, as DAO names it: "3.0" (Jet3) or "4.0" (Jet4).
  std::string Version() const;

  // Local tables, system tables included, in the order of the catalog's name
  // index. A table whose definition is damaged is listed; it fails when its
  // fields, indexes or rows are used.
  Collection<TableDef>& TableDefs();
  // Throws Failure when MSysRelationships cannot be read.
  Collection<Relation>& Relations();

  // `source` is a table name or "SELECT * FROM [name]"; other SQL is refused
  // (select_statement.h), an unknown table fails with 3078.
  Recordset OpenRecordset(const std::string& source);

  void Close();

 private:
  struct Impl;
  explicit Database(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<Impl> impl_;
};

}  // namespace tabfix::dao
