// Compacts one database for the corpus check (compact_corpus_test.py):
//   compact_file SOURCE DESTINATION
// The database password comes from TABFIXER_PASSWORD. Prints what was
// copied and skipped as one JSON object; a failure as
// "compact_file: N: text" on stderr with exit status 2.
#include <cstdlib>
#include <iostream>

#include "common/failure.h"
#include "dbengine/model/workspace.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: compact_file SOURCE DESTINATION\n";
    return 2;
  }
  const char* password = std::getenv("TABFIXER_PASSWORD");
  try {
    const tabfix::dao::CompactReport r =
        tabfix::dao::DBEngine().CompactDatabase(argv[1], argv[2], "", password ? password : "");
    std::cout << "{\"tables\": " << r.tables << ", \"tables_skipped\": " << r.tables_skipped << ", \"rows\": " << r.rows
              << ", \"rows_skipped\": " << r.rows_skipped << ", \"relations_skipped\": " << r.relations_skipped
              << ", \"objects\": " << r.objects << ", \"objects_skipped\": " << r.objects_skipped << "}\n";
    return 0;
  } catch (const tabfix::Failure& failure) {
    std::cerr << "compact_file: " << failure.Number() << ": " << failure.Text() << "\n";
    return 2;
  }
}
