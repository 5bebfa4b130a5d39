// jetcopy SOURCE TARGET
//
// Copies every user table of SOURCE (fields, indexes, table and field
// properties, rows) and the relations between them through the object model
// into TARGET, a new database of SOURCE's format (Jet 4 for a Jet 3 or Jet 4
// source, an .accdb of its version and text sort order for an ACE one), and
// prints rows per second for each table and for the whole copy. The database
// password of SOURCE is taken from TABFIXER_PASSWORD; an encrypted ACE
// SOURCE's TARGET is encrypted with it, any other TARGET gets none.
// Exit status: 0 everything copied, 1 the copy failed or refused rows (each
// named on stderr), 2 usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/failure.h"
#include "common/heap.h"
#include "dbengine/model/format_like.h"
#include "dbengine/model/workspace.h"
#include "dbengine/tools/jetcopy_copier.h"
#include "dbengine/writer/database_writer.h"

namespace {

using tabfix::jetcopy::CopyFigures;
using tabfix::jetcopy::TableFigures;

std::string Rate(int64_t rows, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s, %.0f Datensätze/s", seconds, seconds > 0 ? rows / seconds : 0.0);
  return text;
}

void PrintTable(const TableFigures& table) {
  std::cout << "Tabelle '" << table.name << "': " << table.rows << " Datensätze";
  if (table.refused > 0) std::cout << ", " << table.refused << " abgewiesen";
  std::cout << ", " << Rate(table.rows, table.seconds) << '\n';
}

int Report(const CopyFigures& figures, double seconds) {
  int64_t rows = 0, refused = 0;
  for (const TableFigures& table : figures.tables) {
    rows += table.rows;
    refused += table.refused;
  }
  std::cout << "Gesamt: " << figures.tables.size() << " Tabellen, " << rows << " Datensätze, " << figures.relations
            << " Beziehungen, " << Rate(rows, seconds) << '\n';
  for (const std::string& refusal : figures.refusals) std::cerr << "jetcopy: abgewiesen: " << refusal << '\n';
  if (refused == 0) return 0;
  std::cerr << "jetcopy: " << refused << " Datensätze wurden nicht kopiert.\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tabfix::PrepareHeap();
  if (argc != 3) {
    std::cerr << "usage: jetcopy SOURCE TARGET  (password of SOURCE in TABFIXER_PASSWORD)\n";
    return 2;
  }
  const char* password = std::getenv("TABFIXER_PASSWORD");
  try {
    const auto start = std::chrono::steady_clock::now();
    tabfix::dao::Workspace workspace = tabfix::dao::DBEngine().CreateWorkspace("jetcopy", "Admin", "");
    tabfix::dao::Database source = workspace.OpenDatabase(argv[1], true, password ? password : "");
    const tabfix::dao::FormatLike format = tabfix::dao::FormatLikeDatabase(argv[1], password ? password : "");
    tabfix::dao::Database target = workspace.CreateDatabase(argv[2], tabfix::jet::kGeneralLocale, format.options,
                                                            format.encrypted && password ? password : "");
    const CopyFigures figures = tabfix::jetcopy::CopyDatabase(source, target, PrintTable);
    target.Close();
    source.Close();
    return Report(figures, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  } catch (const tabfix::Failure& failure) {
    std::cerr << "jetcopy: " << failure.Number() << ": " << failure.Text() << '\n';
    return 1;
  }
}
