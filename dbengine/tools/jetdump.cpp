// jetdump [--system] [--password PW] [--hash-binary-over N] [--table NAME]... FILE
//
// Prints the database as the canonical JSON dump of the independent readers
// (shared/tools/README.md), read through this engine's object model, so that
// mdbcompare can hold it against them. An attachment column prints as
// mdb-reader prints it (each attachment's name, type and file); multi-value
// and version-history columns print their complex value ids, as mdbtools
// does. Without --password the password is taken from TABFIXER_PASSWORD, as
// the programs take it.
// Exit status: 0 complete, 1 dump printed but with errors, 2 fatal.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "common/failure.h"
#include "dbengine/model/workspace.h"
#include "dbengine/tools/dump_builder.h"

namespace {

using tabfix::jetdump::DumpRequest;

struct Arguments {
  DumpRequest request;
  std::string password;
  std::string path;
};

constexpr char kUsage[] = "usage: jetdump [--system] [--password PW] [--hash-binary-over N] [--table NAME]... FILE\n";

bool ParseArguments(int argc, char** argv, Arguments& out) {
  if (const char* password = std::getenv("TABFIXER_PASSWORD")) out.password = password;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--system") {
      out.request.include_system = true;
    } else if (arg == "--password" && has_value) {
      out.password = argv[++i];
    } else if (arg == "--table" && has_value) {
      out.request.tables.push_back(argv[++i]);
    } else if (arg == "--hash-binary-over" && has_value) {
      char* end = nullptr;
      const long long n = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || n < 0) return false;
      out.request.hash_binary_over = static_cast<size_t>(n);
    } else if (arg.starts_with("-") || !out.path.empty()) {
      return false;
    } else {
      out.path = arg;
    }
  }
  return !out.path.empty();
}

tabfix::jetdump::DumpOptions OptionsOf(const DumpRequest& request) {
  tabfix::jetdump::DumpOptions options;
  if (request.hash_binary_over) options.hashBinaryOver = static_cast<int64_t>(*request.hash_binary_over);
  options.includeSystem = request.include_system;
  if (!request.tables.empty()) {
    std::vector<std::string> sorted = request.tables;
    std::sort(sorted.begin(), sorted.end());
    options.tables = sorted;
  }
  return options;
}

// "JET3", "JET4", "ACE12" ... from DAO's version text ("3.0", "4.0", "12.0" ...).
std::string FormatName(const std::string& version) {
  if (version == "3.0" || version == "4.0") return "JET" + version.substr(0, 1);
  return "ACE" + version.substr(0, version.find('.'));
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    tabfix::dao::Database database =
        tabfix::dao::DBEngine().CreateWorkspace("jetdump", "Admin", "").OpenDatabase(args.path, true, args.password);
    tabfix::jetdump::Dump dump = tabfix::jetdump::BuildDump(database, args.request);
    dump.format = FormatName(database.Version());
    dump.reader = "jetdump";
    dump.options = OptionsOf(args.request);
    tabfix::jetdump::WriteDump(dump, std::cout);
    for (const std::string& error : dump.errors) std::cerr << "jetdump: error: " << error << '\n';
    return dump.errors.empty() ? 0 : 1;
  } catch (const tabfix::Failure& failure) {
    std::cerr << "jetdump: " << failure.Number() << ": " << failure.Text() << '\n';
    return 2;
  }
}
