// For every index of every table of a Jet file: the key builder, fed the
// table's rows, must give exactly the entries the index's leaf pages hold,
// keys and row pointers, in their order. Indexes whose text sort order has no
// code table here, or whose text holds a character the sort order has no known
// key for, are counted and named, not compared; indexes known to hold keys
// another writer made are named with the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbengine/pages/database_file.h"
#include "dbengine/rows/table_pages.h"

namespace tabfix::jet::index_testing {

struct Figures {
  size_t file_entries = 0;            // entries on the leaf pages of compared indexes
  size_t reproduced = 0;              // of those, equal to a built entry
  size_t built_only = 0;              // built entries the leaf pages lack
  size_t uncovered_entries = 0;       // entries of indexes the key builder cannot cover
  std::vector<std::string> problems;  // reasons a compared index differs
  std::vector<std::string> known;     // differences named in kKnownDifferences
  size_t known_entries = 0;
  std::vector<std::string> uncovered;
  std::map<char16_t, size_t> ignored_units;
};

// The TDEF pages of the local tables, system tables included.
std::vector<uint32_t> LocalTables(DatabaseFile& db, PageInventory& inventory);

Figures CheckFile(const std::filesystem::path& path, const std::string& password);

}  // namespace tabfix::jet::index_testing
