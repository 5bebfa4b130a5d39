// The part of a compaction that goes beyond tables and relations: the
// catalog rows of every other object (queries, linked tables, Access's
// containers with its forms, reports, macros, modules and data access pages,
// the database's documents), the query rows of MSysQueries and the access
// control entries of those objects, and the catalog flags (hidden, Access
// system object) of the tables already copied.
//
// Objects get new ids after the target's own; query rows and entries follow
// their object. Owner and entry SIDs of the built-in accounts are carried
// over to the target's (catalog_rows.h: both files follow Jet's pattern
// around the Admin SID); other SIDs are kept as they are. An object the
// target already has (same container and name: Jet's containers, MSysDb)
// keeps the target's row.
#pragma once

#include "dbengine/model/database.h"
#include "dbengine/writer/database_writer.h"

namespace tabfix::dao {

struct ObjectsCopied {
  int objects = 0;
  int skipped = 0;  // rows the source could not give or the target refused
};

ObjectsCopied CopyCatalogObjects(Database& source, jet::DatabaseWriter& target);

}  // namespace tabfix::dao
