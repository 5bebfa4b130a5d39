/*
 * Damages table definitions and checks that ReadTableDefinition brings back all that can still be
 * known, dropping only the parts that make no sense. The mending functions are not called
 * directly; they are tested through that one entry point. The tests over the whole corpus take
 * their reference from SoundDefinitions, the others from a read before the damage. Damage is
 * written into a MemoryPages copy, the page is read again, and the results are compared as text
 * from Describe, with the head's own fields kept apart in DescribeHead.
 */
#include "dbengine/tabledef/tdef_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "common/failure.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/tdef_page.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/memory_pages.h"
#include "dbengine/tabledef/tdef_reader.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;
using testing::MemoryPages;

// The Jet3 and Jet4 corpus files that open without a password.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"jet3", "jet4"})
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(folder))) {
      const std::string file = std::string(folder) + "/" + entry.path().filename().string();
      // Each file is opened once here just to learn whether it can be, so that one that cannot is
      // left out of the list instead of failing later in SetUp.
      if (!Suppressed([&] { DatabaseFile::Open(CorpusFile(file), ""); })) files.push_back(file);
    }
  // A directory iterator gives its entries in no specified order; sorting keeps the order of the
  // tests the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Packs a pointer the way the cases below write it into the page: the slot in the low byte, the
// page above it. Page 365, slot 2 gives 365 * 256 + 2 = 93442. A page number above 0xFFFFFF would
// lose its top bits.
uint32_t Stored(RowPointer p) { return p.page << 8 | p.slot; }

// Columns, indexes and long-value maps; the head's counters and map pointers
// apart.
std::string Describe(const TableDefinition& t) {
  // The unary plus in front of small fields such as the type promotes them to int; without it a
  // uint8_t would be printed as a character.
  std::ostringstream out;
  out << "page " << t.tdef_page << "\n";
  for (const Column& c : t.columns)
    out << "column " << c.name << " type " << +c.type << " number " << c.number << " var " << c.var_index << " fixed "
        << c.fixed_offset << " length " << c.length << " flags " << +c.flags << "/" << +c.extra_flags << " collation "
        << c.collation << "/" << +c.collation_version << "/" << c.code_page << " decimal " << +c.precision << "/"
        << +c.scale << "\n";
  for (const RealIndex& r : t.real_indexes) {
    out << "real";
    // Key columns are written in their stored order with their direction, as in "0+ 1-", so a
    // changed order shows up as a difference too.
    for (const IndexColumn& c : r.columns) out << " " << c.column_number << (c.ascending ? "+" : "-");
    out << " map " << Stored(r.usage_map) << " root " << r.first_page << " flags " << +r.flags << " keys "
        << r.distinct_keys << "\n";
  }
  for (const LogicalIndex& l : t.logical_indexes)
    out << "logical " << l.name << " " << l.number << " real " << l.real_index << " kind " << +l.kind << " fk "
        << +l.foreign_key_side << "/" << l.foreign_index << "/" << l.foreign_table << "/" << +l.cascade_update << "/"
        << +l.cascade_delete << "\n";
  for (const LongValueMaps& m : t.long_value_maps)
    out << "long values " << m.column_number << " " << Stored(m.owned) << " " << Stored(m.free) << "\n";
  return out.str();
}

// Kept apart from Describe because a damaged head may come back with other counters, slot counts
// or null maps while columns and indexes still have to match exactly.
std::string DescribeHead(const TableDefinition& t) {
  std::ostringstream out;
  out << "rows " << t.stored_row_count << " autonumber " << t.last_autonumber << " type " << +t.table_type
      << " slots " << t.max_columns << "/" << t.variable_columns << " maps " << Stored(t.owned_pages) << "/"
      << Stored(t.free_pages);
  return out.str();
}

// The page number is kept beside the definition so that a test can damage that page and read it
// again.
struct Sound {
  uint32_t page;
  TableDefinition definition;
};

// The definitions of the file that read as their head states them.
std::vector<Sound> SoundDefinitions(PageSource& pages, JetVersion version, const TextEncoding& text) {
  // Goes through ReadDefinitionBytes and DecodeTableDefinition instead of ReadTableDefinition,
  // which is the function under test: the reference must not come from the mending it is meant to
  // check. Pages that fail either step, such as data pages, are passed over.
  std::vector<Sound> found;
  for (uint32_t page = 2; page < pages.PageCount(); ++page) {
    Result<std::vector<uint8_t>> bytes = ReadDefinitionBytes(pages, page);
    if (!bytes) continue;
    Result<TableDefinition> definition = DecodeTableDefinition(*bytes, page, version, text);
    if (definition) found.push_back(Sound{page, std::move(definition).value()});
  }
  return found;
}

// SetUp runs before each test, so each one opens the file and collects its definitions anew.
class CorpusDefinitions : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = DatabaseFile::Open(CorpusFile(GetParam()), "");
    sound_ = SoundDefinitions(db_->pages(), db_->version(), db_->text());
    // Without a definition the loops over sound_ would pass without having checked anything.
    ASSERT_FALSE(sound_.empty());
  }
  // The file's pages as stored, for damage by hand; RC4-encoded files have none.
  std::optional<MemoryPages> RawPages() const {
    // With a key set, the bytes on disk are not the ones the reader decodes, so a value written at
    // a field's offset would not arrive as that value.
    if (db_->header().database_key != 0) return std::nullopt;
    return MemoryPages::FromFile(CorpusFile(GetParam()), db_->header().PageSize());
  }

  std::unique_ptr<DatabaseFile> db_;
  std::vector<Sound> sound_;
};

// Sound definitions are taken as stored: nothing of them is mended or dropped.
TEST_P(CorpusDefinitions, SoundDefinitionsReadAsStored) {
  for (const Sound& sound : sound_) {
    Result<TableDefinition> read = ReadTableDefinition(db_->pages(), sound.page, db_->version(), db_->text());
    ASSERT_TRUE(read.ok()) << sound.page;
    EXPECT_EQ(Describe(*read), Describe(sound.definition));
    // The head is compared as well, since mending slot counts or dropping maps of a sound table
    // would show only there.
    EXPECT_EQ(DescribeHead(*read), DescribeHead(sound.definition));
  }
}

// The head's length and counts of columns, real and logical indexes, and its
// slot counts, overwritten with noise: all are found again from the rest.
TEST_P(CorpusDefinitions, HeadCountsAreRebuiltFromTheArrays) {
  std::optional<MemoryPages> pages = RawPages();
  if (!pages) GTEST_SKIP() << "pages RC4-encoded";
  const TdefLayout& L = TdefLayoutOf(db_->version());
  // Seeding from the file name gives each file its own noise, repeated on the next run with the
  // same standard library; std::hash may give other values elsewhere.
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(GetParam())));
  for (const Sound& sound : sound_) {
    SCOPED_TRACE("page " + std::to_string(sound.page));
    // Only the definition's first page is damaged, so a copy of that page is enough to undo it.
    std::vector<uint8_t> intact(pages->page(sound.page), pages->page(sound.page) + pages->PageSize());
    pages->Put32(sound.page, L.length, static_cast<uint32_t>(random()));
    pages->Put16(sound.page, L.column_count, static_cast<uint16_t>(random()));
    // A random 32-bit count is nearly always absurd. Zero is forced about one time in three
    // because it looks plausible: a head that claims no indexes although entries for them may
    // follow.
    pages->Put32(sound.page, L.real_index_count, static_cast<uint32_t>(random() % 3 == 0 ? 0 : random()));
    pages->Put32(sound.page, L.logical_index_count, static_cast<uint32_t>(random()));
    // Zero is fewer slots than any column uses, which is the case MendHead has to correct.
    pages->Put16(sound.page, L.max_columns, 0);
    pages->Put16(sound.page, L.variable_columns, 0);
    Result<TableDefinition> read = ReadTableDefinition(*pages, sound.page, db_->version(), db_->text());
    // Restored before the assertions, so that the next definition is read from a file whose other
    // pages are all intact.
    std::copy(intact.begin(), intact.end(), pages->page(sound.page));
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(Describe(*read), Describe(sound.definition));
    // Describe leaves the slot counts out, so they are checked here, and only as bounds: they are
    // rebuilt from the columns in use and may be smaller than the stored ones. If the highest
    // column number is 7, max_columns has to be at least 8.
    for (const Column& column : read->columns) {
      EXPECT_LT(column.number, read->max_columns);
      if (!column.IsFixedLength()) {
        EXPECT_LT(column.var_index, read->variable_columns);
      }
    }
  }
}

// 16 bytes of the head flipped: the columns and indexes come back as they
// were, the page maps as they were or dropped.
TEST_P(CorpusDefinitions, FlippedHeadBytesCostNoColumn) {
  std::optional<MemoryPages> pages = RawPages();
  if (!pages) GTEST_SKIP() << "pages RC4-encoded";
  const TdefLayout& L = TdefLayoutOf(db_->version());
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(GetParam())) + 1);
  for (const Sound& sound : sound_) {
    SCOPED_TRACE("page " + std::to_string(sound.page));
    std::vector<uint8_t> intact(pages->page(sound.page), pages->page(sound.page) + pages->PageSize());
    for (int k = 0; k < 16; ++k) {
      // Offsets run from the length field up to the last byte before the variable part. What
      // stands before the length, and the entries behind the head, stay as they are.
      const size_t at = L.length + random() % (L.variable_part - L.length);
      // XOR with 1 to 255 always changes the byte, as XOR with 0 would not. Two draws of the same
      // offset can cancel out, so 16 is the most that differ.
      pages->page(sound.page)[at] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    Result<TableDefinition> read = ReadTableDefinition(*pages, sound.page, db_->version(), db_->text());
    std::copy(intact.begin(), intact.end(), pages->page(sound.page));
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(Describe(*read), Describe(sound.definition));
    // A pointer that was hit must not come back as some other page: it is either the stored one or
    // null.
    EXPECT_TRUE(read->owned_pages == sound.definition.owned_pages || read->owned_pages.IsNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDefinitions, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "jet3/a.mdb" becomes "jet3_a_mdb". Names must also be unique: two
                           // files that differ only in punctuation would clash.
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// Pages typed as definitions that hold none (stale or foreign bytes) still
// read as no definition.
TEST(TdefRebuild, PagesThatHoldNoDefinitionStayUnread) {
  // Counts the pages that were really tested; the check at the end keeps the test from passing on
  // a corpus that has none.
  int seen = 0;
  for (const std::string& file : CorpusFiles()) {
    auto db = DatabaseFile::Open(CorpusFile(file), "");
    // Continuation pages carry the same page type but hold the middle of another definition, so
    // they are gathered first and left out below. The 0 of pages without a successor gets in as
    // well, which does no harm as the second loop starts at page 3.
    std::set<uint32_t> continuations;
    for (uint32_t page = 1; page < db->pages().PageCount(); ++page) {
      Result<Page> read = db->pages().Read(page);
      if (read && read->type() == PageType::kTableDefinition)
        continuations.insert(read->view().U32(tdef_page_layout::kNextPage));
    }
    for (uint32_t page = 3; page < db->pages().PageCount(); ++page) {
      Result<Page> read = db->pages().Read(page);
      // What is left are pages of the definition type that no other such page continues on and
      // whose own bytes cannot be gathered as their head states.
      if (!read || read->type() != PageType::kTableDefinition || continuations.contains(page) ||
          ReadDefinitionBytes(db->pages(), page).ok())
        continue;
      ++seen;
      EXPECT_FALSE(ReadTableDefinition(db->pages(), page, db->version(), db->text()).ok()) << file << " page " << page;
    }
  }
  EXPECT_GT(seen, 0);
}

// Pointers that name no pair of map rows are dropped, both of them.
TEST(TdefRebuild, PageMapPointersThatNameNoMapRowsAreDropped) {
  auto db = DatabaseFile::Open(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), "");
  const TdefLayout& L = kJet4Tdef;
  MemoryPages pages = MemoryPages::FromFile(CorpusFile("jet4/northwind_jet4_kbfakt.mdb"), 4096);
  const TableDefinition intact = ReadTableDefinition(pages, 365, JetVersion::kJet4, db->text()).value();
  ASSERT_FALSE(intact.owned_pages.IsNull());
  const uint32_t owned = Stored(intact.owned_pages);
  const uint32_t free = Stored(intact.free_pages);
  // Pointers are given in the form of Stored: 365u << 8 is slot 0 of the definition page itself,
  // 0xFFFFFF00 slot 0 of page 0xFFFFFF. In the first and last case one of the two pointers is
  // still right, yet both have to be dropped.
  const struct {
    const char* what;
    uint32_t owned, free;
  } cases[] = {
      {"owned map names the free map", free, free},
      {"maps swapped", free, owned},
      {"owned map on the definition page", 365u << 8, free},
      {"owned map on a data page of the table", intact.owned_pages.page + 1, free},
      {"owned map beyond the file", 0xFFFFFF00u, free},
      {"free map in a slot past the page's", owned, owned + 0x40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both pointers are written in each case, so nothing is left over from the case before and no
    // restoring is needed.
    pages.Put32(365, L.owned_map, c.owned);
    pages.Put32(365, L.free_map, c.free);
    const TableDefinition read = ReadTableDefinition(pages, 365, JetVersion::kJet4, db->text()).value();
    EXPECT_TRUE(read.owned_pages.IsNull());
    EXPECT_TRUE(read.free_pages.IsNull());
    // Losing the maps must cost no column, index or long-value map.
    EXPECT_EQ(Describe(read), Describe(intact));
  }
}

// Index entries that make no sense behind a sound head and columns: the
// columns come back, the indexes do not.
TEST(TdefRebuild, ColumnsOutliveDamagedIndexEntries) {
  auto db = DatabaseFile::Open(CorpusFile("jet3/northwind_jet3_mdbtestdata.mdb"), "");
  MemoryPages pages = MemoryPages::FromFile(CorpusFile("jet3/northwind_jet3_mdbtestdata.mdb"), 2048);
  const TableDefinition intact = ReadTableDefinition(pages, 415, JetVersion::kJet3, db->text()).value();
  ASSERT_FALSE(intact.real_indexes.empty());
  const std::vector<uint8_t> bytes = ReadDefinitionBytes(pages, 415).value();
  const size_t length = bytes.size();
  // The definition has to fit on one page for the writes below: only then is an offset in its
  // bytes also the offset in page 415.
  ASSERT_LT(length, 2048u);
  pages.Put16(415, length - 2, 0);  // no terminator
  Result<TableDefinition> unterminated = ReadTableDefinition(pages, 415, JetVersion::kJet3, db->text());
  ASSERT_TRUE(unterminated.ok());
  EXPECT_EQ(unterminated->columns.size(), intact.columns.size());
  // Only the end of the list is missing here, so the index entries in front of it still make sense
  // and are kept.
  EXPECT_EQ(unterminated->logical_indexes.size(), intact.logical_indexes.size());

  // The first real index names a column the table does not have.
  size_t real_at = kJet3Tdef.variable_part + intact.real_indexes.size() * kJet3Tdef.real_index_count_entry +
                   intact.columns.size() * kJet3Tdef.column_entry;
  // A Jet3 name is stored as one length byte and then one byte a character, so "UnitPrice" takes 1
  // + 9 = 10 bytes. Adding up the names leads to the first real index entry; this holds as long as
  // size() equals the stored length, as it does for plain ASCII names.
  for (const Column& column : intact.columns) real_at += 1 + column.name.size();
  // 0x7777 is 30583, far above the 255 columns a table can have. The terminator is still
  // overwritten from the step before.
  pages.Put16(415, real_at, 0x7777);
  Result<TableDefinition> read = ReadTableDefinition(pages, 415, JetVersion::kJet3, db->text());
  ASSERT_TRUE(read.ok());
  TableDefinition columns_only = intact;
  columns_only.real_indexes.clear();
  columns_only.logical_indexes.clear();
  // The long-value list lies behind the index entries, so it is lost together with them.
  columns_only.long_value_maps.clear();
  EXPECT_EQ(Describe(*read), Describe(columns_only));
}

// Corpus definitions with 16 bytes flipped that still decode as stored, but
// one logical index came out senseless: only that index is dropped.
struct FlippedIndex {
  const char* file;
  const char* password;
  uint32_t page;
  std::vector<std::pair<size_t, uint8_t>> bytes;  // offset in the page, new value
  // Name of the logical index expected to go. It also serves as the name of the test case, so it
  // has to be alphanumeric and different in each entry.
  const char* dropped;
};

class SenselessIndexes : public ::testing::TestWithParam<FlippedIndex> {};

TEST_P(SenselessIndexes, OnlyTheSenselessLogicalIndexIsDropped) {
  const FlippedIndex& c = GetParam();
  auto db = DatabaseFile::Open(CorpusFile(c.file), c.password);
  // The offsets in the parameter apply to the bytes as stored, so the pages must not be encoded.
  ASSERT_EQ(db->header().database_key, 0u);
  MemoryPages pages = MemoryPages::FromFile(CorpusFile(c.file), db->header().PageSize());
  const TableDefinition intact = ReadTableDefinition(pages, c.page, db->version(), db->text()).value();
  // The recorded values are set outright, not flipped, so the damage is the same on each run and
  // does not depend on a random generator.
  for (const auto& [at, value] : c.bytes) pages.page(c.page)[at] = value;
  Result<TableDefinition> read = ReadTableDefinition(pages, c.page, db->version(), db->text());
  ASSERT_TRUE(read.ok()) << read.error().text;
  // Fields a flip left senseless in the kept indexes are kept as read.
  const auto names = [](const TableDefinition& t) {
    // Only the name and the real index are compared; the other fields of a kept index may carry
    // flipped bytes.
    std::vector<std::string> out;
    for (const LogicalIndex& l : t.logical_indexes) out.push_back(l.name + " real " + std::to_string(l.real_index));
    return out;
  };
  TableDefinition expected = intact;
  // Does two things at once: it takes the index out of the expected list and proves that the
  // intact table had exactly one of that name.
  ASSERT_EQ(std::erase_if(expected.logical_indexes, [&](const LogicalIndex& l) { return l.name == c.dropped; }), 1u);
  EXPECT_EQ(names(*read), names(expected));
  // With the logical indexes cleared on both sides, all the rest that Describe covers has to be
  // equal.
  TableDefinition without_logical = *read;
  without_logical.logical_indexes.clear();
  expected.logical_indexes.clear();
  EXPECT_EQ(Describe(without_logical), Describe(expected));
}

// One case for each kind of senseless index: a name that breaks the naming rule, and a real index
// that is not there.
INSTANTIATE_TEST_SUITE_P(
    Corpus, SenselessIndexes,
    ::testing::Values(
        // A control character in the name of index 'DESCRIPTION'.
        FlippedIndex{"jet3/ole_pictures_psc_boundpicturebox.mdb", "", 28,
                     {{292, 0x1D}, {330, 0x08}, {418, 0x60}, {472, 0x9A}, {621, 0xA8}, {790, 0xC7}, {884, 0x79},
                      {885, 0x73}, {1302, 0xB3}, {1535, 0xCC}, {1566, 0x91}, {1588, 0x71}, {1590, 0xAA},
                      {1686, 0x14}, {1692, 0xBC}, {1735, 0x08}},
                     "DESCRIPTION"},
        // 'PrimaryKey' names real index 0x1D000000 of 3.
        FlippedIndex{"jet4/hotel_reservation_jaypabs.mdb", "12345", 200,
                     {{12, 0x4D}, {168, 0x55}, {544, 0x1D}, {986, 0x3A}, {998, 0xED}, {1026, 0xB5}, {1097, 0x38},
                      {1115, 0x28}, {1297, 0x1C}, {1386, 0xD6}, {2102, 0x79}, {2379, 0xED}, {2889, 0x5F},
                      {3665, 0xF5}, {4006, 0x9E}},
                     "PrimaryKey"}),
    [](const auto& info) { return std::string(info.param.dropped); });

}  // namespace
}  // namespace tabfix::jet
