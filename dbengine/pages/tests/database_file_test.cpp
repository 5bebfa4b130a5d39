#include "dbengine/pages/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

int FailureNumber(const std::string& path, const std::string& password) {
  try {
    DatabaseFile::Open(path, password);
  } catch (const Failure& failure) {
    EXPECT_FALSE(failure.Text().empty());
    return failure.Number();
  }
  return 0;
}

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
  EXPECT_EQ(FailureNumber(dir.string(), ""), kJetFileNotFound);
  ASSERT_EQ(mkfifo((dir / "fifo.mdb").c_str(), 0600), 0);
  EXPECT_EQ(FailureNumber((dir / "fifo.mdb").string(), ""), kJetFileNotFound);  // without waiting for a writer
  EXPECT_EQ(FailureNumber(CorpusFile("damaged/no_jet_header_armybuilder_warhamer.mdb"), ""), kJetUnrecognizedFormat);
  EXPECT_EQ(FailureNumber(CorpusFile("accdb/asampledatabase_mdbtestdata.accdb"), ""), kJetUnrecognizedFormat);
  std::filesystem::remove_all(dir);
}

TEST(DatabaseFile, HeaderFieldsOfAJet3File) {
  auto db = DatabaseFile::Open(CorpusFile("jet3/northwind_jet3_mdbtestdata.mdb"), "");
  EXPECT_EQ(db->header().code_page, 1252);
  EXPECT_EQ(db->header().sort_order, 1033);
  EXPECT_FALSE(db->header().HasPassword());
  EXPECT_EQ(db->pages().PageCount(), 3002368u / 2048);
}

}  // namespace
}  // namespace tabfix::jet
