// read_all_bench [--runs N] [--password PW] FILE...
//
// For each database: every row of every user table read through our object
// model (each value decoded), and the same tables exported by mdbtools'
// mdb-export with its output going to /dev/null, side by side in one run.
// Prints the best of N runs of each side and the ratio mdb-export / ours.
// --password applies to the files after it (mdb-export needs none).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/failure.h"
#include "dbengine/model/database.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tabfix::dao::Database;

struct Measured {
  double seconds = 0;
  int64_t rows = 0;
};

struct Input {
  std::string path;
  std::string password;
};

std::vector<std::string> UserTables(const Input& input) {
  Database database = Database::Open(input.path, true, input.password);
  std::vector<std::string> names;
  for (const tabfix::dao::TableDef& table : database.TableDefs())
    if ((table.Attributes() & tabfix::dao::kSystemObject) == 0) names.push_back(table.Name());
  return names;
}

// Opens the database and reads every value of every row of the tables.
Measured ReadWithOurEngine(const Input& input, const std::vector<std::string>& tables) {
  const auto start = Clock::now();
  Measured out;
  Database database = Database::Open(input.path, true, input.password);
  int64_t sink = 0;
  for (const std::string& name : tables) {
    tabfix::dao::Recordset records = database.OpenRecordset(name);
    for (; !records.Eof(); records.MoveNext()) {
      ++out.rows;
      for (const tabfix::dao::Field& field : records.Fields()) sink += field.Value().IsNull() ? 0 : 1;
    }
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink < 0) std::abort();
  return out;
}

// mdb-export FILE TABLE > /dev/null, as one would copy a table with mdbtools.
void Export(const std::string& path, const std::string& table) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>("mdb-export"), const_cast<char*>(path.c_str()),
                             const_cast<char*>(table.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "mdb-export", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "mdb-export cannot be started (apt-get install mdbtools)\n");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "mdb-export %s %s failed\n", path.c_str(), table.c_str());
}

Measured ExportWithMdbtools(const std::string& path, const std::vector<std::string>& tables) {
  const auto start = Clock::now();
  for (const std::string& name : tables) Export(path, name);
  return Measured{std::chrono::duration<double>(Clock::now() - start).count(), 0};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string password;
  std::vector<Input> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else {
      files.push_back(Input{arg, password});
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: read_all_bench [--runs N] [--password PW] FILE...\n");
    return 2;
  }
  std::printf("%-40s %7s %7s %11s %11s %7s\n", "file", "tables", "rows", "ours [ms]", "mdb-export", "ratio");
  double ours_total = 0;
  double theirs_total = 0;
  try {
    for (const Input& input : files) {
      const std::vector<std::string> tables = UserTables(input);
      // Interleaved, so that both sides see the same machine load.
      Measured ours;
      Measured theirs;
      for (int k = 0; k < runs; ++k) {
        Measured a = ReadWithOurEngine(input, tables);
        Measured b = ExportWithMdbtools(input.path, tables);
        if (k == 0 || a.seconds < ours.seconds) ours = a;
        if (k == 0 || b.seconds < theirs.seconds) theirs = b;
      }
      ours_total += ours.seconds;
      theirs_total += theirs.seconds;
      std::printf("%-40s %7zu %7lld %11.1f %11.1f %6.1fx\n", std::filesystem::path(input.path).filename().c_str(),
                  tables.size(), static_cast<long long>(ours.rows), ours.seconds * 1e3, theirs.seconds * 1e3,
                  theirs.seconds / ours.seconds);
    }
  } catch (const tabfix::Failure& failure) {
    std::fprintf(stderr, "Fehler %d: %s\n", failure.Number(), failure.what());
    return 1;
  }
  std::printf("%-40s %7s %7s %11.1f %11.1f %6.1fx\n", "total", "", "", ours_total * 1e3, theirs_total * 1e3,
              theirs_total / ours_total);
  std::printf("best of %d runs per side, interleaved; ratio = mdb-export time / our time\n", runs);
  return 0;
}
