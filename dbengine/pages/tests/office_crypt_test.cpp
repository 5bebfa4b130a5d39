/*
 * Opens encrypted databases through OfficeCryptPageSource and checks the decrypted pages, the
 * refusal of wrong passwords and the failure number for damaged encryption info. The input is
 * either a whole corpus file or three pages in memory, which SamplePages puts together from an
 * info block and the first bytes of page 2. Open takes the database key as an argument, so the
 * tests get it from page 0 with DatabaseKey or from the sample. The page source is moved into
 * Open, so each attempt builds a new one.
 */
#include "dbengine/pages/office_crypt_page_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/file_page_source.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/tests/corpus.h"
#include "dbengine/pages/tests/memory_pages.h"

namespace tabfix::jet {
namespace {

using testing::CorpusFile;
using testing::MemoryPages;
namespace L = office_info_layout;

std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  // Takes two digits at a time: 0400 gives the bytes 04 and 00. A last odd digit is dropped, and a
  // pair such as zz makes stoi throw.
  for (size_t k = 0; k + 1 < hex.size(); k += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  return bytes;
}

// The database key sits in the masked part of page 0.
uint32_t DatabaseKey(ByteView page0) {
  // A copy, because the mask is toggled in place and the caller still needs the page as stored.
  // The accdb files are unmasked like Jet4 files.
  std::vector<uint8_t> head(page0.bytes().begin(), page0.bytes().begin() + header_layout::kNeeded);
  ToggleHeaderMask(head, JetVersion::kJet4);
  return ByteView(head).U32(header_layout::kDatabaseKey);
}

std::vector<uint8_t> Page0Of(const std::string& path) {
  FilePageSource file(path, kJet4PageSize);
  Result<Page> page0 = file.Read(0);
  EXPECT_TRUE(page0.ok());
  return {page0->view().bytes().begin(), page0->view().bytes().end()};
}

// 0 when the source opens, else the failure's number.
int OpenNumber(std::unique_ptr<PageSource> pages, uint32_t key, const std::string& password) {
  // The source goes into Open for good, so callers pass a fresh one for each try; an opened result
  // is dropped on return.
  Result<std::unique_ptr<PageSource>> opened = OfficeCryptPageSource::Open(std::move(pages), key, password);
  if (opened) return 0;
  EXPECT_FALSE(opened.error().text.empty());
  return opened.error().number;
}

bool HasUtf16(ByteView page, std::string_view ascii) {
  std::vector<uint8_t> wanted;
  // A zero byte follows each ASCII character, as in UTF-16LE: Id becomes 49 00 64 00.
  for (char c : ascii) wanted.insert(wanted.end(), {static_cast<uint8_t>(c), 0});
  return std::search(page.bytes().begin(), page.bytes().end(), wanted.begin(), wanted.end()) != page.bytes().end();
}

// Page 2 holds the catalog's definition: type 02 01, the free space after
// the definition's length at 8, no continuation page, 0x659 at 12.
void ExpectSinglePageTableDefinition(ByteView page) {
  // The fields read here lie in the first 16 bytes, so samples with 32 bytes of the page are
  // enough. Words are little endian, so the bytes 02 01 read as 0x0102. A definition of 1000 bytes
  // must leave 4096 - 8 - 1000 = 3088 bytes free; with a wrong key the two values would hardly fit
  // together.
  EXPECT_EQ(page.U16(0), 0x0102);
  EXPECT_EQ(page.U16(2), kJet4PageSize - 8 - page.U32(8));
  EXPECT_EQ(page.U32(4), 0u);
  EXPECT_EQ(page.U32(12), 0x659u);
}

struct CorpusCase {
  const char* file;
  const char* password;
};

class DecryptsCorpusFile : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(DecryptsCorpusFile, EveryPageIsAValidPageAndPageTwoIsTheCatalog) {
  std::string path = CorpusFile(GetParam().file);
  std::vector<uint8_t> page0 = Page0Of(path);
  uint32_t key = DatabaseKey(ByteView(page0));
  ASSERT_NE(key, 0u);
  Result<std::unique_ptr<PageSource>> pages =
      OfficeCryptPageSource::Open(std::make_unique<FilePageSource>(path, kJet4PageSize), key, GetParam().password);
  ASSERT_TRUE(pages.ok()) << pages.error().text;
  PageSource& source = **pages;
  ASSERT_GT(source.PageCount(), 2u);
  const std::set<uint8_t> kPageTypes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09};
  // Page 0 is left out because it stays as stored, which the last check of the test confirms. On a
  // wrongly decrypted page a listed type followed by 01 would turn up by chance in about 7 of
  // 65536 cases, so the loop tests the decryption for each page number and not just for page 2.
  for (uint32_t number = 1; number < source.PageCount(); ++number) {
    Result<Page> page = source.Read(number);
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(kPageTypes.count(page->view().U8(0))) << "page " << number << " type " << int(page->view().U8(0));
    EXPECT_EQ(page->view().U8(1), 0x01) << "page " << number;
  }
  Result<Page> catalog = source.Read(2);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog->type(), PageType::kTableDefinition);
  ExpectSinglePageTableDefinition(catalog->view());
  // These names lie behind the 16 bytes checked above, so they show that later parts of the page
  // are decrypted too.
  EXPECT_TRUE(HasUtf16(catalog->view(), "ParentId"));
  EXPECT_TRUE(HasUtf16(catalog->view(), "DateCreate"));
  Result<Page> header = source.Read(0);
  ASSERT_TRUE(header.ok());
  EXPECT_TRUE(std::equal(page0.begin(), page0.end(), header->view().bytes().begin()));
}

TEST_P(DecryptsCorpusFile, RefusesAWrongOrMissingPasswordWith3031) {
  std::string path = CorpusFile(GetParam().file);
  uint32_t key = DatabaseKey(ByteView(Page0Of(path)));
  std::string right = GetParam().password;
  // No password, one character too many, the first one missing, and the right length with other
  // characters: for tika that is an empty string, tikax, ika and aaaa.
  for (const std::string& wrong : {std::string(), right + "x", right.substr(1), std::string(right.size(), 'a')})
    EXPECT_EQ(OpenNumber(std::make_unique<FilePageSource>(path, kJet4PageSize), key, wrong), kJetNotValidPassword)
        << wrong;
}

INSTANTIATE_TEST_SUITE_P(Agile, DecryptsCorpusFile,
                         ::testing::Values(CorpusCase{"encrypted/accdb_agile_tika_testAccess2_encrypted.accdb", "tika"},
                                           CorpusCase{"accdb-more/agile_encrypted_ucanaccess_password_protected.accdb",
                                                      "alligator3"}));

// Counts the reads of each page it passes on.
class CountingPages : public PageSource {
 public:
  CountingPages(std::unique_ptr<PageSource> inner, std::vector<int>& reads) : inner_(std::move(inner)), reads_(reads) {}
  uint32_t PageSize() const override { return inner_->PageSize(); }
  uint32_t PageCount() const override { return inner_->PageCount(); }
  Result<Page> Read(uint32_t number) override {
    if (number < reads_.size()) ++reads_[number];
    return inner_->Read(number);
  }

 private:
  std::unique_ptr<PageSource> inner_;
  std::vector<int>& reads_;
};

// The long values of consecutive rows share pages: a page read again is not
// read and decrypted anew.
TEST(OfficeCryptPageSource, APageReadAgainIsDecryptedOnce) {
  const std::string path = CorpusFile("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb");
  const uint32_t key = DatabaseKey(ByteView(Page0Of(path)));
  // Declared before the source that counts into it by reference, so it is destroyed after that
  // source.
  std::vector<int> reads(8, 0);
  auto counted = std::make_unique<CountingPages>(std::make_unique<FilePageSource>(path, kJet4PageSize), reads);
  Result<std::unique_ptr<PageSource>> pages = OfficeCryptPageSource::Open(std::move(counted), key, "tika");
  ASSERT_TRUE(pages.ok()) << pages.error().text;
  Result<Page> first = (*pages)->Read(2);
  Result<Page> again = (*pages)->Read(2);
  ASSERT_TRUE(first.ok() && again.ok());
  // One read for two calls also shows that Open itself does not read page 2. The equal data
  // address below means that both results share one buffer, and not that the page was decrypted
  // twice to equal bytes.
  EXPECT_EQ(reads[2], 1);
  EXPECT_EQ(again->view().bytes().data(), first->view().bytes().data());
  ExpectSinglePageTableDefinition(again->view());
}

// The encryption info, database key and first 32 stored bytes of page 2 of
// files written by Access (test files of Jackcess's and mdb-reader's
// encryption support): three CryptoAPI schemes and agile AES-128 with SHA-1.
struct AccessSample {
  const char* name;
  const char* info;  // hex
  uint32_t key;
  const char* password;
  const char* page2;
  const char* xml = "";  // follows the info bytes
};

const AccessSample kRc4Base40 = {
    "Rc4Base40",
    "04000200040000007600000004000000000000000168000004800000280000000100000000000000000000004d006900630072006f0073"
    "006f0066007400200042006100730065002000430072007900700074006f0067007200610070006800690063002000500072006f007600"
    "69006400650072002000760031002e00300000001000000078da7d5196c71492eed3b4471a47944927f28425cc153a8f0c296d467fc6fb"
    "30140000004dc1ea9024bbc3bf372ef0d987974c85fa729d62",
    0xa1f327e1, "Test123", "1ee47f53e664de0874985b8f2852688684280c711894c2c01f56daba0f6a8582"};
const AccessSample kRc4Enhanced128 = {
    "Rc4Enhanced128",
    "040002000c0000007e0000000c000000000000000168000004800000800000000100000000000000000000004d006900630072006f0073"
    "006f0066007400200045006e00680061006e006300650064002000430072007900700074006f0067007200610070006800690063002000"
    "500072006f00760069006400650072002000760031002e0030000000100000002b8b7c7f07187dc12d2137d3d408eec67c27a2d002eb4c"
    "f3e9e6413577301234140000009ba13ebf4261d1f775e8b6c3522dfe04b4fc5fef",
    0xa0b368cf, "password", "0d028aa3006b47cb5cc1bfbebea200d5ff38de15351928daef0d17731c8d277c"};
const AccessSample kAes256WithoutAesFlag = {
    "Aes256WithoutAesFlag",
    "040002000c0000008c0000000c000000000000001066000004800000000100001800000000000000000000004d006900630072006f0073"
    "006f0066007400200045006e00680061006e006300650064002000520053004100200061006e0064002000410045005300200043007200"
    "7900700074006f0067007200610070006800690063002000500072006f00760069006400650072000000100000007413eec1b30f2d38a6"
    "2d1160e1b00ce7cad9594b612a162f52b00350e54537f81400000019f94c8655326a58a04a82d61699a884acf288030d14442371fdce77"
    "c9e63bca",
    0xa1e69e87, "password", "d9a7d8b9f919eb65df1c4fe55a54a4b67706e57d3aacfdc58405c6186322ed4b"};

// Here the info starts with 8 bytes given in hex; InfoOf appends the XML, which holds the salts,
// the verifier and the encrypted key.
const AccessSample kAgileAes128Sha1 = {
    "AgileAes128Sha1", "0400040040000000", 0xa0eb8bbc, "Test123",
    "70c56dbe8ee1f49cb4b98d1425627486c635a6a0218909308ff8d35f1d3238fc",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
    "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
    "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"128\" hashSize=\"20\" cipherAlgorithm=\"AES\" "
    "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\" saltValue=\"DpYj4WNbM6JWXkuaGykRtA==\"/>"
    "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
    "<p:encryptedKey spinCount=\"100000\" saltSize=\"16\" blockSize=\"16\" keyBits=\"128\" hashSize=\"20\" "
    "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\" "
    "saltValue=\"x8auqBWNRtGDHQwze+aBVg==\" encryptedVerifierHashInput=\"VPXJzdncGO4XhFrLmdoILA==\" "
    "encryptedVerifierHashValue=\"4SEcXpKVsp0g39RV9on+EcJ9/J7+9cpByDyoj7sd9VQ=\" "
    "encryptedKeyValue=\"o0cj94OxoyHGQ6CDwqTdBg==\"/></keyEncryptor></keyEncryptors></encryption>"};

std::vector<uint8_t> InfoOf(const AccessSample& sample) {
  std::vector<uint8_t> info = Hex(sample.info);
  // strlen leaves the closing zero out, so the info ends with the last character of the XML; with
  // the default empty text nothing is added.
  info.insert(info.end(), sample.xml, sample.xml + std::strlen(sample.xml));
  return info;
}

// Page 0 holding `info`, page 2 starting with `page2`, the rest zeros.
std::unique_ptr<MemoryPages> SamplePages(const std::vector<uint8_t>& info, const std::vector<uint8_t>& page2) {
  auto pages = std::make_unique<MemoryPages>(kJet4PageSize, 3);
  // The length word has 16 bits, and the info has to fit into page 0 behind kInfo; the copy below
  // does not check that.
  pages->Put16(0, L::kLength, static_cast<uint16_t>(info.size()));
  std::copy(info.begin(), info.end(), pages->page(0) + L::kInfo);
  std::copy(page2.begin(), page2.end(), pages->page(2));
  return pages;
}

class DecryptsAccessSample : public ::testing::TestWithParam<AccessSample> {};

TEST_P(DecryptsAccessSample, PageTwoStartsAsATableDefinitionAndAWrongPasswordIsRefused) {
  const AccessSample& s = GetParam();
  Result<std::unique_ptr<PageSource>> pages =
      OfficeCryptPageSource::Open(SamplePages(InfoOf(s), Hex(s.page2)), s.key, s.password);
  ASSERT_TRUE(pages.ok()) << pages.error().text;
  // Only the first 32 bytes of the stored page are real, the rest are zeros. That is enough: with
  // RC4, and with AES in ECB or CBC, the start of the plain text does not depend on the encrypted
  // bytes that come later.
  Result<Page> page2 = (*pages)->Read(2);
  ASSERT_TRUE(page2.ok());
  ExpectSinglePageTableDefinition(page2->view());
  EXPECT_EQ(OpenNumber(SamplePages(InfoOf(s), Hex(s.page2)), s.key, std::string(s.password) + "1"),
            kJetNotValidPassword);
  EXPECT_EQ(OpenNumber(SamplePages(InfoOf(s), Hex(s.page2)), s.key, ""), kJetNotValidPassword);
}

// The sample names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Access, DecryptsAccessSample,
                         ::testing::Values(kRc4Base40, kRc4Enhanced128, kAes256WithoutAesFlag, kAgileAes128Sha1),
                         [](const auto& info) { return std::string(info.param.name); });

class SurvivesDamagedCryptoApiSample : public ::testing::TestWithParam<AccessSample> {};

// A damaged byte anywhere in the info is refused with a number, or (where
// the byte is not checked, as in the provider name) the file still opens.
TEST_P(SurvivesDamagedCryptoApiSample, EveryFlippedByteOfTheInfoGivesAnAnswerWithoutCrashing) {
  const AccessSample& s = GetParam();
  std::vector<uint8_t> info = Hex(s.info);
  std::set<int> numbers;
  for (size_t k = 0; k < info.size(); ++k) {
    std::vector<uint8_t> damaged = info;
    // Flipping the eight bits of a byte makes sure that its value changes, such as 04 to FB. The
    // intact info is copied anew for each byte, so one damage is tested at a time.
    damaged[k] ^= 0xFF;
    int number = OpenNumber(SamplePages(damaged, Hex(s.page2)), s.key, s.password);
    // An exception that escapes Open fails the test, so a damaged info may end in four ways:
    // opened, wrong password, damaged or unknown format.
    EXPECT_TRUE(number == 0 || number == kJetNotValidPassword || number == kJetCorrupt ||
                number == kJetUnrecognizedFormat)
        << "byte " << k << ": " << number;
    numbers.insert(number);
  }
  // Without these two checks the loop would also pass if the damage went unnoticed and each try
  // opened.
  EXPECT_TRUE(numbers.count(kJetNotValidPassword));
  EXPECT_TRUE(numbers.count(kJetCorrupt));
}

INSTANTIATE_TEST_SUITE_P(Access, SurvivesDamagedCryptoApiSample,
                         ::testing::Values(kRc4Base40, kRc4Enhanced128, kAes256WithoutAesFlag),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged encryption info --------------------------------------------

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  // Little endian: 0x1234 becomes 34 12 00 00. The caller keeps offset + 4 within the bytes.
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

void ReplaceText(std::vector<uint8_t>& info, std::string_view from, std::string_view to) {
  std::string text(info.begin(), info.end());
  // Finds the first occurrence; a later attribute with the same text keeps its value. The
  // replacement may change the length, as with keyBits from 256 to 4096, one byte more;
  // SamplePages stores the new length.
  size_t at = text.find(from);
  // When the text is missing, this leaves the helper and not the test: the info stays as it was
  // and the test goes on, already marked as failed.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  info.assign(text.begin(), text.end());
}

// Which intact info a case starts from: the agile corpus file, kAes256WithoutAesFlag or
// kRc4Base40.
enum class Base : uint8_t { kAgile, kAes, kRc4 };

struct DamageCase {
  const char* name;
  Base base;
  std::function<void(std::vector<uint8_t>& info)> damage;
  int number;                  // 0: still opens
  uint16_t stored_length = 0;  // the length word at 0x299 when not the info's own
};

// Broadly, an unknown version, algorithm or provider gives kJetUnrecognizedFormat, sizes and
// values that contradict one another or run out of bounds give kJetCorrupt, and well-formed info
// whose verifier does not match gives kJetNotValidPassword. In the binary info the header starts
// at 12 and its size is stored at 8, so 12 + 8 is the algorithm, 12 + 12 the hash algorithm and 12
// + 16 the key size. The kAes header is 0x8C bytes long: the salt size follows at 152, the size of
// the verifier hash 36 bytes later at 188.
const DamageCase kDamageCases[] = {
    {"UnknownVersion", Base::kAes, [](auto& info) { info[0] = 9; }, kJetUnrecognizedFormat},
    {"ExtensibleVersion", Base::kAgile, [](auto& info) { info[2] = 3; }, kJetUnrecognizedFormat},
    {"InfoShorterThanItsVersion", Base::kAes, [](auto& info) { info.resize(6); }, kJetCorrupt},
    {"AgileReservedWord", Base::kAgile, [](auto& info) { Put32(info, 4, 0); }, kJetCorrupt},
    {"AgileXmlCut", Base::kAgile, [](auto& info) { info.resize(400); }, kJetCorrupt},
    {"SpinCountOverTheLimit", Base::kAgile,
     [](auto& info) { ReplaceText(info, "spinCount=\"100000\"", "spinCount=\"4294967295\""); }, kJetCorrupt},
    {"KeyBitsHuge", Base::kAgile, [](auto& info) { ReplaceText(info, "keyBits=\"256\"", "keyBits=\"4096\""); },
     kJetCorrupt},
    {"SaltSizeDisagrees", Base::kAgile, [](auto& info) { ReplaceText(info, "saltSize=\"16\"", "saltSize=\"32\""); },
     kJetCorrupt},
    {"SaltNotBase64", Base::kAgile,
     [](auto& info) { ReplaceText(info, "5Ploa5zv8b18IUl/sJeDzg==", "5Ploa5zv8b18IUl/sJe!zg=="); }, kJetCorrupt},
    {"HashSizeDisagrees", Base::kAgile, [](auto& info) { ReplaceText(info, "hashSize=\"64\"", "hashSize=\"20\""); },
     kJetCorrupt},
    {"UnknownHash", Base::kAgile,
     [](auto& info) { ReplaceText(info, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"SHA513\""); },
     kJetUnrecognizedFormat},
    {"OtherChaining", Base::kAgile, [](auto& info) { ReplaceText(info, "ChainingModeCBC", "ChainingModeCFB"); },
     kJetUnrecognizedFormat},
    {"NoPasswordKeyEncryptor", Base::kAgile,
     [](auto& info) { ReplaceText(info, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
                                  "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\""); },
     kJetUnrecognizedFormat},
    {"KeyValueNotWholeBlocks", Base::kAgile,
     [](auto& info) { ReplaceText(info, "1hr6yRasayOPUQJDBacl+omvf0XF6dPrqX/tmbHU23Q=", "1hr6"); }, kJetCorrupt},
    {"VerifierHashChanged", Base::kAgile,
     [](auto& info) { ReplaceText(info, "encryptedVerifierHashValue=\"7", "encryptedVerifierHashValue=\"8"); },
     kJetNotValidPassword},
    {"HeaderSizePastTheInfo", Base::kAes, [](auto& info) { Put32(info, 8, 0xFFFFFFF0); }, kJetCorrupt},
    {"HeaderSizeTooSmall", Base::kAes, [](auto& info) { Put32(info, 8, 8); }, kJetCorrupt},
    {"SaltSize17", Base::kAes, [](auto& info) { Put32(info, 12 + 0x8C, 17); }, kJetCorrupt},
    {"VerifierHashSize32", Base::kAes, [](auto& info) { Put32(info, 12 + 0x8C + 36, 32); }, kJetCorrupt},
    {"VerifierHashCut", Base::kAes, [](auto& info) { info.resize(info.size() - 10); }, kJetCorrupt},
    {"UnknownAlgorithm", Base::kAes, [](auto& info) { Put32(info, 12 + 8, 0x1234); }, kJetUnrecognizedFormat},
    {"Md5HashAlgorithm", Base::kAes, [](auto& info) { Put32(info, 12 + 12, 0x8003); }, kJetUnrecognizedFormat},
    {"ExternalProvider", Base::kAes, [](auto& info) { Put32(info, 12, 0x1C); }, kJetUnrecognizedFormat},
    {"AesKeySizeDisagrees", Base::kAes, [](auto& info) { Put32(info, 12 + 16, 128); }, kJetCorrupt},
    // With the AES flag the key comes from 50 000 iterations: another key.
    {"AesFlagSet", Base::kAes, [](auto& info) { Put32(info, 12, 0x2C); }, kJetNotValidPassword},
    {"Rc4KeySizeOver128", Base::kRc4, [](auto& info) { Put32(info, 12 + 16, 256); }, kJetCorrupt},
    {"Rc4WithAesFlag", Base::kRc4, [](auto& info) { Put32(info, 12, 0x24); }, kJetCorrupt},
    // 0 means the base provider's default, 40 bits, as stored.
    {"Rc4KeySizeZero", Base::kRc4, [](auto& info) { Put32(info, 12 + 16, 0); }, 0},
    {"LengthPastThePage", Base::kAes, [](auto&) {}, kJetCorrupt, 0xFFFF},
    {"LengthBelowTheVersion", Base::kAes, [](auto&) {}, kJetCorrupt, 4},
};

class RefusesDamagedInfo : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RefusesDamagedInfo, WithTheNumberOfTheDamage) {
  const DamageCase& c = GetParam();
  std::vector<uint8_t> info;
  uint32_t key = 0;
  std::string password;
  if (c.base == Base::kAgile) {
    std::vector<uint8_t> page0 = Page0Of(CorpusFile("encrypted/accdb_agile_tika_testAccess2_encrypted.accdb"));
    ByteView view(page0);
    // The length word says how much of page 0 is info; the bytes behind it are not taken, so a
    // case that cuts or replaces works on the exact info.
    ByteView stored = view.Slice(L::kInfo, view.U16(L::kLength));
    info.assign(stored.bytes().begin(), stored.bytes().end());
    key = DatabaseKey(view);
    password = "tika";
  } else {
    const AccessSample& sample = c.base == Base::kAes ? kAes256WithoutAesFlag : kRc4Base40;
    info = Hex(sample.info);
    key = sample.key;
    password = sample.password;
  }
  c.damage(info);
  // Page 2 stays zero, since these cases end with Open; the case that still opens shows that Open
  // does not judge that page.
  std::unique_ptr<MemoryPages> pages = SamplePages(info, {});
  // Has to come after SamplePages, which stores the true length of the info. 0xFFFF then claims
  // more than a page holds, and 4 less than the info needs.
  if (c.stored_length != 0) pages->Put16(0, L::kLength, c.stored_length);
  EXPECT_EQ(OpenNumber(std::move(pages), key, password), c.number);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusesDamagedInfo, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabfix::jet
