#include "dbengine/model/database.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/relationships.h"
#include "dbengine/model/change_statement.h"
#include "dbengine/model/compact_objects.h"
#include "dbengine/model/database_changes.h"
#include "dbengine/model/name_order.h"
#include "dbengine/model/select_statement.h"
#include "dbengine/model/tabledef_reader.h"
#include "dbengine/model/value_conversion.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rollback_journal.h"

namespace tabfix::dao {
namespace {

// A table as last read, with its catalog row and the pages its definition
// was read from: while the row is the same and those pages hold the same
// bytes, reading it again would give the same TableDef, which is kept.
struct ReadTable {
  jet::CatalogObject object;
  TableDef table;
  std::vector<jet::Page> pages;
  uint32_t page_count = 0;
};
using ReadTables = std::map<int32_t, ReadTable>;  // by catalog id

// The pages of another source, each page read kept.
class KeptPages : public jet::PageSource {
 public:
  explicit KeptPages(jet::PageSource& pages) : pages_(pages) {}
  uint32_t PageSize() const override { return pages_.PageSize(); }
  uint32_t PageCount() const override { return pages_.PageCount(); }
  jet::Result<jet::Page> Read(uint32_t number) override {
    jet::Result<jet::Page> page = pages_.Read(number);
    if (page) {
      kept.push_back(*page);
    } else {
      failed = true;
    }
    return page;
  }

  std::vector<jet::Page> kept;
  bool failed = false;  // a page that could not be read may be readable later

 private:
  jet::PageSource& pages_;
};

bool SameRow(const jet::CatalogObject& a, const jet::CatalogObject& b) {
  return a.id == b.id && a.parent_id == b.parent_id && a.name == b.name && a.type == b.type && a.flags == b.flags &&
         a.properties == b.properties;
}

// A file that has not shrunk, since its length bounds a definition's.
bool Unchanged(jet::PageSource& pages, const ReadTable& read, const jet::CatalogObject& object) {
  if (!SameRow(read.object, object) || pages.PageCount() < read.page_count) return false;
  for (const jet::Page& page : read.pages) {
    jet::Result<jet::Page> now = pages.Read(page.number());
    if (!now || !std::ranges::equal(now->view().bytes(), page.view().bytes())) return false;
  }
  return true;
}

// The catalog's own definition is read apart from the page source, and is
// read each time.
TableDef ReadOrKeep(DatabaseState& state, const jet::CatalogObject& object, const ReadTables& before,
                    ReadTables& after) {
  jet::PageSource& pages = state.file->pages();
  if (auto found = before.find(object.id); found != before.end() && Unchanged(pages, found->second, object)) {
    after.emplace(object.id, found->second);
    return found->second.table;
  }
  const uint32_t page_count = pages.PageCount();
  KeptPages kept(pages);
  TableDef table = ReadTableDef(*state.file, kept, object);
  if (!kept.failed && object.TdefPage() != jet::kCatalogTdefPage)
    after.emplace(object.id, ReadTable{object, table, std::move(kept.kept), page_count});
  return table;
}

// Tables read before (`read`) whose definitions have not changed are kept;
// `read` becomes the tables read now.
std::vector<TableDef> LoadTableDefs(DatabaseState& state, ReadTables& read) {
  state.CheckOpen();
  const jet::Catalog& catalog = state.Catalog();
  std::vector<const jet::CatalogObject*> tables;
  std::vector<std::string> names;
  for (const jet::CatalogObject& object : catalog.objects) {
    if (!object.IsLocalTable()) continue;
    tables.push_back(&object);
    names.push_back(object.name);
  }
  ReadTables now;
  std::vector<TableDef> out;
  for (size_t position : GeneralOrder(names, state.file->version())) {
    out.push_back(ReadOrKeep(state, *tables[position], read, now));
  }
  read = std::move(now);
  return out;
}

Relation ToRelation(const jet::StoredRelationship& stored) {
  std::vector<Field> fields;
  for (const auto& pair : stored.columns) {
    auto data = std::make_shared<FieldData>();
    data->name = pair.referenced_column;
    data->foreign_name = pair.column;
    data->stored = true;
    fields.emplace_back(std::move(data));
  }
  return Relation(stored.name, stored.referenced_table, stored.table, stored.flags,
                  Collection<Field>(std::move(fields)));
}

std::vector<Relation> LoadRelations(DatabaseState& state) {
  state.CheckOpen();
  const jet::Catalog& catalog = state.Catalog();
  jet::Result<jet::Relationships> stored = jet::ReadRelationships(*state.file, state.inventory, catalog);
  if (!stored) throw Failure(stored.error().number, "'" + state.file->path() + "': " + stored.error().text);
  std::vector<Relation> out;
  for (const jet::StoredRelationship& relationship : stored->list) out.push_back(ToRelation(relationship));
  return out;
}

}  // namespace

struct Database::Impl {
  std::string path;
  std::string password;  // kept while open, to read the file anew after a change
  bool updatable = false;
  std::shared_ptr<DatabaseState> state;
  bool stale = false;  // the file has changed since `state` read it
  std::shared_ptr<jet::DatabaseWriter> writer;
  int64_t uncommitted_rows = 0;
  std::chrono::steady_clock::time_point last_commit = std::chrono::steady_clock::now();
  Collection<TableDef> tabledefs;
  ReadTables read_tables;  // what tabledefs was last read from
  std::optional<Collection<Relation>> relations;

  // Without Close the rows since the last commit point are committed if they
  // can be; only Close reports a failure.
  ~Impl() {
    Suppressed([&] { CommitRows(); });
  }

  // Committing comes before the stale check, because a commit sets `stale`; rows just added are
  // thus seen by the read that follows. The reference returned belongs to `state` and ends with it
  // when a later call replaces it.
  DatabaseState& Current() {
    state->CheckOpen();
    CommitRows();
    if (stale) {
      state = std::make_shared<DatabaseState>(jet::DatabaseFile::Open(path, password));
      stale = false;
    }
    return *state;
  }

  jet::DatabaseWriter& Writer() {
    state->CheckOpen();
    if (!updatable) throw Failure(jet::kJetReadOnly, "Die Datenbank '" + path + "' ist schreibgeschützt geöffnet.");
    if (!writer) writer = OpenWriter(path, password);
    return *writer;
  }

  // A failed commit loses the rows added since the last commit point: the
  // file keeps that point, and the writer holding them is dropped.
  void CommitRows() {
    if (uncommitted_rows == 0) return;
    uncommitted_rows = 0;
    stale = true;
    try {
      dao::Commit(*writer);
    } catch (const Failure&) {
      writer.reset();
      throw;
    }
    last_commit = std::chrono::steady_clock::now();
  }

  // Runs `change` through the writer and commits it. A refused or failed
  // change drops the writer, so the next one starts again from the file.
  void Change(const std::function<void(jet::DatabaseWriter&)>& change) {
    jet::DatabaseWriter& w = Writer();
    CommitRows();
    stale = true;
    try {
      change(w);
      dao::Commit(w);
    } catch (const Failure&) {
      writer.reset();
      throw;
    }
    last_commit = std::chrono::steady_clock::now();
  }

  // After a change of tables or relations both collections are read anew,
  // when next used: a run of changes reads them once.
  void ChangeDefinitions(const std::function<void(jet::DatabaseWriter&)>& change) {
    Change(change);
    Current();
    tabledefs.MarkStale();
    if (relations) relations->MarkStale();
  }

  // A refused row leaves the writer as it was (jet::DatabaseWriter::AddRow).
  // The row that finds a commit due is copied first, so that a failed commit
  // hands it back as it was given, like a refusal.
  // A row and its complex values are committed together.
  void AddRow(const std::string& table, std::vector<jet::Value>& values, const Recordset::ComplexRow& complex) {
    jet::DatabaseWriter& w = Writer();
    const bool due = uncommitted_rows + 1 >= kMostRowsPerCommit || dao::PendingPages(w) >= kPagesPerCommit ||
                     std::chrono::steady_clock::now() - last_commit >= kCommitInterval;
    std::optional<std::vector<jet::Value>> given;
    if (due) given = values;
    dao::AddRow(w, table, values, complex);
    ++uncommitted_rows;
    if (!due) return;
    try {
      CommitRows();
    } catch (const Failure&) {
      values = std::move(*given);
      throw;
    }
  }

  void DeleteRows(const ChangeStatement& statement);
  static std::shared_ptr<Impl> Open(const std::string& path, const std::string& password, bool updatable);
  static Collection<TableDef>::Writer TableWriter(Impl* impl);
  static Collection<Relation>::Writer RelationWriter(Impl* impl);
};

// MarkStored runs only after the change has gone through, so a refused table can be corrected and
// appended again. For removal, `name` is a copy made by Collection::Delete and outlives the reload
// of the items.
Collection<TableDef>::Writer Database::Impl::TableWriter(Impl* impl) {
  return {[impl](const TableDef& table) {
            impl->ChangeDefinitions([&](jet::DatabaseWriter& w) { StoreTable(w, table); });
            table.MarkStored();
          },
          [impl](const std::string& name) {
            impl->ChangeDefinitions([&](jet::DatabaseWriter& w) { DropTable(w, name); });
          }};
}

Collection<Relation>::Writer Database::Impl::RelationWriter(Impl* impl) {
  return {[impl](const Relation& relation) {
            impl->ChangeDefinitions([&](jet::DatabaseWriter& w) { StoreRelation(w, relation); });
            for (const Field& field : relation.Fields()) field.MarkStored();
          },
          [impl](const std::string& name) {
            impl->ChangeDefinitions([&](jet::DatabaseWriter& w) { DropRelation(w, name); });
          }};
}

std::shared_ptr<Database::Impl> Database::Impl::Open(const std::string& path, const std::string& password,
                                                     bool updatable) {
  auto impl = std::make_shared<Impl>();
  impl->path = path;
  impl->state = std::make_shared<DatabaseState>(jet::DatabaseFile::Open(path, password));
  impl->updatable = updatable;
  // Only a catalog that cannot be read at all stops opening; lost rows of it
  // are made good as the catalog is read.
  impl->state->Catalog();
  impl->password = password;
  Impl* raw = impl.get();
  impl->tabledefs = Collection<TableDef>([raw] { return LoadTableDefs(raw->Current(), raw->read_tables); }, TableWriter(raw));
  return impl;
}

namespace {

// Lists the types that do not compare with a number; every type not named here counts as numeric,
// including one added later.
bool IsNumeric(int type) {
  switch (static_cast<jet::DaoType>(type)) {
    case jet::DaoType::kText:
    case jet::DaoType::kMemo:
    case jet::DaoType::kBinary:
    case jet::DaoType::kLongBinary:
    case jet::DaoType::kGuid: return false;
    default: return true;
  }
}

}  // namespace

void Database::Impl::DeleteRows(const ChangeStatement& statement) {
  const TableDef& table = tabledefs[statement.table];
  std::optional<size_t> position;
  if (statement.field) {
    const Collection<Field>& fields = table.Fields();
    for (int k = 0; k < fields.Count() && !position; ++k)
      if (EqualsIgnoreCase(fields[k].Name(), *statement.field)) position = static_cast<size_t>(k);
    if (!position)
      throw Failure(jet::kJetTooFewParameters,
                    "'" + *statement.field + "' ist kein Feld der Tabelle '" + table.Name() + "'.");
    if (!IsNumeric(fields[static_cast<int>(*position)].Type()))
      throw Failure(jet::kJetCriteriaTypeMismatch, "Das Feld '" + *statement.field + "' ist nicht numerisch; " +
                                                       "es kann nicht mit einer Zahl verglichen werden.");
  }
  const double number = statement.number;
  const std::string name = table.Name();
  Change([&](jet::DatabaseWriter& w) {
    dao::DeleteRows(w, name, [&](const std::vector<jet::Value>& values) {
      if (!position) return true;
      std::optional<double> value = NumberOf(values[*position]);
      return value && *value == number;
    });
  });
}

// A file the process may not write to is opened read-only without an error; the refusal comes with
// the first change, from Writer().
Database Database::Open(const std::string& path, bool read_only, const std::string& password) {
  return Database(Impl::Open(path, password, !read_only && access(path.c_str(), W_OK) == 0));
}

Database Database::Create(const std::string& path, const std::string& locale, const std::string& password) {
  return Create(path, locale, dbVersion40, password);
}

Database Database::Create(const std::string& path, const std::string& locale, int options,
                          const std::string& password) {
  std::shared_ptr<jet::DatabaseWriter> writer = CreateWriter(path, locale, options, password);
  std::shared_ptr<Impl> impl = Impl::Open(path, password, true);
  impl->writer = std::move(writer);
  return Database(std::move(impl));
}

// Still answers after Close, which marks the state closed but keeps it.
const std::string& Database::Name() const { return impl_->state->file->path(); }

bool Database::Updatable() const { return impl_->updatable; }

std::string Database::Version() const {
  const jet::DatabaseHeader& header = impl_->state->file->header();
  switch (header.ace_version) {
    case 0: return header.version == jet::JetVersion::kJet3 ? "3.0" : "4.0";
    case 2: return "12.0";
    case 3: return "14.0";
    case 4: return "15.0";
    case 5: return "16.0";
    default: return "17.0";
  }
}

// Current() refuses a closed database and brings the state up to date. The items are not reloaded
// here, since only ChangeDefinitions alters them.
Collection<TableDef>& Database::TableDefs() {
  impl_->Current();
  return impl_->tabledefs;
}

Collection<Relation>& Database::Relations() {
  impl_->Current();
  // If loading fails, the optional stays empty and the next call tries again.
  if (!impl_->relations) {
    Impl* impl = impl_.get();
    impl_->relations.emplace([impl] { return LoadRelations(impl->Current()); }, Impl::RelationWriter(impl));
  }
  return *impl_->relations;
}

// The object lives in memory only; the file changes when it is appended to TableDefs().
TableDef Database::CreateTableDef(const std::string& name) {
  impl_->state->CheckOpen();
  return TableDef::Unattached(name);
}

Relation Database::CreateRelation(const std::string& name, const std::string& table, const std::string& foreign_table,
                                  int32_t attributes) {
  impl_->state->CheckOpen();
  return Relation(name, table, foreign_table, attributes, Collection<Field>::Unattached(jet::kJetFieldDefinedTwice));
}

void Database::Execute(const std::string& sql) {
  const ChangeStatement statement = ParseChangeStatement(sql);
  if (!TableDefs().Contains(statement.table)) {
    const int number =
        statement.kind == ChangeStatement::Kind::kDropTable ? jet::kJetTableDoesNotExist : jet::kJetInputTableNotFound;
    throw Failure(number, "Die Tabelle '" + statement.table + "' gibt es in der Datenbank '" + Name() + "' nicht.");
  }
  if (statement.kind == ChangeStatement::Kind::kDropTable) {
    TableDefs().Delete(statement.table);
  } else {
    impl_->DeleteRows(statement);
  }
}

Recordset Database::OpenRecordset(const std::string& source) {
  impl_->Current();
  const std::string table = TableOfSelect(source).value_or(source);
  const TableDef* found = impl_->tabledefs.Find(table);
  if (found == nullptr) {
    throw Failure(jet::kJetInputTableNotFound,
                  "Die Tabelle '" + table + "' gibt es in der Datenbank '" + Name() + "' nicht.");
  }
  Recordset::RowAdder adder;
  if (impl_->updatable) {
    adder = [impl = impl_](const std::string& name, std::vector<jet::Value>& values,
                           const Recordset::ComplexRow& complex) { impl->AddRow(name, values, complex); };
  }
  return Recordset(impl_->state, *found, std::move(adder));
}

ObjectsCopied Database::CopyObjectsFrom(Database& source) {
  ObjectsCopied copied;
  impl_->ChangeDefinitions([&](jet::DatabaseWriter& w) { copied = CopyObjects(source, w); });
  return copied;
}

int64_t Database::UncommittedRows() const { return impl_->uncommitted_rows; }

void Database::Close() {
  Impl& impl = *impl_;
  // Closed even when the last commit or the sync fails, so that nothing
  // tries them again; the failure is the caller's.
  const std::optional<Failure> failure = Suppressed([&] {
    impl.CommitRows();
    if (impl.writer) Sync(*impl.writer);
  });
  impl.state->closed = true;
  impl.writer.reset();
  if (impl.updatable) jet::DeleteFinishedJournal(impl.path);
  impl.password.clear();
  if (failure) throw *failure;
}

}  // namespace tabfix::dao
