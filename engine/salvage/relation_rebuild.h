// Re-creates the relations of a database in a freshly built target, and sets
// up the load order and dependency list that copy parents before children.
#pragma once

#include "common/table_names.h"
#include "dbengine/model/database.h"
#include "engine/run/state/run_state.h"

namespace tabfix {

// Every table of the target that is no system table (MSysObjects2 counts as
// a user table) enters the load order with key 0. Relations are created only
// when this run built the target (SavedRelations exists) and `noCreate` is
// false; each handled relation raises its foreign table's key and enters the
// dependency list. With `noCreate` the target's own relations are read
// without creating anything, so a data-only run still copies parents first.
void RebuildRelations(RunState& run, dao::Database& target, dao::Database& relationSource, bool noCreate);

}  // namespace tabfix
