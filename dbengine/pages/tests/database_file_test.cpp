/*
 * Checks that DatabaseFile::Open recognises the format, decodes the pages and refuses a file or
 * password with the right failure number, and that the decoded header tells a plausible password
 * field from garbage. Opening is tested on corpus files and on small files made in a temporary
 * folder. For the password field, Jet4Field or Jet3Field builds the plain bytes, WithPassword puts
 * them into the start of page 0 of a corpus file, and DecodeDatabaseHeader judges the result. The
 * corpus itself is not written to.
 */
#include "dbengine/pages/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;

struct OpenCase {
  const char* file;
  const char* password;
  JetVersion version;
  uint32_t page_size;
  bool rc4;
};

class OpensCorpusFile : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpensCorpusFile, WithItsFormatAndACatalogOnPageTwo) {
  const OpenCase& c = GetParam();
  auto db = DatabaseFile::Open(CorpusFile(c.file), c.password);
  EXPECT_EQ(db->version(), c.version);
  EXPECT_EQ(db->pages().PageSize(), c.page_size);
  EXPECT_EQ(db->header().database_key != 0, c.rc4);
  Result<Page> catalog = db->pages().Read(2);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog->type(), PageType::kTableDefinition);  // readable only once RC4-decoded
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, OpensCorpusFile,
    ::testing::Values(OpenCase{"jet3/jackcess_testV1997.mdb", "", JetVersion::kJet3, 2048, false},
                      OpenCase{"jet4/jackcess_testV2000.mdb", "", JetVersion::kJet4, 4096, false},
                      OpenCase{"encrypted/jet3_rc4_jackcessencrypt_db97-enc.mdb", "", JetVersion::kJet3, 2048, true},
                      OpenCase{"encrypted/jet4_rc4_jackcessencrypt_db-enc.mdb", "", JetVersion::kJet4, 4096, true},
                      OpenCase{"encrypted/jet4_password_mdbreader_V2003_with-password.mdb", "password",
                               JetVersion::kJet4, 4096, false},
                      OpenCase{"encrypted/jet4_password_ucanaccess.mdb", "ucanaccess", JetVersion::kJet4, 4096,
                               false},
                      OpenCase{"encrypted/jet4_nopassword_mdbreader_V2003_no-password.mdb", "any",
                               JetVersion::kJet4, 4096, false}));

// 0 when the file opens, else the number of the Failure thrown, after a check that it carries a
// text. The opened database is dropped at once. An exception of another type passes through and
// fails the calling test.
int FailureNumber(const std::string& path, const std::string& password) {
  try {
    DatabaseFile::Open(path, password);
  } catch (const Failure& failure) {
    EXPECT_FALSE(failure.Text().empty());
    return failure.Number();
  }
  return 0;
}

// The three refused passwords differ from the right one in one way each: none given, one letter in
// the other case, the last letter missing. So the comparison has to respect case and length.
TEST(DatabaseFile, APasswordProtectedFileNeedsItsPassword) {
  std::string file = CorpusFile("encrypted/jet4_password_mdbreader_V2003_with-password.mdb");
  EXPECT_EQ(FailureNumber(file, ""), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber(file, "Password"), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber(file, "passwor"), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber(file, "password"), 0);
}

TEST(DatabaseFile, TheWrongPasswordIsNotInTheFailureText) {
  try {
    DatabaseFile::Open(CorpusFile("encrypted/jet4_password_ucanaccess.mdb"), "geheim-falsch");
    // FAIL() returns from the test, so it is reached when the wrong password opens the file; the
    // text is checked only if Open threw.
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Text().find("geheim-falsch"), std::string::npos);
  }
}

TEST(DatabaseFile, RejectsWhatIsNoJetDatabase) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tabfix_database_file_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "short.mdb") << "Standard Jet DB";
  EXPECT_EQ(FailureNumber((dir / "short.mdb").string(), ""), kJetUnrecognizedFormat);
  EXPECT_EQ(FailureNumber((dir / "missing.mdb").string(), ""), kJetFileNotFound);
  // A folder exists but is no regular file, and is reported like a missing one; the FIFO below
  // likewise. Opening a FIFO for reading normally blocks until someone opens it for writing, so an
  // Open that did so would hang this test.
  EXPECT_EQ(FailureNumber(dir.string(), ""), kJetFileNotFound);
  ASSERT_EQ(mkfifo((dir / "fifo.mdb").c_str(), 0600), 0);
  EXPECT_EQ(FailureNumber((dir / "fifo.mdb").string(), ""), kJetFileNotFound);  // without waiting for a writer
  EXPECT_EQ(FailureNumber(CorpusFile("damaged/no_jet_header_armybuilder_warhamer.mdb"), ""), kJetUnrecognizedFormat);
  EXPECT_EQ(FailureNumber(CorpusFile("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"), ""), kJetNotValidPassword);
  std::filesystem::remove_all(dir);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> HeaderPage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Starts out as zeros, so a file shorter than kNeeded bytes leaves zeros at the end instead of
  // failing here; DecodeDatabaseHeader then judges what it gets.
  std::vector<uint8_t> page(header_layout::kNeeded);
  in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size()));
  return page;
}

// `page` (the start of page 0) with `plain` in its password field, as the
// field reads unmasked (Jet4: before the creation date's mask).
std::vector<uint8_t> WithPassword(std::vector<uint8_t> page, const std::vector<uint8_t>& plain) {
  const JetVersion version = page[header_layout::kVersion] == 0 ? JetVersion::kJet3 : JetVersion::kJet4;
  // The creation date lies under the same mask as the password, so the mask has to come off before
  // the date is read. The same toggle puts it back on at the end.
  ToggleHeaderMask(page, version);
  uint32_t day = 0;
  if (version == JetVersion::kJet4) {
    double date = 0;
    std::memcpy(&date, &page[header_layout::kJet4CreationDate], sizeof date);
    // Only the whole days count. The cast goes through int32_t because converting a negative
    // double straight to an unsigned type is undefined. For Jet3 the day stays 0, which leaves the
    // plain bytes unchanged in the loop below.
    day = static_cast<uint32_t>(static_cast<int32_t>(date));
  }
  // The four bytes of the day, lowest first, repeat along the field. For day 36526 (0x8EAE) bytes
  // 0 and 4 are XORed with AE, 1 and 5 with 8E, 2 and 3 with 0.
  for (size_t k = 0; k < plain.size(); ++k)
    page[header_layout::kPassword + k] = plain[k] ^ static_cast<uint8_t>(day >> (8 * (k % 4)));
  ToggleHeaderMask(page, version);
  return page;
}

// A Jet4 field: UTF-16LE, padded with zeros to 20 characters.
std::vector<uint8_t> Jet4Field(const std::u16string& chars) {
  // Room for 20 characters; a longer string would be written past the end. The euro sign, 0x20AC,
  // is stored as AC 20.
  std::vector<uint8_t> bytes(header_layout::kJet4PasswordLength, 0);
  for (size_t k = 0; k < chars.size(); ++k) {
    bytes[2 * k] = static_cast<uint8_t>(chars[k]);
    bytes[2 * k + 1] = static_cast<uint8_t>(chars[k] >> 8);
  }
  return bytes;
}

std::vector<uint8_t> Jet3Field(const std::string& chars) {
  std::vector<uint8_t> bytes(chars.begin(), chars.end());
  bytes.resize(header_layout::kJet3PasswordLength, 0);
  return bytes;
}

struct PasswordCase {
  const char* name;
  const char* file;
  std::vector<uint8_t> field;
  bool readable;
};

TEST(DatabaseHeader, APasswordIsReadableOnlyAsAUserCanHaveTypedIt) {
  const char* jet4 = "jet4/jackcess_compIndexTestV2000.mdb";
  const char* jet3 = "jet3/jackcess_testV1997.mdb";
  // The cases with a gap pass the length 4, since a string built from the literal alone would stop
  // at the zero. They show that a zero may be followed only by zeros. The lone surrogate needs the
  // hex escape because a universal character name cannot denote one.
  const PasswordCase cases[] = {
      {"Jet4 ohne", jet4, Jet4Field(u""), true},
      {"Jet4 ASCII", jet4, Jet4Field(u"pass word!"), true},
      {"Jet4 Umlaute und Euro", jet4, Jet4Field(u"M\u00fcller\u20ac"), true},
      {"Jet4 chinesisch", jet4, Jet4Field(u"\u5bc6\u7801"), true},
      {"Jet4 20 Zeichen", jet4, Jet4Field(u"abcdefghijklmnopqrst"), true},
      {"Jet4 Lücke in der Auffüllung", jet4, Jet4Field(std::u16string(u"ab\0c", 4)), false},
      {"Jet4 Steuerzeichen", jet4, Jet4Field(u"pa\u0007ss"), false},
      {"Jet4 privater Bereich", jet4, Jet4Field(u"\ue000"), false},
      {"Jet4 Surrogat", jet4, Jet4Field(u"x\xd800"), false},
      {"Jet3 ohne", jet3, Jet3Field(""), true},
      {"Jet3 Umlaute", jet3, Jet3Field("M\xfcller"), true},
      {"Jet3 14 Zeichen", jet3, Jet3Field(std::string(14, 'a')), true},
      {"Jet3 15 Zeichen", jet3, Jet3Field(std::string(15, 'a')), false},
      {"Jet3 Steuerzeichen", jet3, Jet3Field("ge\x01heim"), false},
      {"Jet3 Lücke", jet3, Jet3Field(std::string("ab\0c", 4)), false},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DatabaseHeader> header = DecodeDatabaseHeader(WithPassword(HeaderPage(CorpusFile(c.file)), c.field));
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header->PasswordReadable(), c.readable);
  }
}

// Noise in the whole field: the padding or the characters give it away.
TEST(DatabaseHeader, NoiseInThePasswordFieldIsNotReadable) {
  // The fixed seed gives the same draws in each run. Noise could by chance look like a password,
  // so another seed or more draws may hit a field that reads well.
  std::mt19937 random(20261231);
  for (const char* file : {"jet4/hotel_reservation_jaypabs.mdb", "jet3/jackcess_testV1997.mdb"}) {
    const std::vector<uint8_t> page = HeaderPage(CorpusFile(file));
    for (int draw = 0; draw < 1000; ++draw) {
      std::vector<uint8_t> field(header_layout::kJet4PasswordLength);
      for (uint8_t& byte : field) byte = static_cast<uint8_t>(random());
      if (std::string(file).starts_with("jet3")) field.resize(header_layout::kJet3PasswordLength);
      Result<DatabaseHeader> header = DecodeDatabaseHeader(WithPassword(page, field));
      ASSERT_TRUE(header.ok());
      EXPECT_FALSE(header->PasswordReadable()) << file << ", Zug " << draw;
    }
  }
}

TEST(DatabaseHeader, EveryCorpusPasswordIsReadable) {
  for (const char* folder : {"jet3", "jet4", "encrypted", "damaged"}) {
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(folder))) {
      if (entry.path().extension() != ".mdb") continue;
      Result<DatabaseHeader> header = DecodeDatabaseHeader(HeaderPage(entry.path().string()));
      if (!header) continue;  // no Jet header at all
      EXPECT_TRUE(header->PasswordReadable()) << entry.path();
    }
  }
}

// A garbled field fails as damage whatever password is given; a readable one
// that does not match stays 3031.
TEST(DatabaseFile, AnUnreadablePasswordFieldIsDamageNotAPassword) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tabfix_password_field_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = "jet4/hotel_reservation_jaypabs.mdb";
  std::vector<uint8_t> bytes = FileBytes(CorpusFile(file));
  const std::vector<uint8_t> page =
      WithPassword(HeaderPage(CorpusFile(file)), Jet4Field(std::u16string(u"12\0\u0345", 4)));
  // Replaces just the first kNeeded bytes; the pages behind them stay, so the password field is
  // the one thing that differs from the intact file.
  std::copy(page.begin(), page.end(), bytes.begin());
  const std::string garbled = (dir / "kaputt.mdb").string();
  std::ofstream(garbled, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  // 12345 opens the intact file (see the end of the test), so the failure here comes from the
  // damaged field and not from the password.
  for (const char* password : {"", "12345"}) {
    SCOPED_TRACE(password);
    try {
      DatabaseFile::Open(garbled, password);
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), kJetCorrupt);
      // rfind from position 0 can match only at the very start, so 0 means that the text begins
      // with the prefix.
      EXPECT_EQ(failure.Text().rfind("Kopfseite beschädigt: ", 0), 0u) << failure.Text();
    }
  }
  EXPECT_EQ(FailureNumber(CorpusFile(file), "54321"), kJetNotValidPassword);
  EXPECT_EQ(FailureNumber(CorpusFile(file), "12345"), 0);
  std::filesystem::remove_all(dir);
}

TEST(DatabaseFile, HeaderFieldsOfAJet3File) {
  auto db = DatabaseFile::Open(CorpusFile("jet3/northwind_jet3_mdbtestdata.mdb"), "");
  EXPECT_EQ(db->header().code_page, 1252);
  EXPECT_EQ(db->header().sort_order, 1033);
  EXPECT_FALSE(db->header().HasPassword());
  EXPECT_TRUE(db->header().PasswordReadable());
  // 1466 pages, without a remainder.
  EXPECT_EQ(db->pages().PageCount(), 3002368u / 2048);
}

}  // namespace
}  // namespace tabfix::jet
