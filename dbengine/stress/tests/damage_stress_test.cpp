// Seeded damage on copies of corpus files, read through the object model:
// no crash, no hang (a bound per file), no sanitizer report, and every row
// whose pages were not damaged comes back with all its values. A row's pages
// are those the format layer read it from (slot, overflow body, long
// values); a table whose definition, usage map or catalog row was damaged
// owes no rows. A moved row still owes its values when only the page of its
// pointer was zeroed: its body is read where it lies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "dbengine/stress/damage.h"
#include "dbengine/stress/dao_reading.h"
#include "dbengine/stress/intact_database.h"

namespace tabfix::stress {
namespace {

constexpr unsigned kSeedsPerKind = 3;
constexpr std::chrono::seconds kBoundPerFile{60};

struct StressFile {
  const char* path;
  const char* password;
};

std::string CorpusPath(const char* relative) { return std::string(TABFIX_CORPUS_DIR) + "/" + relative; }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy on disk, removed again at the end of the scope.
class TempCopy {
 public:
  explicit TempCopy(const std::vector<uint8_t>& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("damage_stress_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".mdb")) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  ~TempCopy() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

bool Touches(const std::set<uint32_t>& pages, const std::set<uint32_t>& damaged) {
  return std::any_of(pages.begin(), pages.end(), [&](uint32_t page) { return damaged.contains(page); });
}

RowMultiset AllRows(const IntactTable& table) {
  RowMultiset rows;
  for (const IntactRow& row : table.rows) ++rows[row.key];
  return rows;
}

struct Outcome {
  int64_t owed = 0;       // rows on undamaged pages
  int64_t recovered = 0;  // of those, returned
  int64_t surplus = 0;    // rows returned more often than the intact file holds them
};

// The pages a row cannot be read without.
using RowNeeds = std::set<uint32_t> (*)(const IntactRow&);

std::set<uint32_t> AllItsPages(const IntactRow& row) { return row.pages; }

// A moved row whose pointer is lost with its home page is read where its
// body lies.
std::set<uint32_t> AllButItsHome(const IntactRow& row) {
  std::set<uint32_t> pages = row.pages;
  if (row.head_page != row.body_page) pages.erase(row.head_page);
  return pages;
}

// Counts the rows owed by the undamaged pages and how many of them came back.
Outcome Compare(const IntactDatabase& intact, const std::set<uint32_t>& damaged, const DaoReading& reading,
                RowNeeds needs = AllItsPages) {
  Outcome outcome;
  for (const IntactTable& table : intact.tables) {
    if (Touches(table.structure_pages, damaged)) continue;
    RowMultiset owed;
    for (const IntactRow& row : table.rows)
      if (!Touches(needs(row), damaged)) ++owed[row.key];
    auto found = reading.tables.find(table.name);
    for (const auto& [key, count] : owed) {
      outcome.owed += count;
      int returned = found == reading.tables.end() || !found->second.contains(key) ? 0 : found->second.at(key);
      outcome.recovered += std::min(count, returned);
    }
    if (found == reading.tables.end()) continue;
    const RowMultiset held = AllRows(table);
    for (const auto& [key, count] : found->second)
      outcome.surplus += std::max(0, count - (held.contains(key) ? held.at(key) : 0));
  }
  return outcome;
}

class DamageStress : public ::testing::TestWithParam<StressFile> {};

TEST_P(DamageStress, RowsOnUndamagedPagesComeBack) {
  const std::string path = CorpusPath(GetParam().path);
  const std::string password = GetParam().password;
  const std::vector<uint8_t> bytes = FileBytes(path);
  const IntactDatabase intact = ReadIntactDatabase(path, password);

  // The object model reads the intact file row for row as the format layer does.
  const DaoReading whole = ReadThroughDao(path, password, kBoundPerFile);
  ASSERT_TRUE(whole.opened);
  EXPECT_EQ(whole.damaged_rows, 0);
  for (const IntactTable& table : intact.tables) EXPECT_EQ(whole.tables.at(table.name), AllRows(table)) << table.name;

  for (DamageKind kind : kAllDamageKinds) {
    for (unsigned seed = 1; seed <= kSeedsPerKind; ++seed) {
      std::optional<Damage> damage = MakeDamage(bytes, intact, kind, seed);
      if (!damage) continue;
      SCOPED_TRACE(NameOf(kind) + ", seed " + std::to_string(seed) + ": " + damage->description);
      TempCopy copy(damage->bytes);
      const DaoReading reading = ReadThroughDao(copy.path(), password, kBoundPerFile);
      const Outcome outcome = Compare(intact, damage->pages, reading);
      std::cout << GetParam().path << " | " << NameOf(kind) << " | seed " << seed << " | " << damage->description
                << " | rows owed " << outcome.owed << " | returned " << outcome.recovered << " | damaged rows "
                << reading.damaged_rows << " | failed tables " << reading.failed_tables << " | surplus "
                << outcome.surplus << "\n";
      EXPECT_EQ(outcome.recovered, outcome.owed);
    }
  }
}

class MovedRowsStress : public ::testing::TestWithParam<StressFile> {
 protected:
  // Each page that holds the pointer of a moved row (and is not one its
  // table needs, as the catalog's pages are), damaged in turn by `damage`:
  // it costs the rows read in place there and the bodies lying on it, not
  // the moved rows whose bodies lie on intact pages; none comes back twice.
  void EachHomePageDamaged(const std::function<void(uint8_t* page, size_t size)>& damage) {
    const std::string password = GetParam().password;
    const std::vector<uint8_t> bytes = FileBytes(CorpusPath(GetParam().path));
    const IntactDatabase intact = ReadIntactDatabase(CorpusPath(GetParam().path), password);
    std::set<uint32_t> homes;
    for (const IntactTable& table : intact.tables)
      for (const IntactRow& row : table.rows)
        if (row.head_page != row.body_page && !table.structure_pages.contains(row.head_page)) homes.insert(row.head_page);
    ASSERT_FALSE(homes.empty());
    for (uint32_t home : homes) {
      SCOPED_TRACE("page " + std::to_string(home));
      std::vector<uint8_t> damaged = bytes;
      damage(damaged.data() + size_t{home} * intact.page_size, intact.page_size);
      TempCopy copy(damaged);
      const Outcome outcome = Compare(intact, {home}, ReadThroughDao(copy.path(), password, kBoundPerFile), AllButItsHome);
      EXPECT_GT(outcome.owed, 0);
      EXPECT_EQ(outcome.recovered, outcome.owed);
      EXPECT_EQ(outcome.surplus, 0);
    }
  }
};

TEST_P(MovedRowsStress, AZeroedHomePageKeepsTheRowsMovedAway) {
  EachHomePageDamaged([](uint8_t* page, size_t size) { std::fill_n(page, size, uint8_t{0}); });
}

// Only the owner field damaged: the page is no longer the table's, and with
// it go its rows and pointers, through the object model too.
TEST_P(MovedRowsStress, AHomePageOfAnotherOwnerKeepsTheRowsMovedAway) {
  EachHomePageDamaged([](uint8_t* page, size_t) { std::fill_n(page + 4, 4, uint8_t{0xEE}); });
}

std::string TestName(const ::testing::TestParamInfo<StressFile>& info) {
  std::string name = std::filesystem::path(info.param.path).stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamageStress,
    ::testing::Values(StressFile{"jet3/jackcess_test2V1997.mdb", ""},
                      StressFile{"jet3/jackcess_compIndexTestV1997.mdb", ""},
                      StressFile{"jet3/nwind_small_psc_flexgrid.mdb", ""},
                      StressFile{"jet3/ole_pictures_psc_boundpicturebox.mdb", ""},
                      StressFile{"jet4/jackcess_compIndexTestV2000.mdb", ""},
                      StressFile{"jet4/jackcess_overflowTestV2003.mdb", ""},
                      StressFile{"jet4/tika_testAccess2_2000.mdb", ""},
                      StressFile{"jet4/skupstina_serbian_latin.mdb", ""},
                      StressFile{"encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb", ""},
                      StressFile{"encrypted/jet4_password_mdbreader_V2003_with-password.mdb", "password"},
                      StressFile{"accdb/asampledatabase_mdbtestdata.accdb", ""},
                      StressFile{"accdb-more/jackcess_test_v2010.accdb", ""},
                      StressFile{"accdb-more/jackcess_extdatetest_v2019.accdb", ""},
                      StressFile{"accdb-more/mdbreader_attachments_v2016.accdb", ""},
                      StressFile{"accdb-more/mdbreader_bigint_v2016.accdb", ""},
                      StressFile{"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika"}),
    TestName);

INSTANTIATE_TEST_SUITE_P(Corpus, MovedRowsStress,
                         ::testing::Values(StressFile{"jet3/northwind_jet3_mdbtestdata.mdb", ""},
                                           StressFile{"jet4/jackcess_overflowTestV2003.mdb", ""},
                                           StressFile{"jet4/adressen_german_wwrk.mdb", ""},
                                           StressFile{"jet4/hotel_reservation_jaypabs.mdb", "12345"}),
                         TestName);

}  // namespace
}  // namespace tabfix::stress
