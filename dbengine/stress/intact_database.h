// What an intact database holds, page by page: every table's rows with the
// pages each row was read from (its slot, an overflow body, long values), the
// pages the table itself needs (its definition, its usage map, its catalog
// row, the catalog's definition and map), and the pages sorted by kind so
// that damage can be aimed at one kind.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tabfix::stress {

// Bytes [start, end) of one page.
struct ByteRange {
  uint32_t page = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

struct IntactRow {
  std::string key;  // row_key.h
  std::set<uint32_t> pages;
  // The bytes the row is read from: the offset words and bytes of its slot,
  // its moved body and its long-value rows.
  std::vector<ByteRange> bytes;
  uint32_t head_page = 0;  // the page of the row's slot
  uint32_t body_page = 0;  // another page when the row was moved there
};

struct IntactTable {
  std::string name;
  std::set<uint32_t> structure_pages;
  std::vector<IntactRow> rows;  // in page order
};

struct PageKinds {
  std::vector<uint32_t> definitions;  // TDEF pages
  std::vector<uint32_t> table_data;   // data pages of a table's rows
  std::vector<uint32_t> long_values;  // "LVAL" data pages
  std::vector<uint32_t> page_maps;    // bitmap pages and data pages holding usage-map rows
};

struct IntactDatabase {
  uint32_t page_size = 0;
  uint32_t page_count = 0;
  std::vector<IntactTable> tables;  // every table the object model lists
  PageKinds kinds;
};

// Throws Failure when the file cannot be opened or a table cannot be read
// in full: the file is meant to be intact.
IntactDatabase ReadIntactDatabase(const std::string& path, const std::string& password);

}  // namespace tabfix::stress
