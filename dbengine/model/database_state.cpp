#include "dbengine/model/database_state.h"

#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

void DatabaseState::CheckOpen() const {
  if (closed) throw Failure(jet::kJetObjectClosed, "Die Datenbank '" + file->path() + "' ist bereits geschlossen.");
}

}  // namespace tabfix::dao
