#include "dbengine/model/database.h"

#include <unistd.h>

#include <optional>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/relationships.h"
#include "dbengine/model/name_order.h"
#include "dbengine/model/select_statement.h"
#include "dbengine/model/tabledef_reader.h"

namespace tabfix::dao {
namespace {

jet::Catalog ReadCatalogOrThrow(DatabaseState& state) {
  jet::Result<jet::Catalog> catalog = jet::ReadCatalog(*state.file, state.inventory);
  if (!catalog) throw Failure(catalog.error().number, "'" + state.file->path() + "': " + catalog.error().text);
  return std::move(catalog).value();
}

std::vector<TableDef> LoadTableDefs(DatabaseState& state) {
  state.CheckOpen();
  const jet::Catalog catalog = ReadCatalogOrThrow(state);
  std::vector<const jet::CatalogObject*> tables;
  std::vector<std::string> names;
  for (const jet::CatalogObject& object : catalog.objects) {
    if (!object.IsLocalTable()) continue;
    tables.push_back(&object);
    names.push_back(object.name);
  }
  std::vector<TableDef> out;
  for (size_t position : GeneralOrder(names, state.file->version())) {
    out.push_back(ReadTableDef(*state.file, *tables[position]));
  }
  return out;
}

Relation ToRelation(const jet::StoredRelationship& stored) {
  std::vector<Field> fields;
  for (const auto& pair : stored.columns) {
    auto data = std::make_shared<FieldData>();
    data->name = pair.referenced_column;
    data->foreign_name = pair.column;
    fields.emplace_back(std::move(data));
  }
  return Relation(stored.name, stored.referenced_table, stored.table, stored.flags,
                  Collection<Field>(std::move(fields)));
}

std::vector<Relation> LoadRelations(DatabaseState& state) {
  state.CheckOpen();
  const jet::Catalog catalog = ReadCatalogOrThrow(state);
  jet::Result<jet::Relationships> stored = jet::ReadRelationships(*state.file, state.inventory, catalog);
  if (!stored) throw Failure(stored.error().number, "'" + state.file->path() + "': " + stored.error().text);
  std::vector<Relation> out;
  for (const jet::StoredRelationship& relationship : stored->list) out.push_back(ToRelation(relationship));
  return out;
}

}  // namespace

struct Database::Impl {
  std::shared_ptr<DatabaseState> state;
  bool updatable = false;
  Collection<TableDef> tabledefs;
  std::optional<Collection<Relation>> relations;
};

Database Database::Open(const std::string& path, bool read_only, const std::string& password) {
  auto impl = std::make_shared<Impl>();
  impl->state = std::make_shared<DatabaseState>(jet::DatabaseFile::Open(path, password));
  impl->updatable = !read_only && access(path.c_str(), W_OK) == 0;
  DatabaseState* state = impl->state.get();
  impl->tabledefs = Collection<TableDef>([state] { return LoadTableDefs(*state); });
  return Database(std::move(impl));
}

const std::string& Database::Name() const { return impl_->state->file->path(); }

bool Database::Updatable() const { return impl_->updatable; }

std::string Database::Version() const {
  return impl_->state->file->version() == jet::JetVersion::kJet3 ? "3.0" : "4.0";
}

Collection<TableDef>& Database::TableDefs() {
  impl_->state->CheckOpen();
  return impl_->tabledefs;
}

Collection<Relation>& Database::Relations() {
  impl_->state->CheckOpen();
  if (!impl_->relations) {
    DatabaseState* state = impl_->state.get();
    impl_->relations.emplace([state] { return LoadRelations(*state); });
  }
  return *impl_->relations;
}

Recordset Database::OpenRecordset(const std::string& source) {
  impl_->state->CheckOpen();
  const std::string table = TableOfSelect(source).value_or(source);
  if (!impl_->tabledefs.Contains(table)) {
    throw Failure(kErrTableNotFound, "Die Tabelle '" + table + "' gibt es in der Datenbank '" + Name() + "' nicht.");
  }
  return Recordset(impl_->state, impl_->tabledefs[table]);
}

void Database::Close() { impl_->state->closed = true; }

}  // namespace tabfix::dao
