/*
 * Refuses further work once `closed` is set, with 3420 and the file's path; `file` must therefore
 * still exist after closing.
 */
#include "dbengine/model/database_state.h"

#include "dbengine/model/errors.h"

namespace tabfix::dao {

void DatabaseState::CheckOpen() const {
  if (closed) throw Failure(kErrObjectClosed, "Die Datenbank '" + file->path() + "' ist bereits geschlossen.");
}

}  // namespace tabfix::dao
