// DBEngine::CompactDatabase: every table of the source (read through the
// object model) written into a new Jet 4 or ACE file, with its properties,
// indexes and rows, then the relations and the other catalog objects. What
// cannot be read is skipped and counted.
#include <vector>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/compact_objects.h"
#include "dbengine/model/compact_tables.h"
#include "dbengine/model/database_changes.h"
#include "dbengine/model/workspace.h"
#include "dbengine/writer/database_writer.h"

namespace tabfix::dao {
namespace {

class Compaction {
 public:
  Compaction(Database& source, jet::DatabaseWriter& target, bool calculations, CompactReport& report)
      : source_(source), target_(target), calculations_(calculations), report_(report) {}

  void CopyTables() {
    std::vector<std::string> present = target_.TableNames();
    for (const TableDef& table : source_.TableDefs()) {
      bool exists = false;
      for (const std::string& name : present) exists = exists || EqualsIgnoreCase(name, table.Name());
      if (exists) continue;
      const TableCopy copy = CopyTable(source_, table, target_, calculations_);
      if (copy.refused) {
        ++report_.tables_skipped;
        continue;
      }
      ++report_.tables;
      report_.rows += copy.rows;
      report_.rows_skipped += copy.rows_skipped;
    }
  }

  void CopyRelations() {
    std::vector<Relation> relations;
    if (Suppressed([&] {
          for (const Relation& relation : source_.Relations()) relations.push_back(relation);
        })) {
      return;
    }
    for (const Relation& relation : relations) {
      if (Suppressed([&] { target_.CreateRelationship(RelationshipSpecOf(relation)); })) ++report_.relations_skipped;
    }
    target_.Commit();
  }

 private:
  Database& source_;
  jet::DatabaseWriter& target_;
  const bool calculations_;  // the target holds calculated fields
  CompactReport& report_;
};

}  // namespace

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& destination,
                                        const std::string& locale, const std::string& password) const {
  return CompactDatabase(source, destination, locale, dbVersion40, password);
}

CompactReport DBEngine::CompactDatabase(const std::string& source, const std::string& destination,
                                        const std::string& locale, int options, const std::string& password) const {
  Database from = Database::Open(source, true, password);
  std::shared_ptr<jet::DatabaseWriter> to = CreateWriter(destination, locale, options, password);
  CompactReport report;
  // Access 2010 and later hold calculated fields.
  const bool calculations = (options & (dbVersion140 | dbVersion160 | dbVersion170)) != 0;
  Compaction compaction(from, *to, calculations, report);
  compaction.CopyTables();
  compaction.CopyRelations();
  const ObjectsCopied objects = CopyCatalogObjects(from, *to);
  report.objects = objects.objects;
  report.objects_skipped = static_cast<int>(objects.skipped.size());
  from.Close();
  return report;
}

}  // namespace tabfix::dao
