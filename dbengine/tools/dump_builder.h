// Reading a database through the object model into the canonical dump:
// which tables, their columns as stored, every row, the relationships.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbengine/model/database.h"
#include "dbengine/tools/canonical_json.h"

namespace tabfix::jetdump {

struct DumpRequest {
  bool include_system = false;
  std::optional<size_t> hash_binary_over;
  std::vector<std::string> tables;  // empty: every table the rules select
};

// Tables, rows or relationships that cannot be read are left out and named
// in the dump's errors; the readable rest is dumped.
Dump BuildDump(dao::Database& database, const DumpRequest& request);

// The canonical JSON text of one value.
std::string Cell(const jet::Value& value, std::optional<size_t> hash_over);
// An attachment field's value as mdb-reader gives it: its attachments in
// the flat table's order, each {"data", "name", "type"} and, where set,
// "flags" (not 0), "timestamp" and "url" (not empty). Throws the field's
// failure.
std::string AttachmentsCell(const dao::Field& field, std::optional<size_t> hash_over);

}  // namespace tabfix::jetdump
