// One table of a source database written into a new one by the writer, as a
// compaction copies it: fields with their properties, indexes (those that
// relations keep are made with the relations) and rows; and the relations.
#pragma once

#include <cstdint>
#include <optional>

#include "common/failure.h"
#include "dbengine/model/database.h"
#include "dbengine/writer/database_writer.h"

namespace tabfix::dao {

struct TableCopy {
  std::optional<Failure> refused;     // the target could not make the table; nothing is stored
  std::optional<Failure> unreadable;  // the table's rows could not be opened
  int64_t rows = 0;
  int64_t rows_skipped = 0;
  std::optional<Failure> first_skipped;  // why the first skipped row was skipped
};

// Rows stored before a field got its Required or AllowZeroLength rule are
// kept as they are, as Jet's own compaction keeps them. The table and its
// rows are committed together. With `calculations` (a target of Access 2010
// or later) a calculated field stays calculated, with its expression and the
// results its rows store; elsewise it holds them as plain values.
TableCopy CopyTable(Database& source, const TableDef& table, jet::DatabaseWriter& target, bool calculations);

// A relation as the writer makes it.
jet::RelationshipSpec RelationshipSpecOf(const Relation& relation);

}  // namespace tabfix::dao
