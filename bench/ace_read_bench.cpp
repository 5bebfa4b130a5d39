// ace_read_bench [--rounds N] [--min-ms MS] [--password PW] JET4 [--password PW] ACE ...
//
// Reads the same database as a Jet 4 file and as an ACE file, pair by pair,
// the way a repair reads its source: the file opened read-only, its user
// tables listed, every row of each read through "SELECT * FROM [table]" and
// every value decoded (text, memo and OLE values whole). Two figures per
// pair:
//   whole  open, list the tables, read every row, close;
//   rows   every row read again from the database already open.
// A round times both files, Jet 4 first in even rounds and ACE first in odd
// ones, each file read as often as makes it last MS (default 200)
// milliseconds ("reads": Jet 4 / ACE). Prints per figure the median time of
// one read of each file, the ratio of the medians ACE / Jet 4 and the median
// (min-max) of the rounds' ratios. A note follows a pair whose two files did
// not give the same rows (an order-independent checksum of every table's rows).
// --password applies to the next file only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/failure.h"
#include "dbengine/model/database.h"

namespace {

using Clock = std::chrono::steady_clock;
using tabfix::dao::Database;
using tabfix::jet::Value;

struct Input {
  std::string path;
  std::string password;
};

struct Work {
  int64_t rows = 0;
  int64_t values = 0;
  uint64_t checksum = 0;  // sum of the rows' hashes: the same whatever the row order
};

class Hash {
 public:
  void Add(const void* data, size_t size) {
    const size_t part = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size));
    state_ = (state_ ^ part) * 0x100000001b3ULL;
  }
  void Add(const std::string& text) { Add(text.data(), text.size()); }
  uint64_t state() const { return state_; }

 private:
  uint64_t state_ = 0xcbf29ce484222325ULL;
};

void AddValue(Hash& hash, const Value& value) {
  const int type = static_cast<int>(value.type());
  hash.Add(&type, sizeof type);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          hash.Add("null", 4);
        } else if constexpr (std::is_same_v<T, std::string>) {
          hash.Add(x);
        } else if constexpr (std::is_same_v<T, tabfix::jet::Bytes>) {
          hash.Add(x.data(), x.size());
        } else if constexpr (std::is_same_v<T, tabfix::jet::DateTimeExtended> || std::is_same_v<T, tabfix::jet::Guid> ||
                             std::is_same_v<T, tabfix::jet::Decimal>) {
          hash.Add(x.ToString());
        } else if constexpr (std::is_same_v<T, tabfix::jet::Currency>) {
          hash.Add(&x.scaled, sizeof x.scaled);
        } else if constexpr (std::is_same_v<T, tabfix::jet::DateTime>) {
          hash.Add(&x.days, sizeof x.days);
        } else {
          hash.Add(&x, sizeof x);
        }
      },
      value.payload());
}

std::vector<std::string> UserTables(Database& database) {
  std::vector<std::string> names;
  for (const tabfix::dao::TableDef& table : database.TableDefs())
    if ((table.Attributes() & tabfix::dao::kSystemObject) == 0) names.push_back(table.Name());
  return names;
}

Work ReadRows(Database& database, const std::vector<std::string>& tables) {
  Work work;
  for (const std::string& name : tables) {
    tabfix::dao::Recordset records = database.OpenRecordset("SELECT * FROM [" + name + "]");
    for (; !records.Eof(); records.MoveNext()) {
      Hash row;
      row.Add(name);
      for (const tabfix::dao::Field& field : records.Fields()) {
        AddValue(row, field.Value());
        ++work.values;
      }
      work.checksum += row.state();
      ++work.rows;
    }
  }
  return work;
}

Work ReadWhole(const Input& input) {
  Database database = Database::Open(input.path, true, input.password);
  const std::vector<std::string> tables = UserTables(database);
  Work work = ReadRows(database, tables);
  database.Close();
  return work;
}

// One side of a pair for the "rows" figure: open once, tables listed.
struct OpenFile {
  explicit OpenFile(const Input& input)
      : database(Database::Open(input.path, true, input.password)), tables(UserTables(database)) {}
  Database database;
  std::vector<std::string> tables;
};

// The reads' checksums end up here, so that no read can be left out.
volatile uint64_t checksum_sink = 0;

template <typename Read>
double SecondsPerRead(int reads, Read&& read) {
  const auto start = Clock::now();
  for (int k = 0; k < reads; ++k) checksum_sink = checksum_sink + read().checksum;
  return std::chrono::duration<double>(Clock::now() - start).count() / reads;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Options {
  int rounds = 11;
  double min_seconds = 0.2;
};

// How often a file is read in a round: enough for MS milliseconds.
template <typename Read>
int ReadsFor(const Options& options, Read&& read) {
  const double once = SecondsPerRead(1, read);
  return std::max(1, static_cast<int>(std::ceil(options.min_seconds / std::max(once, 1e-6))));
}

// Times one figure of a pair, interleaved, and prints its line.
template <typename ReadJet4, typename ReadAce>
void Measure(const char* pair, const char* figure, const Options& options, ReadJet4&& jet4, ReadAce&& ace) {
  const int jet4_reads = ReadsFor(options, jet4);
  const int ace_reads = ReadsFor(options, ace);
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double ta = 0;
    double tb = 0;
    if (round % 2 == 0) {
      ta = SecondsPerRead(jet4_reads, jet4);
      tb = SecondsPerRead(ace_reads, ace);
    } else {
      tb = SecondsPerRead(ace_reads, ace);
      ta = SecondsPerRead(jet4_reads, jet4);
    }
    a.push_back(ta);
    b.push_back(tb);
    ratios.push_back(tb / ta);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const std::string reads = std::to_string(jet4_reads) + "/" + std::to_string(ace_reads);
  std::printf("%-40s %-6s %11s %11.3f %11.3f %7.3f %7.3f (%.3f-%.3f)\n", pair, figure, reads.c_str(),
              Median(a) * 1e3, Median(b) * 1e3, Median(b) / Median(a), Median(ratios), *low, *high);
  std::fflush(stdout);
}

void BenchPair(const Input& jet4, const Input& ace, const Options& options) {
  const std::string name = std::filesystem::path(ace.path).stem().string();
  const Work jet4_work = ReadWhole(jet4);
  const Work ace_work = ReadWhole(ace);
  Measure(name.c_str(), "whole", options, [&] { return ReadWhole(jet4); }, [&] { return ReadWhole(ace); });
  OpenFile open_jet4(jet4);
  OpenFile open_ace(ace);
  Measure(name.c_str(), "rows", options, [&] { return ReadRows(open_jet4.database, open_jet4.tables); },
          [&] { return ReadRows(open_ace.database, open_ace.tables); });
  std::printf("  %s: %lld rows, %lld values; %s: %lld rows, %lld values\n",
              std::filesystem::path(jet4.path).filename().c_str(), static_cast<long long>(jet4_work.rows),
              static_cast<long long>(jet4_work.values), std::filesystem::path(ace.path).filename().c_str(),
              static_cast<long long>(ace_work.rows), static_cast<long long>(ace_work.values));
  if (jet4_work.checksum != ace_work.checksum || jet4_work.rows != ace_work.rows)
    std::printf("  note: the two files did not give the same rows; their times are not comparable\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<Input> files;
  std::string password;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--min-ms" && i + 1 < argc) {
      options.min_seconds = std::max(1, std::atoi(argv[++i])) / 1e3;
    } else if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else {
      files.push_back(Input{arg, password});
      password.clear();
    }
  }
  if (files.empty() || files.size() % 2 != 0) {
    std::fprintf(stderr,
                 "usage: ace_read_bench [--rounds N] [--min-ms MS] [--password PW] JET4 [--password PW] ACE ...\n");
    return 2;
  }
  std::printf("%-40s %-6s %11s %11s %11s %7s %s\n", "pair (ACE file)", "figure", "reads", "Jet 4 [ms]", "ACE [ms]",
              "ratio", "median of round ratios (min-max)");
  try {
    for (size_t i = 0; i < files.size(); i += 2) BenchPair(files[i], files[i + 1], options);
  } catch (const tabfix::Failure& failure) {
    std::fprintf(stderr, "Fehler %d: %s\n", failure.Number(), failure.what());
    return 1;
  }
  std::printf("%d rounds, interleaved (Jet 4 first in even rounds, ACE first in odd ones); ms per read of the file;\n"
              "ratio = median ACE / median Jet 4\n",
              options.rounds);
  return 0;
}
