// Checks a file the writer produced from the outside: it is read back through
// the format layer (not through the writer's memory), and held against what
// the independent readers and a strict validator require.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "dbengine/pages/database_file.h"
#include "dbengine/rows/value.h"
#include "dbengine/tabledef/table_definition.h"

namespace tabfix::jet::testing {

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every local table of the file (opened with its password): its rows (field
// order) as our reader decodes them.
struct TableContent {
  std::string name;
  std::vector<std::vector<Value>> rows;
};
std::vector<TableContent> ReadTables(const std::string& path, const std::string& password = "");

// Any table of an open file, system tables included: its definition and
// its rows, each in the order of definition.columns.
struct StoredTable {
  TableDefinition definition;
  std::vector<std::vector<Value>> rows;
};
StoredTable ReadStoredTable(DatabaseFile& db, uint32_t tdef_page);

// Fails the current test unless, for every local table: each index holds
// exactly the entries its rows give (keys and row pointers, in order) and
// its map names exactly its pages; the owned map names exactly the data
// pages that name the table as owner; the stored row count is the number of
// rows and the auto-number counter is at least the largest value. In a file
// Access made, pages a table gave up keep its name as owner: there the owned
// map need only name some of them, and Access's own tables may keep a stale
// row count, and an index in a sort order the key builder has no table for
// is not held against its rows (`access_made`). Neither are the indexes and
// counts of the tables that refused writes (`refusing`: keys the key
// builder does not build as Access did). An ACE file must also keep types
// in the format versions that store them, its text columns in the header's
// sort order and every complex column in its registry.
void ExpectSoundFile(const std::string& path, bool access_made = false, const std::string& password = "",
                     const std::set<std::string>& refusing = {});

// Runs ../shared/tools/mdbcheck on the file (with --system unless told
// otherwise); the output when it fails.
std::string OracleComplaint(const std::string& path, bool system_tables = true);

// The canonical dump of one table as mdb-reader reads it (mdbdump-js, with
// the password of an encrypted file), one row a line; empty when the dumper
// fails.
std::string MdbReaderDump(const std::string& path, const std::string& table, const std::string& password = "");

}  // namespace tabfix::jet::testing
