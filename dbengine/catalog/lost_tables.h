// Tables whose catalog row is lost. When rows of MSysObjects could not be
// read, every first page of a table definition that no catalog row names and
// that decodes as a definition is given back a catalog entry under a
// generated name: "Tabelle_<page>" for a user table, "MSysTabelle_<page>"
// (flagged as a Jet system object) for a definition of table type 'S' -
// except on pages 3, 4 and 5, where Jet keeps MSysACEs, MSysQueries and
// MSysRelationships. Access's own tables (MSysAccessObjects, the navigation
// pane's tables and the like) carry the user table type; those known by
// their columns get back their name, flagged as Access system objects. A
// name already in use gets "_2", "_3", ... appended.
#pragma once

#include "dbengine/catalog/catalog.h"

namespace tabfix::jet {

void AddLostTables(DatabaseFile& file, Catalog& catalog);

}  // namespace tabfix::jet
