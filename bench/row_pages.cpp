// row_pages [--password PW] FILE
//
// Prints, for each table of an intact database, the bytes each of its rows
// is read from (the offset words and bytes of its slot, of a moved body and
// of its long-value rows), one JSON object:
// {"table": [[[page, start, end], ...], ...], ...}. The damage benchmark
// counts with it the rows that a damaged copy no longer holds intact.
#include <cstring>
#include <iostream>
#include <string>

#include "common/failure.h"
#include "dbengine/stress/intact_database.h"

namespace {

void PrintString(const std::string& text) {
  std::cout << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      std::cout << '\\' << c;
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      std::cout << "\\u00" << kHex[c >> 4] << kHex[c & 15];
    } else {
      std::cout << c;
    }
  }
  std::cout << '"';
}

}  // namespace

int main(int argc, char** argv) {
  std::string password;
  int next = 1;
  if (argc == 4 && std::strcmp(argv[1], "--password") == 0) {
    password = argv[2];
    next = 3;
  }
  if (next != argc - 1) {
    std::cerr << "usage: row_pages [--password PW] FILE\n";
    return 2;
  }
  try {
    const tabfix::stress::IntactDatabase database = tabfix::stress::ReadIntactDatabase(argv[next], password);
    std::cout << '{';
    const char* table_separator = "";
    for (const tabfix::stress::IntactTable& table : database.tables) {
      std::cout << table_separator;
      table_separator = ", ";
      PrintString(table.name);
      std::cout << ": [";
      const char* row_separator = "";
      for (const tabfix::stress::IntactRow& row : table.rows) {
        std::cout << row_separator << '[';
        row_separator = ", ";
        const char* range_separator = "";
        for (const tabfix::stress::ByteRange& range : row.bytes) {
          std::cout << range_separator << '[' << range.page << ", " << range.start << ", " << range.end << ']';
          range_separator = ", ";
        }
        std::cout << ']';
      }
      std::cout << ']';
    }
    std::cout << "}\n";
  } catch (const tabfix::Failure& failure) {
    std::cerr << "row_pages: " << failure.Number() << " " << failure.Text() << "\n";
    return 1;
  }
  return 0;
}
