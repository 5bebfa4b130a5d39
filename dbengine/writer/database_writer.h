// The writing half of the engine: a Jet 4 or ACE database file opened (or created) for changes, on which the object model's write
// operations sit:
//
//   Workspace.CreateDatabase          DatabaseWriter::Create
//   TableDefs.Append(new TableDef)    CreateTable (definition, catalog row,
//                                     ACEs, properties, index pages in one step)
//   TableDefs.Delete, DROP TABLE      DropTable
//   Recordset AddNew .. Update        AddRow (CancelUpdate: nothing to call)
//   DELETE statements                 DeleteRows (enforced relations cascade
//                                     or refuse as Jet does)
//   Relations.Append / Delete         CreateRelationship / DeleteRelationship
//
// Every operation either completes or throws a Failure and changes nothing.
// Changes reach the file at Commit (the destructor does not commit).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/complex_columns.h"
#include "dbengine/rows/value.h"
#include "dbengine/writer/catalog_rows.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/table_builder.h"
#include "dbengine/writer/table_spec.h"
#include "dbengine/writer/table_store.h"

namespace tabfix::jet {

// The one locale a new database is created with: General sort order.
inline constexpr char kGeneralLocale[] = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// The formats a new file is written in; the value is the header's format
// version. ACE files of Access 2010 and later sort their text in General
// (version 1) unless told otherwise (TextSort), those of Access 2007 in
// General legacy, as Jet 4 files do.
enum class FileFormat : uint8_t {
  kJet4 = 1,
  kAccess2007 = 2,
  kAccess2010 = 3,
  kAccess2016 = 5,  // Large Number columns
  kAccess2019 = 6,  // and Date/Time Extended columns
};

// The sort order of a new ACE file's text; the value is the header's sort
// version. General needs Access 2010 or later.
enum class TextSort : uint8_t {
  kGeneralLegacy = 0,
  kGeneral = 1,
};

struct RelationshipSpec {
  std::string name;
  std::string table;          // primary ("one") side
  std::string foreign_table;  // referencing side
  int32_t attributes = 0;     // DAO Relation.Attributes (dbRelationDontEnforce 2, cascades 0x100 / 0x1000)
  struct FieldPair {
    std::string name;          // in table
    std::string foreign_name;  // in foreign_table
  };
  std::vector<FieldPair> fields{};
};

// One attachment of a new row: the file's name as Access shows it (its
// extension becomes FileType) and its bytes, stored as Access stores them
// (longvalue/attachment_data.h).
struct AttachmentFile {
  std::string name;
  Bytes data;
};

// One version of an append-only memo: its text and when it was set.
struct MemoVersion {
  Value text;
  Value modified;  // a Date
};

// The values of one complex field of a new row: one row of its hidden table
// each. No value or file name twice (3022); a memo's versions may repeat.
struct ComplexFieldValues {
  std::string field;
  std::vector<Value> values{};          // multi-value field, of its type
  std::vector<AttachmentFile> files{};  // attachment field
  std::vector<MemoVersion> versions{};  // version history, the current one included
  // Each value's own id in the hidden table, in the order of values or
  // files, as a copy keeps them; empty: the hidden table numbers them.
  std::vector<int32_t> ids{};
};

class DatabaseWriter {
 public:
  // Creates the file with the header, the system tables and the catalog rows
  // of a new database and commits it. Throws Failure 3204 when the file
  // exists, 3251 for a locale other than kGeneralLocale (or ""), 3001 for a
  // password longer than 20 characters. The file's calls go through `calls`
  // (WritablePageFile).
  static std::unique_ptr<DatabaseWriter> Create(const std::string& path, const std::string& locale,
                                                const std::string& password = "",
                                                FileCalls& calls = PosixFileCalls());
  // A new file of `format` without password; an ACE file gets the system
  // tables, catalog rows, access rights and properties Access writes into a
  // new file of its version (ace_new_file.h). Failures as above.
  static std::unique_ptr<DatabaseWriter> Create(const std::string& path, const std::string& locale, FileFormat format,
                                                FileCalls& calls = PosixFileCalls());
  // As above, its text sorted in `sort`; 3251 for General in an Access 2007
  // file.
  static std::unique_ptr<DatabaseWriter> Create(const std::string& path, const std::string& locale, FileFormat format,
                                                TextSort sort, FileCalls& calls = PosixFileCalls());
  // As above, an ACE file encrypted with `password` (UTF-8, never logged)
  // unless it is empty, in the agile scheme Access 2010 and later write
  // (office_crypt_page_source.h): every page but page 0 encrypted on the
  // disk, the rollback journal's included. A Jet 4 file gets the password
  // as the first Create gives it.
  static std::unique_ptr<DatabaseWriter> Create(const std::string& path, const std::string& locale, FileFormat format,
                                                TextSort sort, const std::string& password,
                                                FileCalls& calls = PosixFileCalls());
  // Opens a Jet 4 or ACE file for writing; an encrypted ACE file with its
  // `password` (UTF-8), its pages written encrypted as they were, in its
  // scheme. Throws Failure 3024, 3051, 3049, 3343 for a file that is no such
  // database (Jet 3 files are read only), and for an encrypted ACE file 3031
  // when `password` is not its password, 3049 for damaged encryption info,
  // 3343 for a scheme this engine cannot decrypt.
  static std::unique_ptr<DatabaseWriter> Open(const std::string& path, FileCalls& calls = PosixFileCalls());
  static std::unique_ptr<DatabaseWriter> Open(const std::string& path, const std::string& password,
                                              FileCalls& calls = PosixFileCalls());
  ~DatabaseWriter();

  const std::string& path() const { return file_->path(); }
  // Local tables, system tables included, in catalog name order.
  std::vector<std::string> TableNames() const;
  TableStore& Table(const std::string& name);

  // Throws 3010 when a table of that name exists, and BuildTable's failures.
  // An attachment or multi-value field (FieldSpec::complex) of an ACE file
  // gets what Access makes for it: its hidden table (complex_fields.h), a
  // row in MSysComplexColumns with the next ComplexID, which its column
  // entry holds, and a unique index; the table's catalog flags get
  // 0x00040000; a version history gets a template of its own. Throws 3265
  // when the file lacks MSysComplexColumns or the field's template.
  void CreateTable(const TableSpec& spec);
  // Throws 3265 for an unknown table, 3303 while a relationship uses it.
  // The hidden tables of its complex fields and their rows in
  // MSysComplexColumns go with it. AddRow, DeleteRows and DropTable throw
  // 3251 for a table of an ACE file with a calculated field without a
  // ResultType this writer stores or in the fixed area, or a complex field
  // whose hidden table is not to be found: those values are
  // kept in ways this writer does not write.
  void DropTable(const std::string& name);

  // `values` in the table's field order (column numbers ascending), one per
  // field (a calculated field's the result to store: this writer evaluates
  // no expression); a null leaves an auto-number to the table, and in the complex
  // fields of an ACE table the complex value id: the table's next, one for
  // all of them (a given id is kept, so that a copied row keeps its link).
  // Throws the row rules' failures, 3201 when an enforced relationship finds
  // no parent row, 3265 for an unknown table; `refused` then receives the
  // values as given.
  RowPointer AddRow(const std::string& table, std::vector<Value> values, std::vector<Value>* refused = nullptr);
  // The same with the values of its complex fields, each a row of the
  // field's hidden table that links to the row's complex value id (a given
  // id: added to the values that id has already). Throws 3265 for a field
  // that is not a complex field of the table, 3001 for values of the other
  // kind (files for a multi-value field, versions for any but a version
  // history) or ids that do not match them in
  // number, and the hidden table's failures
  // (3022 for a value twice); then nothing is added.
  RowPointer AddRow(const std::string& table, std::vector<Value> values, const std::vector<ComplexFieldValues>& complex,
                    std::vector<Value>* refused = nullptr);
  // Deletes the rows `match` selects (values in field order), with the rows
  // of their complex fields' hidden tables, and returns their number.
  // Throws 3200 when an enforced relationship without
  // cascading deletes still has child rows; nothing is deleted then.
  size_t DeleteRows(const std::string& table, const std::function<bool(const std::vector<Value>&)>& match);

  // Throws 3012 for a name in use, 3265 for unknown tables or fields, 3368
  // when an enforced relationship's primary fields have no unique index.
  void CreateRelationship(const RelationshipSpec& spec);
  void DeleteRelationship(const std::string& name);

  // Writes every change, all or nothing even when the process dies
  // meanwhile, and syncs a file that was opened (WritablePageFile::Flush).
  // Throws Failure 3026 (disk full) or 3043 when the file cannot be written;
  // the file is then as the last Commit left it, and the writer, which
  // still holds the changes, is to be dropped.
  void Commit();
  // Makes every commit durable on the disk: a new file's commits are synced
  // only here and when the writer is dropped. Throws Failure 3026, 3043.
  void Sync() { file_->Sync(); }
  // Pages changed or added since the last Commit, held in memory until then.
  size_t PendingPages() const { return file_->PendingPages(); }

 private:
  struct CatalogEntry {
    int32_t id;
    uint32_t tdef_page;
    bool engine_table = false;  // flagged as the engine's own (0x80000000)
  };
  struct Relationship {
    RelationshipSpec spec;
    int32_t flags;
  };
  // A complex field of a table as MSysComplexColumns links it.
  struct ComplexLink {
    std::string column;
    uint32_t complex_id;
    std::string flat_table;
    ComplexKind kind;
    std::string template_table;
  };

  explicit DatabaseWriter(std::unique_ptr<WritablePageFile> file);
  void LoadCatalog();
  // The tables, objects and rows an ACE file has besides the Jet objects.
  void AddAceSystemObjects(double created);
  // The table, unless it is one this writer may not change (3251).
  TableStore& Changeable(const std::string& name);
  void LoadRelationships();
  TableStore& Store(uint32_t tdef_page);
  TableStore& System(uint32_t tdef_page) { return Store(tdef_page); }
  // Moves the values out once their number fits the table.
  std::vector<Value> InStoredOrder(TableStore& table, std::vector<Value>& values) const;
  std::vector<Value> InFieldOrder(TableStore& table, const std::vector<Value>& stored) const;
  void AddObject(const CatalogObjectRow& row, std::span<const AceRow> aces);
  void RemoveObject(int32_t id);
  int32_t NextSyntheticId() const;
  void CheckParents(const std::string& table, const std::vector<Value>& values);
  void CollectDeletes(const std::string& table, const std::vector<RowPointer>& rows,
                      std::map<std::string, std::set<RowPointer>>& doomed);
  // The complex fields of the table on `tdef_page`, read on first need.
  const std::vector<ComplexLink>& ComplexLinks(uint32_t tdef_page);
  std::string TableNameOf(int32_t id) const;
  // The hidden tables and registry rows of the complex fields of a new table.
  void AddComplexFields(const TableSpec& spec, const TableDefinition& table, int32_t table_id);
  // The template of a new version history of memo `memo`; returns its name.
  std::string AddVersionHistoryTemplate(const std::string& memo);
  // A new engine table of a complex field (its flat table, a version
  // history's template), granted as a user table; returns its id.
  int32_t AddHiddenTable(const std::string& name, const TableDefinition& definition, uint32_t object_flags,
                         bool inheritable);
  void DropComplexFields(uint32_t tdef_page, int32_t table_id);
  // Adds the rows of `doomed` tables' complex values to `doomed`.
  void CollectComplexDeletes(std::map<std::string, std::set<RowPointer>>& doomed);
  void AddForeignKeyIndexes(const RelationshipSpec& spec, int32_t flags);
  void RemoveForeignKeyIndexes(const RelationshipSpec& spec);

  std::unique_ptr<WritablePageFile> file_;
  std::unique_ptr<PageAllocator> allocator_;
  FileFeatures features_;
  std::map<uint32_t, std::unique_ptr<TableStore>> stores_;  // by TDEF page
  std::map<std::string, CatalogEntry> tables_;  // by folded name
  // The name Table looked up last, as given, and its definition page: rows
  // come table by table, so most lookups ask for the same name again.
  std::string last_table_name_;
  uint32_t last_tdef_page_ = 0;
  std::map<std::string, std::string> table_names_;  // folded -> as stored
  std::vector<Relationship> relationships_;
  DatabaseSids sids_;
  std::vector<Bytes> table_ace_sids_;  // SIDs with an ACE on the Tables container
  std::vector<int32_t> synthetic_ids_;
  std::map<uint32_t, std::vector<ComplexLink>> complex_links_;  // by TDEF page
};

}  // namespace tabfix::jet
