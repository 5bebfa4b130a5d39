// A target that sorts its text otherwise than its source: the writer writes
// only the General sort orders, so a source in another order gets a target in
// General legacy, and the report says so in one line; a source in a General
// order keeps it, and the report says nothing of it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/repair_files.h"
#include "dbengine/pages/database_file.h"
#include "engine/run/tests/run_fixture.h"

namespace tabfix::testing {
namespace {

struct SortCase {
  const char* file;
  const char* password;  // or nullptr
  uint16_t targetOrder;
  uint8_t targetVersion;
  const char* source;  // the source's order as the report names it; nullptr when the target keeps it
};
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.file; }

class SortOrderReportTest : public RunTest, public ::testing::WithParamInterface<SortCase> {
 protected:
  void TearDown() override {
    unsetenv("TABFIXER_PASSWORD");
    RunTest::TearDown();
  }
};

TEST_P(SortOrderReportTest, TheReportNamesATargetThatSortsOtherwise) {
  const SortCase& c = GetParam();
  sourcePath_ = dir_ + "/alt" + std::filesystem::path(c.file).extension().string();
  std::filesystem::copy_file(std::string(TABFIX_CORPUS_DIR) + "/" + c.file, sourcePath_);
  const std::string password = c.password != nullptr ? c.password : "";
  if (c.password != nullptr) setenv("TABFIXER_PASSWORD", c.password, 1);
  ASSERT_EQ(Run(false), kExitNormal) << ::testing::PrintToString(recorder_.errors);

  const jet::DatabaseHeader target = jet::DatabaseFile::Open(targetPath_, password)->header();
  EXPECT_EQ(target.sort_order, c.targetOrder);
  EXPECT_EQ(target.sort_version, c.targetVersion);
  const jet::DatabaseHeader source = jet::DatabaseFile::Open(sourcePath_, password)->header();
  EXPECT_EQ(c.source == nullptr, source.sort_order == target.sort_order && source.sort_version == target.sort_version);

  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/" + files::kReport);
  for (std::string line; std::getline(in, line);)
    if (line.find("sortiert Text") != std::string::npos) lines.push_back(line);
  std::vector<std::string> expected;
  if (c.source != nullptr)
    expected.push_back(std::string("  Die Quelle sortiert Text in der Sortierreihenfolge ") + c.source +
                       ", das Ziel in Allgemein - Legacy (1033): das Programm schreibt nur die Sortierreihenfolgen "
                       "Allgemein und Allgemein - Legacy. Die Daten sind unverändert, nur die Reihenfolge von Text "
                       "in Indizes und beim Sortieren kann abweichen.");
  EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SortOrderReportTest,
    ::testing::Values(
        SortCase{"accdb-more/library_chinese_sortorder_rookies.accdb", nullptr, 1033, 0, "Chinesisch, vereinfacht (2052)"},
        SortCase{"accdb-more/agile_encrypted_ucanaccess_password_protected.accdb", "alligator3", 1033, 0, "Türkisch (1055)"},
        SortCase{"jet4/cms_chinese_asp_sample.mdb", nullptr, 1033, 0, "Chinesisch, vereinfacht (2052)"},
        SortCase{"accdb/asampledatabase_mdbtestdata.accdb", nullptr, 1033, 0, nullptr},
        SortCase{"accdb-more/jackcess_test_v2010.accdb", nullptr, 1033, 1, nullptr},
        SortCase{"jet3/biblio_skcontrols_dblist.mdb", nullptr, 1033, 0, nullptr}));

}  // namespace
}  // namespace tabfix::testing
