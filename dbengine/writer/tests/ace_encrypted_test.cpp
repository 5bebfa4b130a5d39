// Encrypted ACE files written through DatabaseWriter: new ones in every ACE
// format, their rows, long values and indexes read back with the password
// and refused without it; page 0 as Access writes it for an encrypted file,
// every other page unreadable on the disk; mdb-reader reading the same rows;
// a failed commit rolled back to the last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "common/utf8.h"
#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/pages/rollback_journal.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/failing_file_calls.h"
#include "dbengine/writer/database_writer.h"
#include "dbengine/writer/tests/written_file_check.h"

namespace tabfix::jet {
namespace {

using testing::ExpectSoundFile;
using testing::ReadTables;
using testing::TempFolder;

constexpr char kPassword[] = "Geheim-Ä 7";
constexpr char kTable[] = "Kunden";

int FailureNumber(const std::function<void()>& step) {
  std::optional<Failure> failure = Suppressed(step);
  return failure ? failure->Number() : 0;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf16(const std::string& utf8) {
  std::string out;
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

TextSort SortOf(FileFormat format) {
  return format == FileFormat::kAccess2007 ? TextSort::kGeneralLegacy : TextSort::kGeneral;
}

// A long value of several pages in every fifth row.
std::vector<Value> Row(int32_t k) {
  return {Value::Null(DaoType::kLong), Value(DaoType::kText, "Kundin Nummer " + std::to_string(k)),
          Value(DaoType::kMemo, k % 5 == 0 ? std::string(9000, static_cast<char>('a' + k % 26)) : "kurz"),
          Value(DaoType::kLongBinary, Bytes(static_cast<size_t>(k) * 7, static_cast<uint8_t>(k)))};
}

void CreateTable(DatabaseWriter& db) {
  db.CreateTable({.name = kTable,
                  .fields = {{.name = "Nr", .type = DaoType::kLong, .auto_increment = true},
                             {.name = "Name", .type = DaoType::kText, .size = 40},
                             {.name = "Notiz", .type = DaoType::kMemo},
                             {.name = "Bild", .type = DaoType::kLongBinary}},
                  .indexes = {{.name = "PrimaryKey", .fields = {{"Nr"}}, .primary = true},
                              {.name = "Name", .fields = {{"Name", false}}}}});
}

// Rows 1 .. count added as Row gives them, with the numbers the table gives.
std::vector<std::vector<Value>> AddRows(DatabaseWriter& db, int32_t from, int32_t count) {
  std::vector<std::vector<Value>> rows;
  for (int32_t k = from; k < from + count; ++k) {
    rows.push_back(Row(k));
    db.AddRow(kTable, rows.back());
    rows.back()[0] = Value(DaoType::kLong, k);
  }
  return rows;
}

void ExpectRows(const std::string& path, const std::string& password, std::vector<std::vector<Value>> expected) {
  std::vector<testing::TableContent> tables = ReadTables(path, password);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, kTable);
  std::vector<std::vector<Value>> rows = tables[0].rows;
  auto by_number = [](const auto& a, const auto& b) { return a[0].template As<int32_t>() < b[0].template As<int32_t>(); };
  std::sort(rows.begin(), rows.end(), by_number);
  std::sort(expected.begin(), expected.end(), by_number);
  EXPECT_EQ(rows, expected);
}

// The unmasked page 0 as stored.
std::vector<uint8_t> PlainHeader(const std::string& path) {
  const std::string bytes = FileBytes(path).substr(0, kJet4PageSize);
  std::vector<uint8_t> page(bytes.begin(), bytes.end());
  ToggleHeaderMask(page, JetVersion::kJet4);
  return page;
}

// The XML descriptor with its salts and encrypted values left out.
std::string XmlSkeleton(std::span<const uint8_t> page0) {
  ByteView page(page0);
  const size_t length = page.U16(office_info_layout::kLength);
  std::string xml(reinterpret_cast<const char*>(page0.data()) + office_info_layout::kInfo + 8, length - 8);
  return std::regex_replace(xml, std::regex("\"[A-Za-z0-9+/]{16,}=*\""), "\"…\"");
}

class EncryptedAceFile : public ::testing::TestWithParam<FileFormat> {};

// Rows with long values and two indexes, written at creation and after the
// file was opened anew with its password, deleted and added: read back with
// the password as written, sound, refused with any other; no page but page 0
// holds a byte of the tables in clear, and the password is nowhere.
TEST_P(EncryptedAceFile, ReadsBackWithItsPasswordOnly) {
  const FileFormat format = GetParam();
  TempFolder folder;
  const std::string path = folder.File("geheim.accdb");
  std::vector<std::vector<Value>> written;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, format, SortOf(format), kPassword);
    CreateTable(*db);
    written = AddRows(*db, 1, 30);
    db->Commit();
  }
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Open(path, "geheim-ä 7"); }), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber([&] { DatabaseWriter::Open(path); }), kJetNotValidPassword);
  {
    auto db = DatabaseWriter::Open(path, kPassword);
    EXPECT_EQ(db->DeleteRows(kTable, [](const std::vector<Value>& row) { return row[0].As<int32_t>() % 4 == 0; }), 7u);
    std::erase_if(written, [](const std::vector<Value>& row) { return row[0].As<int32_t>() % 4 == 0; });
    for (std::vector<Value>& row : AddRows(*db, 31, 12)) written.push_back(std::move(row));
    db->Commit();
  }
  ExpectRows(path, kPassword, written);
  ExpectSoundFile(path, false, kPassword);
  for (const std::string& wrong : {std::string(), std::string("geheim-ä 7"), std::string("Geheim-Ä 7 ")}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(FailureNumber([&] { DatabaseFile::Open(path, wrong); }), kJetNotValidPassword);
  }

  auto db = DatabaseFile::Open(path, kPassword);
  EXPECT_EQ(db->header().ace_version, static_cast<uint8_t>(format));
  EXPECT_NE(db->header().database_key, 0u);
  const std::string raw = FileBytes(path);
  ASSERT_EQ(raw.size() % kJet4PageSize, 0u);
  ASSERT_GT(raw.size() / kJet4PageSize, 10u);
  for (uint32_t number = 1; number < raw.size() / kJet4PageSize; ++number) {
    const std::span<const uint8_t> plain = db->pages().Read(number)->view().bytes();
    EXPECT_NE(raw.compare(size_t{number} * kJet4PageSize, kJet4PageSize,
                          std::string(plain.begin(), plain.end())), 0) << "page " << number;
  }
  for (const std::string& clear : {Utf16(kTable), Utf16("Kundin Nummer"), Utf16("MSysObjects"), std::string(200, 'k'), Utf16(std::string(100, 'k')),
                                   std::string(kPassword), Utf16(kPassword)})
    EXPECT_EQ(raw.find(clear), std::string::npos) << clear;
}

INSTANTIATE_TEST_SUITE_P(Formats, EncryptedAceFile,
                         ::testing::Values(FileFormat::kAccess2007, FileFormat::kAccess2010, FileFormat::kAccess2016,
                                           FileFormat::kAccess2019));

// Page 0 as Access 2010 writes it for an encrypted file: its XML descriptor
// has the elements and attributes of the tika file's, the same sizes, no
// dataIntegrity element; the password field is the date mask XOR the first
// byte of the database key.
TEST(EncryptedAceHeader, IsWrittenAsAccessWritesIt) {
  TempFolder folder;
  const std::string path = folder.File("geheim.accdb");
  DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2010, TextSort::kGeneral, kPassword);
  const std::vector<uint8_t> ours = PlainHeader(path);
  const std::vector<uint8_t> access =
      PlainHeader(testing::CorpusFile("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"));
  EXPECT_EQ(ByteView(ours).U16(office_info_layout::kLength), ByteView(access).U16(office_info_layout::kLength));
  EXPECT_EQ(XmlSkeleton(ours), XmlSkeleton(access));
  EXPECT_EQ(XmlSkeleton(ours).find("dataIntegrity"), std::string::npos);
  EXPECT_EQ(std::vector<uint8_t>(ours.begin() + office_info_layout::kInfo, ours.begin() + office_info_layout::kInfo + 8),
            std::vector<uint8_t>(access.begin() + office_info_layout::kInfo, access.begin() + office_info_layout::kInfo + 8));

  Result<OfficeEncryptionInfo> info = ReadOfficeEncryptionInfo(ours);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->scheme, OfficeScheme::kAgile);
  EXPECT_EQ(info->spin_count, 100000u);
  for (const AgileKeyParameters* p : {&info->key_data, &info->password_key}) {
    EXPECT_EQ(p->hash, HashAlgorithm::kSha512);
    EXPECT_EQ(p->key_bits, 256u);
    EXPECT_EQ(p->block_size, 16u);
    EXPECT_EQ(p->salt.size(), 16u);
  }
  EXPECT_NE(info->key_data.salt, info->password_key.salt);

  for (const std::vector<uint8_t>* page : {&ours, &access}) {
    ByteView view(*page);
    double created = 0;
    const uint64_t bits = view.U32(header_layout::kJet4CreationDate) |
                          uint64_t{view.U32(header_layout::kJet4CreationDate + 4)} << 32;
    std::memcpy(&created, &bits, sizeof created);
    const auto day = static_cast<uint32_t>(static_cast<int32_t>(created));
    const uint8_t key_byte = view.U8(header_layout::kDatabaseKey);
    for (size_t k = 0; k < header_layout::kJet4PasswordLength; ++k)
      EXPECT_EQ(view.U8(header_layout::kPassword + k) ^ static_cast<uint8_t>(day >> (8 * (k % 4))), key_byte) << k;
    EXPECT_EQ(view.U8(0x15), 1);
  }
}

// mdb-reader, given the password, reads the encrypted file's table as it
// reads the same table of an unencrypted twin, which both readers agree on;
// without the password it reads nothing.
TEST(EncryptedAceFiles, MdbReaderReadsTheRowsWithThePassword) {
  TempFolder folder;
  const std::string encrypted = folder.File("geheim.accdb");
  const std::string plain = folder.File("offen.accdb");
  for (const std::string& path : {encrypted, plain}) {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2010, TextSort::kGeneral,
                                     path == encrypted ? kPassword : "");
    CreateTable(*db);
    AddRows(*db, 1, 12);
    db->Commit();
  }
  EXPECT_EQ(testing::OracleComplaint(plain), "");
  const std::string dump = testing::MdbReaderDump(encrypted, kTable, kPassword);
  ASSERT_NE(dump.find("Kundin Nummer 12"), std::string::npos) << dump;
  EXPECT_EQ(dump, testing::MdbReaderDump(plain, kTable));
  EXPECT_EQ(testing::MdbReaderDump(encrypted, kTable, "falsch"), "");
  EXPECT_EQ(testing::MdbReaderDump(encrypted, kTable), "");
}

// A commit that fails after pages were written, and whose rollback fails
// too, leaves a hot journal of encrypted pages: the next open puts them
// back, and the file holds the rows of the last commit.
TEST(EncryptedAceFiles, AnInterruptedCommitIsRolledBack) {
  using Call = testing::FailingFileCalls::Call;
  using Target = testing::FailingFileCalls::Target;
  TempFolder folder;
  const std::string path = folder.File("geheim.accdb");
  std::vector<std::vector<Value>> committed;
  {
    auto db = DatabaseWriter::Create(path, kGeneralLocale, FileFormat::kAccess2016, TextSort::kGeneral, kPassword);
    CreateTable(*db);
    committed = AddRows(*db, 1, 10);
    db->Commit();
  }
  testing::FailingFileCalls calls;
  auto db = DatabaseWriter::Open(path, kPassword, calls);
  AddRows(*db, 11, 40);
  calls.Fail({{Call::kWrite, Target::kDatabase, 1, EIO}, {Call::kWrite, Target::kDatabase, 2, EIO}});
  EXPECT_EQ(FailureNumber([&] { db->Commit(); }), kJetDiskIo);
  EXPECT_EQ(calls.Pending(), 0u);
  const std::string journal = FileBytes(JournalPath(path));
  ASSERT_GT(journal.size(), size_t{kJet4PageSize});
  EXPECT_EQ(journal.find(Utf16("Kundin Nummer")), std::string::npos);
  // The writer is dropped as a dead process leaves it: its journal stays.
  std::filesystem::copy_file(path, folder.File("kopie.accdb"));
  std::filesystem::copy_file(JournalPath(path), JournalPath(folder.File("kopie.accdb")));
  db.reset();
  const std::string copy = folder.File("kopie.accdb");
  ExpectRows(copy, kPassword, committed);
  ExpectSoundFile(copy, false, kPassword);
}

}  // namespace
}  // namespace tabfix::jet
