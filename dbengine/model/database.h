// A DAO Database: one open database file, read through this engine and,
// when it is a Jet 4 or ACE file opened for writing, changed through the
// writer (an encrypted ACE file with its password).
// Every change is committed to the file before the call returns; the
// reading side (TableDefs, Relations, new recordsets) then reads anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/model/collection.h"
#include "dbengine/model/objects_copied.h"
#include "dbengine/model/relation.h"
#include "dbengine/model/recordset.h"
#include "dbengine/model/tabledef.h"

namespace tabfix::dao {

// Commit points: every change of tables or relations and every deletion is
// committed before its call returns; added rows (counted over all tables) once
// a second has passed since the last commit, once there are kMostRowsPerCommit
// of them or once they fill kPagesPerCommit pages, before the database is
// read again through the model (TableDefs, Relations, OpenRecordset), before
// any other change, and at Close. A commit is atomic (the writer's rollback
// journal): a crash loses at most the rows added since the last commit point,
// about a second of work, and never leaves half a row, table or relation in
// the file. A table being filled that way has its indexes rewritten once per
// commit, not once per few hundred rows. Commits to a database made by Create
// are synced to the disk at Close, those to an existing one each time
// (jet::WritablePageFile).
//
// A commit that cannot write the file throws jet::kJetDiskFull (3026) when
// the disk is full (also a quota or a file-size limit) and jet::kJetDiskIo
// (3043) for any other error, out of the call that commits: Update, a
// change (TableDefs().Append stores no table then), a read through the model
// or Close. Every
// row added since the last commit point is lost then, in all tables, not
// only the row of the Update that failed (which stays pending as given);
// the file stays as that point left it. The database can still be read; a
// further change starts again from the file and may fail the same way.
inline constexpr std::chrono::milliseconds kCommitInterval{1000};
inline constexpr int64_t kMostRowsPerCommit = 50000;
inline constexpr size_t kPagesPerCommit = 16384;  // 64 MB held in memory

// The format of a new database (Workspace.CreateDatabase's options): Jet 4,
// and the ACE formats of Access 2007 and 2010 as DAO numbers them; DAO has no
// options for the later ones, which go on in its pattern.
inline constexpr int dbVersion40 = 64;
inline constexpr int dbVersion120 = 128;
inline constexpr int dbVersion140 = 256;
inline constexpr int dbVersion160 = 1024;  // Access 2016: Large Number
inline constexpr int dbVersion170 = 2048;  // Access 2019: Date/Time Extended
// Added to an ACE format of Access 2010 or later: text sorted in General
// legacy, as Jet 4 and Access 2007 sort it, instead of General.
inline constexpr int dbSortGeneralLegacy = 0x10000;

class Database {
 public:
  // Throws Failure: 3024 no such file, 3031 missing or wrong password,
  // 3343 not a Jet3/Jet4 database, 3049 when the catalog's definition cannot
  // be read. Damaged catalog rows, data, map, index and long-value pages do
  // not stop opening; they cost what they hold.
  // Without `read_only` the database counts as updatable when the file can be
  // written. `password` is compared and forgotten, never logged.
  static Database Open(const std::string& path, bool read_only, const std::string& password);
  // A new Jet 4 file, protected by `password` (UTF-8, up to 20 characters)
  // unless it is empty (jet::DatabaseWriter::Create's failures: 3204 exists,
  // 3001 a longer password).
  static Database Create(const std::string& path, const std::string& locale, const std::string& password = "");
  // A new file in the format `options` names (dbVersion40 ... dbVersion170,
  // 0 for Jet 4, dbSortGeneralLegacy added), 3001 for other options; an ACE
  // file with a password is encrypted with it (agile, AES-256, as Access
  // 2010 and later encrypt).
  static Database Create(const std::string& path, const std::string& locale, int options,
                         const std::string& password = "");

  const std::string& Name() const;
  bool Updatable() const;
  // The file format, as DAO names it: "3.0" (Jet3), "4.0" (Jet4), "12.0"
  // (Access 2007) up to "17.0" (Access 2019).
  std::string Version() const;

  // Local tables, system tables included, in the order of the catalog's name
  // index. A table whose definition is damaged is listed; it fails when its
  // fields, indexes or rows are used.
  // Append stores a new TableDef in one step; Delete drops a table with its
  // rows (3303 while a relation uses it).
  Collection<TableDef>& TableDefs();
  // Throws Failure when MSysRelationships cannot be read. Append stores a
  // new relation, Delete removes one.
  Collection<Relation>& Relations();

  // A new table definition or relation, to be filled and appended.
  TableDef CreateTableDef(const std::string& name = "");
  Relation CreateRelation(const std::string& name, const std::string& table, const std::string& foreign_table,
                          int32_t attributes);

  // Runs a statement of change_statement.h. Deleting rows honours enforced
  // relations (cascade or 3200); an unknown table fails with 3078, an
  // unknown field with 3061; the condition needs a numeric field (3464).
  void Execute(const std::string& sql);

  // `source` is a table name or "SELECT * FROM [name]"; other SQL is refused
  // (select_statement.h), an unknown table fails with 3078. Rows can be
  // added when the database can be written.
  Recordset OpenRecordset(const std::string& source);

  // Carries what `source`, another open database, holds besides its user
  // tables and relations into this one, as CompactDatabase carries it
  // (compact_objects.h): Access's system tables that this one lacks, with
  // their rows and the relations between them, then the catalog objects (queries, linked tables, forms,
  // reports, macros, modules, documents) with their query rows and entries,
  // the source's catalog flags of the tables both have and, from a Jet 4
  // source, the database's own properties. An object this
  // one has already keeps its row, so that a second call copies nothing
  // twice. Returns what was carried and each object that was not, or not
  // whole, with why. Committed like every change (3026, 3043).
  ObjectsCopied CopyObjectsFrom(Database& source);

  // Rows added since the last commit point.
  int64_t UncommittedRows() const;
  // Commits the rows added since the last commit point and syncs the file.
  // Throws 3026 or 3043 when that fails (the rows are lost as above); the
  // database is closed all the same. A database opened for writing leaves
  // no "<file>-journal" behind, unless a failed rollback needs it for the
  // next open. A Database dropped without Close commits too, but cannot
  // report a failure.
  void Close();

 private:
  struct Impl;
  explicit Database(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<Impl> impl_;
};

}  // namespace tabfix::dao
