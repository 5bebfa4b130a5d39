// make_encrypted_twin PLAIN SAMPLE PASSWORD TARGET
//
// Writes TARGET: the unencrypted ACE file PLAIN with its pages encrypted the
// way the agile-encrypted ACE file SAMPLE is, under SAMPLE's keys, so that
// SAMPLE's PASSWORD opens it. Page 0 takes SAMPLE's format version, database
// key and encryption info (and the password field XORed with the key's first
// byte, as Access leaves it); every other page is encrypted whole with
// AES-CBC, the data key and the IV of its block key, the database key XOR
// the page number. For the ACE read benchmark (ace_read_bench.sh).
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "dbengine/pages/database_header.h"
#include "dbengine/pages/office_ciphers.h"
#include "dbengine/pages/office_encryption_info.h"
#include "dbengine/pages/rc4.h"

namespace {

using namespace tabfix::jet;
namespace header = header_layout;

constexpr size_t kPageSize = 4096;
constexpr uint8_t kKeyValueBlock[] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "make_encrypted_twin: " << why << '\n';
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Fit(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length, 0x36);
  return bytes;
}

// The data key SAMPLE's password key encryptor holds.
std::vector<uint8_t> DataKey(const OfficeEncryptionInfo& info, const std::string& password) {
  std::vector<uint8_t> utf16;
  for (char16_t unit : tabfix::Utf8ToUtf16(password)) {
    utf16.push_back(static_cast<uint8_t>(unit));
    utf16.push_back(static_cast<uint8_t>(unit >> 8));
  }
  const AgileKeyParameters& p = info.password_key;
  const std::vector<uint8_t> hash = IterateHash(p.hash, Hash(p.hash, {p.salt, utf16}), info.spin_count);
  const std::vector<uint8_t> key = Fit(Hash(p.hash, {hash, kKeyValueBlock}), p.key_bits / 8);
  std::vector<uint8_t> value = info.encrypted_key_value;
  if (!AesDecrypt(key, Fit(p.salt, p.block_size), value)) Fail("the key value does not decrypt");
  value.resize(info.key_data.key_bits / 8);
  return value;
}

void EncryptPage(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, uint8_t* page) {
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_128_cbc();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int written = 0;
  if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_EncryptUpdate(context.get(), page, &written, page, static_cast<int>(kPageSize)) != 1 ||
      written != static_cast<int>(kPageSize))
    Fail("AES fails");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_encrypted_twin PLAIN SAMPLE PASSWORD TARGET\n";
    return 2;
  }
  std::vector<uint8_t> file = ReadFile(argv[1]);
  const std::vector<uint8_t> sample = ReadFile(argv[2]);
  if (file.size() % kPageSize != 0 || file.size() < kPageSize || sample.size() < kPageSize)
    Fail("no whole pages");
  Result<DatabaseHeader> plain = DecodeDatabaseHeader(file);
  Result<DatabaseHeader> sample_header = DecodeDatabaseHeader(sample);
  if (!plain || !plain->IsAce() || plain->database_key != 0) Fail(std::string(argv[1]) + " is no unencrypted ACE file");
  if (!sample_header || !sample_header->IsAce()) Fail(std::string(argv[2]) + " is no ACE file");
  Result<OfficeEncryptionInfo> info = ReadOfficeEncryptionInfo(std::span(sample.data(), kPageSize));
  if (!info || info->scheme != OfficeScheme::kAgile) Fail(std::string(argv[2]) + " is not agile-encrypted");
  const std::vector<uint8_t> key = DataKey(*info, argv[3]);

  const size_t info_length = 2 + (sample[office_info_layout::kLength] | sample[office_info_layout::kLength + 1] << 8);
  for (size_t k = office_info_layout::kLength; k < office_info_layout::kLength + info_length; ++k)
    if (file[k] != 0) Fail("page 0 of " + std::string(argv[1]) + " holds bytes where the encryption info goes");
  std::memcpy(&file[office_info_layout::kLength], &sample[office_info_layout::kLength], info_length);
  file[header::kVersion] = sample[header::kVersion];
  const uint32_t database_key = sample_header->database_key;
  ToggleHeaderMask(file, JetVersion::kJet4);
  for (int k = 0; k < 4; ++k) file[header::kDatabaseKey + k] = static_cast<uint8_t>(database_key >> (8 * k));
  for (size_t k = 0; k < header::kJet4PasswordLength; ++k) file[header::kPassword + k] ^= static_cast<uint8_t>(database_key);
  ToggleHeaderMask(file, JetVersion::kJet4);

  const AgileKeyParameters& data = info->key_data;
  for (uint32_t page = 1; page < file.size() / kPageSize; ++page) {
    const std::vector<uint8_t> iv = Fit(Hash(data.hash, {data.salt, PageKey(database_key, page)}), data.block_size);
    EncryptPage(key, iv, &file[page * kPageSize]);
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) Fail(std::string("cannot write ") + argv[4]);
  return 0;
}
