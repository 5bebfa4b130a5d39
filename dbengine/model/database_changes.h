// The object model's changes, handed to the writer: new table definitions
// and relations described as the writer takes them, rows added and deleted.
// The writer's own headers stay out of the reading half of the model.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/model/recordset.h"
#include "dbengine/model/relation.h"
#include "dbengine/model/tabledef.h"
#include "dbengine/rows/value.h"

namespace tabfix::jet {
class DatabaseWriter;
}

namespace tabfix::dao {

// jet::DatabaseWriter::Open and Create, with their failures; `options` as
// for Database::Create (3001 for other bits); an ACE file with a password
// is encrypted with it.
std::shared_ptr<jet::DatabaseWriter> OpenWriter(const std::string& path, const std::string& password);
std::shared_ptr<jet::DatabaseWriter> CreateWriter(const std::string& path, const std::string& locale, int options,
                                                  const std::string& password);

// Throws Failure 3001 for a size no field can have, 3265 for an index field
// list naming no field, and the writer's refusals.
void StoreTable(jet::DatabaseWriter& writer, const TableDef& table);
void DropTable(jet::DatabaseWriter& writer, const std::string& name);
void StoreRelation(jet::DatabaseWriter& writer, const Relation& relation);
void DropRelation(jet::DatabaseWriter& writer, const std::string& name);
// Takes the values, and those of the row's complex fields; a refused row
// leaves them as they were, and its failure reads
// "Tabelle '<table>': <reason> Datensatz: " and every value with its field's
// name (row_text.h), then each complex field's file names or values
// ("; Anlagen in <field>: 'a.txt', ...", "; Werte in <field>: ...").
void AddRow(jet::DatabaseWriter& writer, const std::string& table, std::vector<jet::Value>& values,
            const Recordset::ComplexRow& complex = {});
void DeleteRows(jet::DatabaseWriter& writer, const std::string& table,
                const std::function<bool(const std::vector<jet::Value>&)>& match);
void Commit(jet::DatabaseWriter& writer);
void Sync(jet::DatabaseWriter& writer);
// Pages changed since the last Commit.
size_t PendingPages(const jet::DatabaseWriter& writer);

}  // namespace tabfix::dao
