// The part of a compaction that goes beyond tables and relations: the
// catalog rows of every other object (queries, linked tables, Access's
// containers with its forms, reports, macros, modules and data access pages,
// the database's documents), the query rows of MSysQueries and the access
// control entries of those objects, the catalog flags (hidden, Access
// system object) of the tables already copied and the database's own
// properties (MSysDb's property data) of a Jet 4 source.
//
// Objects get new ids after the target's own; query rows and entries follow
// their object. Owner and entry SIDs of the built-in accounts are carried
// over to the target's (catalog_rows.h: both files follow Jet's pattern
// around the Admin SID); other SIDs are kept as they are. An object the
// target already has (same container and name: Jet's containers, MSysDb)
// keeps the target's row, so a second call copies nothing twice.
//
// An object is copied only when all its rows read: its catalog row, its
// query rows and its entries; an object inside one that is not copied is not
// copied either. Each object not copied is named in `skipped` with why, as
// is a row the target refused and a row no object can be told for.
#pragma once

#include "dbengine/model/database.h"
#include "dbengine/model/objects_copied.h"
#include "dbengine/writer/database_writer.h"

namespace tabfix::dao {

// Commits what it copied.
ObjectsCopied CopyCatalogObjects(Database& source, jet::DatabaseWriter& target);

// The source's system tables that the target lacks (Access keeps its forms,
// reports, macros and modules in them: MSysAccessObjects, MSysModules2, ...),
// each with its rows and committed, and the relations between system tables
// that it lacks, then CopyCatalogObjects.
ObjectsCopied CopyObjects(Database& source, jet::DatabaseWriter& target);

}  // namespace tabfix::dao
