// CompactDatabase and RepairDatabase on copies of corpus files, and opening
// copies with seeded damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "dbengine/writer/database_writer.h"
#include "dbengine/model/tests/written_database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::dao {
namespace {

using jet::testing::CorpusFile;
using testing::MdbcheckComplaint;

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

std::string RowText(Recordset& rs) {
  std::string row;
  for (const Field& field : rs.Fields()) {
    const jet::Value value = field.Value();
    row += value.IsNull() ? "|null" : "|" + std::to_string(value.payload().index());
    if (const auto* text = std::get_if<std::string>(&value.payload())) row += "=" + *text;
    if (const auto* number = std::get_if<int32_t>(&value.payload())) row += "=" + std::to_string(*number);
  }
  return row;
}

// Every user table's rows as text, table by table.
std::vector<std::string> Content(const std::string& path, const std::string& password = "") {
  std::vector<std::string> content;
  Database db = Database::Open(path, true, password);
  for (const TableDef& table : db.TableDefs()) {
    if (table.Name().rfind("MSys", 0) == 0) continue;
    std::string rows = table.Name() + ":";
    Recordset rs = db.OpenRecordset(table.Name());
    for (; !rs.Eof(); rs.MoveNext()) rows += RowText(rs) + "\n";
    content.push_back(rows);
  }
  return content;
}

int UserRelations(const std::string& path) {
  Database db = Database::Open(path, true, "");
  int count = 0;
  for (const Relation& relation : db.Relations()) count += relation.Table().rfind("MSys", 0) != 0 ? 1 : 0;
  return count;
}

class CompactTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CompactTest, CopiesTablesRowsAndRelationsIntoJet4) {
  testing::ScratchFolder folder;
  const std::string source = CorpusFile(GetParam());
  const std::string target = folder.File("kompakt.mdb");
  DBEngine engine;
  CompactReport report = engine.CompactDatabase(source, target);
  EXPECT_EQ(report.rows_skipped, 0);
  EXPECT_EQ(report.tables_skipped, 0);
  EXPECT_EQ(report.relations_skipped, 0);
  EXPECT_GT(report.rows, 0);
  EXPECT_EQ(Database::Open(target, true, "").Version(), "4.0");
  EXPECT_EQ(Content(target), Content(source));
  EXPECT_EQ(UserRelations(target), UserRelations(source));
  EXPECT_EQ(MdbcheckComplaint(target), "");
  EXPECT_EQ(FailureNumber([&] { engine.CompactDatabase(source, target); }), 3204);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompactTest,
                         ::testing::Values("jet3/jackcess_indexTestV1997.mdb", "jet4/jackcess_indexTestV2000.mdb"));

// Rows on a page whose row offsets point outside the page cannot be read:
// they are skipped and counted, the rest is copied.
TEST(CompactDatabaseTest, SkipsRowsTheSourceCannotGive) {
  testing::ScratchFolder folder;
  const std::string source = folder.File("beschaedigt.mdb");
  std::filesystem::copy_file(CorpusFile("jet4/jackcess_indexTestV2000.mdb"), source);
  const uint32_t owner = Database::Open(source, true, "").TableDefs()["Table1"].Definition().tdef_page;
  std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> page(4096);
  int damaged = 0;
  for (uint32_t number = 3; file.seekg(number * 4096ull) && file.read(page.data(), 4096); ++number) {
    uint32_t page_owner = 0;
    std::memcpy(&page_owner, &page[4], 4);
    if (page[0] != 1 || page[1] != 1 || page_owner != owner) continue;
    const uint16_t rows = static_cast<uint16_t>(static_cast<uint8_t>(page[12]) | static_cast<uint8_t>(page[13]) << 8);
    for (uint16_t k = 0; k < rows; ++k) page[14 + 2 * k + 1] = 0x1F;  // offset 0x1Fxx: past the page
    file.seekp(number * 4096ull);
    file.write(page.data(), 4096);
    ++damaged;
  }
  file.close();
  ASSERT_GT(damaged, 0);
  CompactReport report = DBEngine().CompactDatabase(source, folder.File("kompakt.mdb"));
  EXPECT_GT(report.rows_skipped, 0);
  EXPECT_EQ(report.tables_skipped, 0);
  EXPECT_GT(report.rows, 0);
  EXPECT_EQ(MdbcheckComplaint(folder.File("kompakt.mdb")), "");
}

// A calculated field stays calculated in a target of Access 2010 or later,
// with its expression and the results its rows store.
TEST(CompactDatabaseTest, KeepsCalculatedFieldsWhereTheTargetHoldsThem) {
  const std::string source = CorpusFile("accdb-more/jackcess_calcfieldtest_v2010.accdb");
  auto expressions = [](const std::string& path) {
    std::map<std::string, std::string> found;
    Database db = Database::Open(path, true, "");
    for (const Field& field : db.TableDefs()["Table1"].Fields())
      if (!field.Expression().empty()) found[field.Name()] = field.Expression();
    return found;
  };
  auto rows = [](const std::string& path) {
    Database db = Database::Open(path, true, "");
    std::vector<std::string> all;
    for (Recordset rs = db.OpenRecordset("Table1"); !rs.Eof(); rs.MoveNext()) all.push_back(RowText(rs));
    return all;
  };
  testing::ScratchFolder folder;
  const std::string target = folder.File("kompakt.accdb");
  const CompactReport report = DBEngine().CompactDatabase(source, target, "", dbVersion140);
  EXPECT_EQ(report.tables_skipped + report.rows_skipped, 0);
  ASSERT_FALSE(expressions(source).empty());
  EXPECT_EQ(expressions(target), expressions(source));
  EXPECT_EQ(rows(target), rows(source));
  EXPECT_EQ(MdbcheckComplaint(target), "");
}

// Access sets column flag 0x40 on text columns too (Northwind's
// CategoryName: 0x42); only on a GUID does it mean an auto-number.
TEST(CompactDatabaseTest, CopiesTextColumnsCarryingTheReplicationFlag) {
  testing::ScratchFolder folder;
  const std::string source = folder.File("flagge.mdb");
  {
    Database db = Database::Create(source, "");
    TableDef table = db.CreateTableDef("Kategorien");
    table.Fields().Append(table.CreateField("Name", static_cast<int>(jet::DaoType::kText), 15));
    db.TableDefs().Append(table);
    Recordset rs = db.OpenRecordset("Kategorien");
    for (const char* name : {"Getränke", "Gewürze"}) {
      rs.AddNew();
      rs.Fields()["Name"].SetValue(jet::Value(jet::DaoType::kText, std::string(name)));
      rs.Update();
    }
    db.Close();
  }
  const uint32_t tdef = Database::Open(source, true, "").TableDefs()["Kategorien"].Definition().tdef_page;
  std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> page(4096);
  file.seekg(tdef * 4096ull);
  file.read(page.data(), 4096);
  uint32_t real_indexes = 0;
  std::memcpy(&real_indexes, &page[0x33], 4);
  page[0x3F + 12 * real_indexes + 15] |= 0x40;  // the first column's flags
  file.seekp(tdef * 4096ull);
  file.write(page.data(), 4096);
  file.close();
  ASSERT_EQ(Database::Open(source, true, "").TableDefs()["Kategorien"].Definition().columns[0].flags & 0x40, 0x40);

  const std::string target = folder.File("kompakt.mdb");
  CompactReport report = DBEngine().CompactDatabase(source, target);
  EXPECT_EQ(report.tables_skipped, 0);
  EXPECT_EQ(report.rows, 2);
  EXPECT_EQ(Content(target), Content(source));
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class RepairTest : public ::testing::TestWithParam<std::pair<const char*, size_t>> {};

// Nothing but the file itself, no copy of it kept beside it.
std::vector<std::string> FolderFiles(const testing::ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.File("")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The signature and version bytes of page 0 are wiped: the file no longer
// opens; the repair restores the header and leaves no other file. A second
// repair of the sound file changes nothing.
TEST_P(RepairTest, RestoresADamagedHeaderPage) {
  const auto [relative, page_size] = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder.File("kaputt.mdb");
  std::string bytes = Bytes(CorpusFile(relative));
  std::fill(bytes.begin(), bytes.begin() + 0x18, '\x5A');
  WriteBytes(path, bytes);
  EXPECT_EQ(FailureNumber([&] { Database::Open(path, true, ""); }), 3343);

  DBEngine().RepairDatabase(path);
  EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"kaputt.mdb"});
  EXPECT_EQ(Content(path), Content(CorpusFile(relative)));
  DBEngine().RepairDatabase(path);
  EXPECT_TRUE(Bytes(path) == Bytes(CorpusFile(relative)));
  EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"kaputt.mdb"});
}

// No Jet 4 file of the corpus shows ACE's table definitions: with its
// signature wiped, each gets Jet 4's header back.
TEST(RepairDatabaseTest, TellsJet4FromAceByTheTableDefinitions) {
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFile("jet4"))) {
    SCOPED_TRACE(entry.path().filename().string());
    testing::ScratchFolder folder;
    const std::string path = folder.File("kaputt.mdb");
    std::string bytes = Bytes(entry.path().string());
    std::fill(bytes.begin() + 4, bytes.begin() + 0x18, '\x5A');
    WriteBytes(path, bytes);
    const std::vector<std::string> changes = DBEngine().HeaderRepairs(path);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0], "Kennung und Format Jet 4 nach der Seitengröße");
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RepairTest,
                         ::testing::Values(std::make_pair("jet3/jackcess_indexTestV1997.mdb", size_t{2048}),
                                           std::make_pair("jet4/jackcess_indexTestV2000.mdb", size_t{4096})));

// A flipped byte in the masked header gives a Jet 3 code page no converter
// knows, and opening fails; the repair puts back the Western code page.
TEST(RepairDatabaseTest, ReplacesAnUnknownJet3CodePage) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("kaputt.mdb");
  const std::string intact = Bytes(CorpusFile("jet3/esadb_data_german.mdb"));
  std::vector<uint8_t> page(intact.begin(), intact.begin() + 2048);
  jet::ToggleHeaderMask(page, jet::JetVersion::kJet3);
  page[jet::header_layout::kCodePage] ^= 0x20;
  page[jet::header_layout::kCodePage + 1] ^= 0xD3;
  jet::ToggleHeaderMask(page, jet::JetVersion::kJet3);
  std::string bytes = intact;
  std::copy(page.begin(), page.end(), bytes.begin());
  WriteBytes(path, bytes);
  EXPECT_EQ(FailureNumber([&] { Database::Open(path, true, ""); }), 3343);

  DBEngine().RepairDatabase(path);
  EXPECT_EQ(Content(path), Content(CorpusFile("jet3/esadb_data_german.mdb")));
}

jet::JetVersion VersionOf(const std::string& bytes) {
  return bytes[jet::header_layout::kVersion] == 0 ? jet::JetVersion::kJet3 : jet::JetVersion::kJet4;
}

// Changes the header of a file's bytes as its unmasked fields.
void EditHeader(std::string& bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
  const jet::JetVersion version = VersionOf(bytes);
  std::vector<uint8_t> page(bytes.begin(), bytes.begin() + jet::PageSizeOf(version));
  jet::ToggleHeaderMask(page, version);
  edit(page);
  jet::ToggleHeaderMask(page, version);
  std::copy(page.begin(), page.end(), bytes.begin());
}

size_t PasswordLength(const std::string& bytes) {
  return VersionOf(bytes) == jet::JetVersion::kJet3 ? jet::header_layout::kJet3PasswordLength
                                                    : jet::header_layout::kJet4PasswordLength;
}

// Noise over the stored password field, as the issue found it.
void GarblePassword(std::string& bytes, unsigned seed) {
  std::mt19937 random(seed);
  for (size_t k = 0; k < PasswordLength(bytes); ++k) {
    char& stored = bytes[jet::header_layout::kPassword + k];
    stored = static_cast<char>(stored ^ (1 + random() % 255));
  }
}

std::vector<std::string> Phrases(std::initializer_list<std::string> phrases) { return phrases; }
const std::string kPasswordCleared = "Kennwortfeld ohne lesbares Kennwort geleert";
const std::string kAcePasswordField = "Kennwortfeld auf den Stand einer ACE-Datei gesetzt, die dort kein Kennwort hält";

struct GarbledPassword {
  const char* file;
  const char* password;  // the intact file's
};

class GarbledPasswordTest : public ::testing::TestWithParam<GarbledPassword> {};

// A garbled password field fails as damage, not as a password; the repair
// clears it and keeps every other byte, the database key of an encoded file
// too: a file without password is its intact self again, one with a password
// opens without it. The repaired header needs nothing more.
TEST_P(GarbledPasswordTest, IsClearedAndTheFileOpensWithoutPassword) {
  const GarbledPassword c = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder.File("kaputt.mdb");
  const std::string intact = Bytes(CorpusFile(c.file));
  std::string bytes = intact;
  GarblePassword(bytes, 20261231);
  WriteBytes(path, bytes);
  EXPECT_EQ(FailureNumber([&] { Database::Open(path, true, c.password); }), jet::kJetCorrupt);
  EXPECT_EQ(DBEngine().HeaderRepairs(path), Phrases({kPasswordCleared}));
  EXPECT_TRUE(Bytes(path) == bytes);

  DBEngine().RepairDatabase(path);
  EXPECT_EQ(Content(path), Content(CorpusFile(c.file), c.password));
  EXPECT_TRUE(DBEngine().HeaderRepairs(path).empty());
  const std::string repaired = Bytes(path);
  const size_t field = jet::header_layout::kPassword, end = field + PasswordLength(intact);
  EXPECT_TRUE(repaired.substr(0, field) == intact.substr(0, field) && repaired.substr(end) == intact.substr(end));
  if (*c.password == '\0') {
    EXPECT_TRUE(repaired == intact);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GarbledPasswordTest,
                         ::testing::Values(GarbledPassword{"jet4/jackcess_compIndexTestV2000.mdb", ""},
                                           GarbledPassword{"jet4/hotel_reservation_jaypabs.mdb", "12345"},
                                           GarbledPassword{"encrypted/jet4_password_ucanaccess.mdb", "ucanaccess"},
                                           GarbledPassword{"encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb", ""},
                                           GarbledPassword{"encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb", ""},
                                           GarbledPassword{"jet3/esadb_data_german.mdb", ""}));

// Sort order and code page garbled beside the password: the catalog's text
// columns give the sort order (and Jet 3's code page), the sort order's
// language the code page of Jet 4 and ACE; the rebuilt header is the intact
// one (ACE keeps only the creation date's mask in the password field).
TEST(RepairDatabaseTest, TakesSortOrderAndCodePageFromTheTableDefinitions) {
  for (const char* file : {"jet4/cms_chinese_asp_sample.mdb", "jet4/skupstina_serbian_latin.mdb",
                           "jet4/jackcess_testV2000.mdb", "jet3/esadb_data_german.mdb",
                           "accdb-more/library_chinese_sortorder_rookies.accdb",
                           "accdb-more/northwind2007_japanese_sortorder_spider.accdb"}) {
    SCOPED_TRACE(file);
    testing::ScratchFolder folder;
    const std::string path = folder.File("kaputt.mdb");
    const std::string intact = Bytes(CorpusFile(file));
    const bool jet3 = VersionOf(intact) == jet::JetVersion::kJet3;
    const bool ace = intact[jet::header_layout::kVersion] >= jet::kFirstAceVersion;
    const size_t sort = jet3 ? jet::header_layout::kJet3SortOrder : jet::header_layout::kJet4SortOrder;
    std::string bytes = intact;
    uint16_t sort_order = 0, code_page = 0;
    EditHeader(bytes, [&](std::vector<uint8_t>& page) {
      sort_order = static_cast<uint16_t>(page[sort] | page[sort + 1] << 8);
      code_page = static_cast<uint16_t>(page[jet::header_layout::kCodePage] | page[jet::header_layout::kCodePage + 1] << 8);
      page[sort] ^= 0x5A;
      page[jet::header_layout::kCodePage] = 0;
      page[jet::header_layout::kCodePage + 1] = 0;
    });
    GarblePassword(bytes, 7);
    WriteBytes(path, bytes);
    const std::string from_catalog = " aus den Tabellendefinitionen";
    EXPECT_EQ(DBEngine().HeaderRepairs(path),
              Phrases({"Sortierreihenfolge " + std::to_string(sort_order) + from_catalog + " (war " +
                           std::to_string(sort_order ^ 0x5A) + ")",
                       "Codepage " + std::to_string(code_page) + (jet3 ? from_catalog : "") + " (war 0)",
                       ace ? kAcePasswordField : kPasswordCleared}));
    DBEngine().RepairDatabase(path);
    EXPECT_TRUE(Bytes(path) == intact);
  }
}

// An encoded file whose header lost its database key: no page reads, and
// searching the key is not done; the file stays as it is.
TEST(RepairDatabaseTest, DoesNotSearchALostDatabaseKey) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("kaputt.mdb");
  std::string bytes = Bytes(CorpusFile("encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb"));
  bytes[jet::header_layout::kDatabaseKey] = static_cast<char>(bytes[jet::header_layout::kDatabaseKey] ^ 0x5A);
  GarblePassword(bytes, 3);
  WriteBytes(path, bytes);
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(path); }), jet::kJetUnrecognizedFormat);
  EXPECT_TRUE(DBEngine().HeaderRepairs(path).empty());
  EXPECT_TRUE(Bytes(path) == bytes);
}

struct AceFile {
  const char* file;
  const char* password;
};

const AceFile kAceFiles[] = {
    {"accdb/asampledatabase_mdbtestdata.accdb", ""},
    {"accdb/jackcess_complexDataTestV2010.accdb", ""},
    {"accdb/warhammer_german_armybuilder.accdb", ""},
    {"accdb-more/jackcess_calcfieldtest_v2010.accdb", ""},
    {"accdb-more/jackcess_complexdatatest_v2007.accdb", ""},
    {"accdb-more/jackcess_extdatetest_v2019.accdb", ""},
    {"accdb-more/jackcess_test_v2010.accdb", ""},
    {"accdb-more/law_office_russian_isuct.accdb", ""},
    {"accdb-more/library_chinese_sortorder_rookies.accdb", ""},
    {"accdb-more/mdbreader_attachments_v2016.accdb", ""},
    {"accdb-more/mdbreader_bigint_v2016.accdb", ""},
    {"accdb-more/military_personnel_russian_evgescha.accdb", ""},
    {"accdb-more/northwind2007_japanese_sortorder_spider.accdb", ""},
    {"accdb-more/northwind_efcore_jet.accdb", ""},
    {"damaged/accdb_constraint_violations_ucanaccess_corrupted.accdb", ""},
    {"accdb-more/agile_encrypted_ucanaccess_password_protected.accdb", "alligator3"},
    {"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika"},
};

uint8_t AceVersionOf(const std::string& path) {
  const std::string bytes = Bytes(path);
  return jet::DecodeDatabaseHeader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096))->ace_version;
}

// An intact ACE header needs nothing; one whose signature and version byte
// are wiped becomes ACE's again, of the version the file's table
// definitions need, and the file reads as before. Every other byte stays.
TEST(RepairDatabaseTest, RebuildsAWipedAceHeader) {
  for (const AceFile& c : kAceFiles) {
    SCOPED_TRACE(c.file);
    const std::string intact = Bytes(CorpusFile(c.file));
    EXPECT_TRUE(DBEngine().HeaderRepairs(CorpusFile(c.file)).empty());
    testing::ScratchFolder folder;
    const std::string path = folder.File("kaputt.accdb");
    std::string bytes = intact;
    std::fill(bytes.begin() + 4, bytes.begin() + 0x18, '\x5A');
    WriteBytes(path, bytes);
    EXPECT_EQ(FailureNumber([&] { Database::Open(path, true, c.password); }), jet::kJetUnrecognizedFormat);
    EXPECT_TRUE(DBEngine().IsRepairSource(path));
    const std::vector<std::string> changes = DBEngine().HeaderRepairs(path);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].rfind("Kennung und Format ACE (Access 20", 0), 0u) << changes[0];

    DBEngine().RepairDatabase(path);
    EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"kaputt.accdb"});
    EXPECT_EQ(Content(path, c.password), Content(CorpusFile(c.file), c.password));
    const std::string repaired = Bytes(path);
    EXPECT_TRUE(repaired.substr(0, 0x14) == intact.substr(0, 0x14) && repaired.substr(0x16) == intact.substr(0x16));
    EXPECT_EQ(AceVersionOf(path), AceVersionOf(CorpusFile(c.file)));
    EXPECT_TRUE(DBEngine().HeaderRepairs(path).empty());
  }
}

// A repair starts from a file whose header reads, or one whose header
// RepairDatabase can rebuild from the pages; not from anything else.
TEST(RepairDatabaseTest, TellsARepairSourceFromOtherFiles) {
  struct Case {
    const char* file;      // a corpus file, or "" for none
    size_t wipe_to;        // the signature's bytes from 4 up to this are garbled
    std::string content;   // the file's bytes when there is no corpus file
    bool source;
  };
  const Case cases[] = {
      {"jet3/jackcess_compIndexTestV1997.mdb", 0, "", true},
      {"jet4/jackcess_compIndexTestV2000.mdb", 0, "", true},
      {"jet4/jackcess_compIndexTestV2000.mdb", 0x14, "", true},  // its pages show it
      {"accdb/asampledatabase_mdbtestdata.accdb", 0, "", true},
      {"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", 0, "", true},
      {"accdb/asampledatabase_mdbtestdata.accdb", 0x18, "", true},
      {"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", 0x18, "", true},
      {"", 0, "Sehr geehrte Damen und Herren,\n" + std::string(8192, ' '), false},
      {"", 0, std::string(3 * 4096, '\x11'), false},
      {"", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.wipe_to) + " " + std::to_string(c.content.size()));
    testing::ScratchFolder folder;
    const std::string path = folder.File("quelle.mdb");
    std::string bytes = *c.file ? Bytes(CorpusFile(c.file)) : c.content;
    if (c.wipe_to > 0) std::fill(bytes.begin() + 4, bytes.begin() + c.wipe_to, '\x5A');
    WriteBytes(path, bytes);
    EXPECT_EQ(DBEngine().IsRepairSource(path), c.source);
    EXPECT_TRUE(Bytes(path) == bytes);
  }
}

TEST(RepairDatabaseTest, RefusesWhatItCannotRepair) {
  testing::ScratchFolder folder;
  const std::string junk = folder.File("kein.mdb");
  WriteBytes(junk, std::string(3 * 4096, '\x11'));
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(junk); }), 3343);
  EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"kein.mdb"});
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(folder.File("fehlt.mdb")); }), 3024);

  // A garbled definition of the catalog itself gives way to the catalog's
  // known layout: the copy opens with every table, and has nothing to repair.
  const std::string path = folder.File("katalog.mdb");
  std::string bytes = Bytes(CorpusFile("jet4/jackcess_indexTestV2000.mdb"));
  std::fill(bytes.begin() + 2 * 4096 + 8, bytes.begin() + 3 * 4096, '\xEE');
  WriteBytes(path, bytes);
  EXPECT_EQ(Content(path), Content(CorpusFile("jet4/jackcess_indexTestV2000.mdb")));
  EXPECT_EQ(FailureNumber([&] { DBEngine().RepairDatabase(path); }), 0);
  EXPECT_TRUE(Bytes(path) == bytes);
  EXPECT_EQ(FolderFiles(folder), (std::vector<std::string>{"katalog.mdb", "kein.mdb"}));
}

// Seeded damage of copies of corpus files: the header's signature wiped or
// its database key garbled (plain pages then read as noise), a page of the
// catalog's rows and a page holding page maps zeroed. After RepairDatabase
// the copy opens; every user table comes back with all its rows (none of
// their data pages was damaged), under its own name or, when its catalog row
// was lost, as "Tabelle_<page of its definition>".
struct SeededDamage {
  const char* file;
  uint32_t page_size;
  unsigned seed;
};

class DamagedCopyTest : public ::testing::TestWithParam<SeededDamage> {};

std::vector<uint32_t> DataPagesOwnedBy(const std::string& bytes, uint32_t page_size, uint32_t owner) {
  std::vector<uint32_t> pages;
  for (uint32_t number = 3; (number + 1ull) * page_size <= bytes.size(); ++number) {
    uint32_t page_owner = 0;
    std::memcpy(&page_owner, &bytes[number * size_t{page_size} + 4], 4);
    if (bytes[number * size_t{page_size}] == 1 && page_owner == owner) pages.push_back(number);
  }
  return pages;
}

void ZeroPage(std::string& bytes, uint32_t page_size, uint32_t page) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * size_t{page_size}), page_size, '\0');
}

struct UserTable {
  std::string name;
  std::string rows;
};

// User tables by the page of their definition.
std::map<uint32_t, UserTable> UserTables(const std::string& path) {
  std::map<uint32_t, UserTable> tables;
  Database db = Database::Open(path, true, "");
  for (const TableDef& table : db.TableDefs()) {
    if (table.Name().rfind("MSys", 0) == 0) continue;
    std::string rows;
    Suppressed([&] {
      for (Recordset rs = db.OpenRecordset(table.Name()); !rs.Eof(); rs.MoveNext()) rows += RowText(rs) + "\n";
    });
    tables[table.Definition().tdef_page] = UserTable{table.Name(), rows};
  }
  return tables;
}

TEST_P(DamagedCopyTest, OpensAfterRepairWithTheRowsOfUndamagedPages) {
  const SeededDamage damage = GetParam();
  std::mt19937 random(damage.seed);
  testing::ScratchFolder folder;
  const std::string path = folder.File("beschaedigt.mdb");
  std::string bytes = Bytes(CorpusFile(damage.file));
  const std::vector<uint32_t> catalog_pages = DataPagesOwnedBy(bytes, damage.page_size, 2);
  const std::vector<uint32_t> map_pages = DataPagesOwnedBy(bytes, damage.page_size, 0);
  ASSERT_FALSE(catalog_pages.empty());
  ASSERT_FALSE(map_pages.empty());
  const uint32_t catalog_page = catalog_pages[random() % catalog_pages.size()];
  const uint32_t map_page = map_pages[random() % map_pages.size()];
  SCOPED_TRACE("catalog page " + std::to_string(catalog_page) + ", map page " + std::to_string(map_page));
  ZeroPage(bytes, damage.page_size, catalog_page);
  ZeroPage(bytes, damage.page_size, map_page);
  if (damage.seed % 2 == 0) {
    std::fill_n(bytes.begin() + 4, 0x18 - 4, '\0');
  } else {
    for (size_t at = 0x3E; at < 0x42; ++at) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);  // the database key
  }
  WriteBytes(path, bytes);

  DBEngine().RepairDatabase(path);
  const std::map<uint32_t, UserTable> repaired = UserTables(path);
  const std::map<uint32_t, UserTable> original = UserTables(CorpusFile(damage.file));
  int renamed = 0;
  for (const auto& [page, table] : original) {
    SCOPED_TRACE(table.name);
    ASSERT_TRUE(repaired.contains(page));
    const UserTable& found = repaired.at(page);
    if (found.name != table.name) {
      EXPECT_EQ(found.name, "Tabelle_" + std::to_string(page));
      ++renamed;
    }
    EXPECT_EQ(found.rows, table.rows);
  }
  EXPECT_GT(renamed, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedCopyTest,
                         ::testing::Values(SeededDamage{"jet3/jackcess_indexTestV1997.mdb", 2048, 1},
                                           SeededDamage{"jet4/jackcess_indexTestV2000.mdb", 4096, 2},
                                           SeededDamage{"jet4/skupstina_serbian_latin.mdb", 4096, 3},
                                           SeededDamage{"jet3/nwind_small_psc_flexgrid.mdb", 2048, 4},
                                           SeededDamage{"accdb/warhammer_german_armybuilder.accdb", 4096, 6},
                                           SeededDamage{"accdb-more/law_office_russian_isuct.accdb", 4096, 9},
                                           SeededDamage{"accdb/jackcess_complexDataTestV2010.accdb", 4096, 8}));

// Access's own tables, known by their columns, keep their names and stay
// system tables when every catalog row is lost, in the file and in a compact
// copy of it; so the repair keeps them out of the user's tables.
// MSysNavPaneObjectIDs ("Id", "Name", "Type") could be a user table and
// comes back as one.
struct AccessTablesCase {
  const char* file;
  uint32_t page_size;
  std::vector<std::string> known;
};

class LostAccessTablesTest : public ::testing::TestWithParam<AccessTablesCase> {};

TEST_P(LostAccessTablesTest, KeepTheirNamesAndStaySystemTables) {
  const AccessTablesCase& test = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder.File("beschaedigt.mdb");
  std::string bytes = Bytes(CorpusFile(test.file));
  for (uint32_t page : DataPagesOwnedBy(bytes, test.page_size, 2)) ZeroPage(bytes, test.page_size, page);
  WriteBytes(path, bytes);
  DBEngine().RepairDatabase(path);

  std::map<std::string, std::pair<uint32_t, int32_t>> original;
  Database intact = Database::Open(CorpusFile(test.file), true, "");
  for (const TableDef& table : intact.TableDefs())
    original[table.Name()] = {table.Definition().tdef_page, table.Attributes()};
  std::map<uint32_t, std::pair<std::string, int32_t>> found;
  Database damaged = Database::Open(path, true, "");
  for (const TableDef& table : damaged.TableDefs())
    found[table.Definition().tdef_page] = {table.Name(), table.Attributes()};
  const std::string copy = folder.File("kopie.mdb");
  DBEngine().CompactDatabase(path, copy);
  std::map<std::string, int32_t> copied;
  Database compacted = Database::Open(copy, true, "");
  for (const TableDef& table : compacted.TableDefs()) copied[table.Name()] = table.Attributes();
  for (const std::string& name : test.known) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(original.contains(name));
    const auto [page, attributes] = original.at(name);
    ASSERT_TRUE(found.contains(page));
    EXPECT_EQ(found.at(page).first, name);
    EXPECT_NE(found.at(page).second & kSystemObject, 0);
    ASSERT_TRUE(copied.contains(name));
    EXPECT_NE(copied.at(name) & kSystemObject, 0);
  }
  if (original.contains("MSysNavPaneObjectIDs")) {
    const auto& user = found.at(original.at("MSysNavPaneObjectIDs").first);
    EXPECT_EQ(user.first, "Tabelle_" + std::to_string(original.at("MSysNavPaneObjectIDs").first));
    EXPECT_EQ(user.second & kSystemObject, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, LostAccessTablesTest,
    ::testing::Values(AccessTablesCase{"jet4/adressen_german_wwrk.mdb", 4096,
                                       {"MSysAccessObjects", "MSysNavPaneGroupCategories", "MSysNavPaneGroups",
                                        "MSysNavPaneGroupToObjects"}},
                      AccessTablesCase{"jet3/jackcess_testIndexCodesV1997.mdb", 2048,
                                       {"MSysAccessObjects", "MSysIMEXColumns", "MSysIMEXSpecs", "MSysModules",
                                        "MSysModules2"}}));

}  // namespace
}  // namespace tabfix::dao
