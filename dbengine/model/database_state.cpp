/*
 * Lets callers refuse work on a closed database and reads its catalog once, on first request.
 */
#include "dbengine/model/database_state.h"

#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

void DatabaseState::CheckOpen() const {
  if (closed) throw Failure(jet::kJetObjectClosed, "Die Datenbank '" + file->path() + "' ist bereits geschlossen.");
}

const jet::Catalog& DatabaseState::Catalog() {
  if (!catalog) {
    jet::Result<jet::Catalog> read = jet::ReadCatalog(*file, inventory);
    // A failed read leaves the cache empty, so the next call tries again.
    if (!read) throw Failure(read.error().number, "'" + file->path() + "': " + read.error().text);
    catalog = std::move(read).value();
  }
  return *catalog;
}

}  // namespace tabfix::dao
