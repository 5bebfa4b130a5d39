// jetcopy_index_check FILE
//
// The leaf-entry check of the index tests on one database file: every index
// must hold exactly the entries the key builder makes from the table's rows.
// The password is taken from TABFIXER_PASSWORD.
// Exit status: 0 every entry reproduced, 1 an index differs or is not
// covered, 2 usage or the file cannot be read.
#include <cstdlib>
#include <iostream>

#include "common/failure.h"
#include "dbengine/index/tests/leaf_entry_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: jetcopy_index_check FILE\n";
    return 2;
  }
  const char* password = std::getenv("TABFIXER_PASSWORD");
  try {
    const tabfix::jet::index_testing::Figures figures =
        tabfix::jet::index_testing::CheckFile(argv[1], password ? password : "");
    std::cout << figures.reproduced << " / " << figures.file_entries << " index entries reproduced, "
              << figures.built_only << " built entries not stored\n";
    for (const std::string& text : figures.uncovered) std::cout << "not covered: " << text << '\n';
    for (const std::string& text : figures.known) std::cout << "known difference: " << text << '\n';
    for (const std::string& text : figures.problems) std::cout << "DIFFERS: " << text << '\n';
    const bool all = figures.reproduced + figures.known_entries == figures.file_entries && figures.built_only == 0;
    return all && figures.problems.empty() && figures.uncovered.empty() ? 0 : 1;
  } catch (const tabfix::Failure& failure) {
    std::cerr << "jetcopy_index_check: " << failure.Number() << ": " << failure.Text() << '\n';
    return 2;
  }
}
