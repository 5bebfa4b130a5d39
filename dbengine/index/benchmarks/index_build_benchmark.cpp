// Builds an index of one million keys (a text and a number column) and prints
// its time beside the time std::sort takes for the same entries in memory.
// Not part of the test command: run it from a Release build. Times are the
// process's CPU time, which other programs on a busy machine disturb far less
// than wall-clock time; both sides are single-threaded.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_map>

#include "dbengine/index/index_build.h"
#include "dbengine/index/index_key.h"

namespace tabfix::jet {
namespace {

constexpr size_t kKeys = 1000000;

class MemorySink : public IndexPageSink {
 public:
  uint32_t AllocatePage() override { return next_++; }
  void WritePage(uint32_t number, std::vector<uint8_t> bytes) override { pages_[number] = std::move(bytes); }
  void FreePage(uint32_t number) override { pages_.erase(number); }
  size_t size() const { return pages_.size(); }

 private:
  uint32_t next_ = 10;
  std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;
};

struct Row {
  std::u16string name;
  int64_t number;
};

std::vector<Row> MakeRows() {
  std::mt19937 random(1);
  const std::u16string letters = u"abcdefghijklmnopqrstuvwxyzäöüßABCDEFGHIJKLMNOPQRSTUVWXYZ -'";
  std::vector<Row> rows(kKeys);
  for (Row& row : rows) {
    for (size_t k = 5 + random() % 20; k > 0; --k) row.name.push_back(letters[random() % letters.size()]);
    row.number = static_cast<int32_t>(random());
  }
  return rows;
}

double Seconds(std::clock_t since) { return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC; }

std::vector<IndexEntry> Encode(const std::vector<Row>& rows) {
  const KeyColumn columns[] = {{.type = 0x0A}, {.type = 0x04, .ascending = false}};
  std::vector<IndexEntry> entries;
  entries.reserve(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    const KeyValue values[] = {rows[k].name, rows[k].number};
    entries.push_back(
        IndexEntry{EncodeKey(JetVersion::kJet4, columns, values).value(),
                   RowPointer{static_cast<uint32_t>(100 + k / 40), static_cast<uint8_t>(k % 40)}, 0});
  }
  return entries;
}

int Run() {
  const std::vector<Row> rows = MakeRows();
  std::vector<IndexEntry> presorted = Encode(rows);

  std::vector<IndexEntry> sorted = presorted;
  std::clock_t start = std::clock();
  std::sort(sorted.begin(), sorted.end());
  const double sort_only = Seconds(start);

  start = std::clock();
  std::vector<IndexEntry> entries = Encode(rows);
  const double encode = Seconds(start);
  start = std::clock();
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  const double sort = Seconds(start);
  start = std::clock();
  MemorySink sink;
  const size_t keys = entries.size();
  if (!BuildIndexTree(sink, JetVersion::kJet4, 2, 3, FlatEntries::Of(entries))) return 1;
  const double pages = Seconds(start);

  const double build = encode + sort + pages;
  std::printf("keys %zu, pages %zu\n", keys, sink.size());
  std::printf("in-memory sort of the entries: %.3f s CPU\n", sort_only);
  std::printf("index build: %.3f s CPU (keys %.3f, sort %.3f, pages %.3f)\n", build, encode, sort, pages);
  std::printf("ratio build / sort: %.2f (pages alone / sort: %.2f)\n", build / sort_only, pages / sort_only);
  return 0;
}

}  // namespace
}  // namespace tabfix::jet

int main() { return tabfix::jet::Run(); }
