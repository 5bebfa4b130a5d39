#include "dbengine/pages/office_crypt_page_source.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4.h"

namespace tabfix::jet {

using BlockKey = std::array<uint8_t, 4>;

// Decrypts one page in place for its block key.
class OfficePageCipher {
 public:
  virtual ~OfficePageCipher() = default;
  virtual Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const = 0;
};

namespace {

using CipherResult = Result<std::unique_ptr<const OfficePageCipher>>;

template <typename Cipher, typename... Arguments>
CipherResult Make(Arguments&&... arguments) {
  return std::unique_ptr<const OfficePageCipher>(new Cipher(std::forward<Arguments>(arguments)...));
}

constexpr size_t kMaxPasswordUnits = 255;
constexpr uint32_t kStandardSpinCount = 50'000;
constexpr BlockKey kVerifierBlock = {0, 0, 0, 0};
constexpr std::array<uint8_t, 8> kAgileVerifierInputBlock = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr std::array<uint8_t, 8> kAgileVerifierHashBlock = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr std::array<uint8_t, 8> kAgileKeyValueBlock = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};

// The verifier did not match; Open turns this into the message for the user.
Error Mismatch() { return Error{kJetNotValidPassword, {}}; }

Error WrongPassword(const std::string& given) {
  if (given.empty())
    return Error{kJetNotValidPassword, "Die Datenbank ist verschlüsselt und durch ein Kennwort geschützt, "
                                       "es wurde keines angegeben."};
  return Error{kJetNotValidPassword, "Das Kennwort für die verschlüsselte Datenbank ist nicht gültig."};
}

// UTF-16LE, cut after 255 code units.
std::vector<uint8_t> PasswordUtf16(const std::string& utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  units.resize(std::min(units.size(), kMaxPasswordUnits));
  std::vector<uint8_t> bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  std::fill(units.begin(), units.end(), u'\0');
  return bytes;
}

// The first `length` bytes of `bytes`, padded with 0x36 where it is shorter.
std::vector<uint8_t> Fit(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length, 0x36);
  return bytes;
}

// --- agile ----------------------------------------------------------------

class AgileCipher : public OfficePageCipher {
 public:
  AgileCipher(std::vector<uint8_t> key, AgileKeyParameters data) : key_(std::move(key)), data_(std::move(data)) {}
  Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    std::vector<uint8_t> iv = Fit(Hash(data_.hash, {data_.salt, block_key}), data_.block_size);
    return AesDecrypt(key_, iv, page);
  }

 private:
  std::vector<uint8_t> key_;
  AgileKeyParameters data_;
};

CipherResult AgileKey(const OfficeEncryptionInfo& info, const std::vector<uint8_t>& password) {
  const AgileKeyParameters& p = info.password_key;
  std::vector<uint8_t> hash = IterateHash(p.hash, Hash(p.hash, {p.salt, password}), info.spin_count);
  std::vector<uint8_t> iv = Fit(p.salt, p.block_size);
  auto decrypt = [&](std::span<const uint8_t> block, const std::vector<uint8_t>& encrypted) -> Result<std::vector<uint8_t>> {
    std::vector<uint8_t> key = Fit(Hash(p.hash, {hash, block}), p.key_bits / 8);
    std::vector<uint8_t> plain = encrypted;
    if (Status status = AesDecrypt(key, iv, plain); !status) return status.error();
    return plain;
  };
  Result<std::vector<uint8_t>> verifier_input = decrypt(kAgileVerifierInputBlock, info.encrypted_verifier_input);
  if (!verifier_input) return verifier_input.error();
  Result<std::vector<uint8_t>> verifier_hash = decrypt(kAgileVerifierHashBlock, info.encrypted_verifier_hash_value);
  if (!verifier_hash) return verifier_hash.error();
  std::vector<uint8_t> expected = Hash(p.hash, {std::span(verifier_input->data(), p.salt.size())});
  if (!std::equal(expected.begin(), expected.end(), verifier_hash->begin())) return Mismatch();
  Result<std::vector<uint8_t>> key_value = decrypt(kAgileKeyValueBlock, info.encrypted_key_value);
  if (!key_value) return key_value.error();
  key_value->resize(info.key_data.key_bits / 8);
  return Make<AgileCipher>(std::move(*key_value), info.key_data);
}

// --- CryptoAPI AES ----------------------------------------------------------

std::vector<uint8_t> CryptoApiAesKey(const std::vector<uint8_t>& base, BlockKey block_key, uint32_t key_bits) {
  std::vector<uint8_t> final_hash = Hash(HashAlgorithm::kSha1, {base, block_key});
  std::vector<uint8_t> key;
  for (uint8_t pad : {uint8_t{0x36}, uint8_t{0x5C}}) {
    std::array<uint8_t, 64> buffer;
    buffer.fill(pad);
    for (size_t k = 0; k < final_hash.size(); ++k) buffer[k] ^= final_hash[k];
    std::vector<uint8_t> half = Hash(HashAlgorithm::kSha1, {buffer});
    key.insert(key.end(), half.begin(), half.end());
  }
  key.resize(key_bits / 8);
  return key;
}

class CryptoApiAesCipher : public OfficePageCipher {
 public:
  CryptoApiAesCipher(std::vector<uint8_t> base, uint32_t key_bits) : base_(std::move(base)), key_bits_(key_bits) {}
  Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return AesDecrypt(CryptoApiAesKey(base_, block_key, key_bits_), {}, page);
  }

 private:
  std::vector<uint8_t> base_;
  uint32_t key_bits_;
};

CipherResult CryptoApiAes(const OfficeEncryptionInfo& info, const std::vector<uint8_t>& password) {
  uint32_t spin = info.scheme == OfficeScheme::kStandardAes ? kStandardSpinCount : 0;
  std::vector<uint8_t> base = IterateHash(HashAlgorithm::kSha1, Hash(HashAlgorithm::kSha1, {info.salt, password}), spin);
  std::vector<uint8_t> key = CryptoApiAesKey(base, kVerifierBlock, info.key_bits);
  std::vector<uint8_t> verifier = info.encrypted_verifier;
  std::vector<uint8_t> verifier_hash = info.encrypted_verifier_hash;
  if (Status status = AesDecrypt(key, {}, verifier); !status) return status.error();
  if (Status status = AesDecrypt(key, {}, verifier_hash); !status) return status.error();
  std::vector<uint8_t> expected = Hash(HashAlgorithm::kSha1, {verifier});
  if (!std::equal(expected.begin(), expected.end(), verifier_hash.begin())) return Mismatch();
  return Make<CryptoApiAesCipher>(std::move(base), info.key_bits);
}

// --- RC4 CryptoAPI and Office binary RC4 ------------------------------------

// The RC4 key for a block: CryptoAPI takes the first bits of SHA-1(base +
// block), a 40-bit key padded to 16 bytes with zeros; binary RC4 takes the
// whole MD5(base + block), its base the 5-byte intermediate key.
std::vector<uint8_t> Rc4Key(OfficeScheme scheme, const std::vector<uint8_t>& base, BlockKey block_key,
                            uint32_t key_bits) {
  if (scheme == OfficeScheme::kBinaryRc4) return Hash(HashAlgorithm::kMd5, {base, block_key});
  std::vector<uint8_t> key = Hash(HashAlgorithm::kSha1, {base, block_key});
  key.resize(key_bits / 8);
  if (key_bits == 40) key.resize(16, 0);
  return key;
}

class Rc4Cipher : public OfficePageCipher {
 public:
  Rc4Cipher(OfficeScheme scheme, std::vector<uint8_t> base, uint32_t key_bits)
      : scheme_(scheme), base_(std::move(base)), key_bits_(key_bits) {}
  Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return Rc4Crypt(Rc4Key(scheme_, base_, block_key, key_bits_), page);
  }

 private:
  OfficeScheme scheme_;
  std::vector<uint8_t> base_;
  uint32_t key_bits_;
};

CipherResult Rc4(const OfficeEncryptionInfo& info, const std::vector<uint8_t>& password) {
  bool binary = info.scheme == OfficeScheme::kBinaryRc4;
  HashAlgorithm hash = binary ? HashAlgorithm::kMd5 : HashAlgorithm::kSha1;
  std::vector<uint8_t> base;
  if (binary) {
    std::vector<uint8_t> password_hash = Hash(hash, {password});
    std::vector<uint8_t> repeated;
    for (int k = 0; k < 16; ++k) {
      repeated.insert(repeated.end(), password_hash.begin(), password_hash.begin() + 5);
      repeated.insert(repeated.end(), info.salt.begin(), info.salt.end());
    }
    base = Hash(hash, {repeated});
    base.resize(5);
  } else {
    base = Hash(hash, {info.salt, password});
  }
  std::vector<uint8_t> verifier = info.encrypted_verifier;
  verifier.insert(verifier.end(), info.encrypted_verifier_hash.begin(), info.encrypted_verifier_hash.end());
  if (Status status = Rc4Crypt(Rc4Key(info.scheme, base, kVerifierBlock, info.key_bits), verifier); !status)
    return status.error();
  std::vector<uint8_t> expected = Hash(hash, {std::span(verifier.data(), info.encrypted_verifier.size())});
  if (!std::equal(expected.begin(), expected.end(), verifier.begin() + static_cast<std::ptrdiff_t>(info.encrypted_verifier.size())))
    return Mismatch();
  return Make<Rc4Cipher>(info.scheme, std::move(base), info.key_bits);
}

}  // namespace

OfficeCryptPageSource::OfficeCryptPageSource(std::unique_ptr<PageSource> inner, uint32_t database_key,
                                             std::unique_ptr<const OfficePageCipher> cipher)
    : inner_(std::move(inner)), database_key_(database_key), cipher_(std::move(cipher)) {}

OfficeCryptPageSource::~OfficeCryptPageSource() = default;

Result<std::unique_ptr<PageSource>> OfficeCryptPageSource::Open(std::unique_ptr<PageSource> inner,
                                                                uint32_t database_key, const std::string& password) {
  if (inner->PageSize() % 16 != 0) return Error{kJetUnrecognizedFormat, "Seitengröße passt nicht zur Verschlüsselung."};
  Result<Page> page0 = inner->Read(0);
  if (!page0) return page0.error();
  Result<OfficeEncryptionInfo> info = ReadOfficeEncryptionInfo(page0->view().bytes());
  if (!info) return info.error();
  std::vector<uint8_t> utf16 = PasswordUtf16(password);
  CipherResult cipher = [&] {
    switch (info->scheme) {
      case OfficeScheme::kAgile: return AgileKey(*info, utf16);
      case OfficeScheme::kStandardAes:
      case OfficeScheme::kNonStandardAes: return CryptoApiAes(*info, utf16);
      case OfficeScheme::kRc4CryptoApi:
      case OfficeScheme::kBinaryRc4: break;
    }
    return Rc4(*info, utf16);
  }();
  std::fill(utf16.begin(), utf16.end(), uint8_t{0});
  if (!cipher) return cipher.error().number == kJetNotValidPassword ? WrongPassword(password) : cipher.error();
  return std::unique_ptr<PageSource>(
      new OfficeCryptPageSource(std::move(inner), database_key, std::move(cipher).value()));
}

Result<Page> OfficeCryptPageSource::Read(uint32_t number) {
  if (std::optional<Page> kept = kept_.Find(number)) return *kept;
  Result<Page> page = inner_->Read(number);
  if (!page || number == 0) return page;
  auto bytes = std::make_shared<std::vector<uint8_t>>(page->view().bytes().begin(), page->view().bytes().end());
  if (Status status = cipher_->Decrypt(PageKey(database_key_, number), *bytes); !status) return status.error();
  kept_.Keep(number, bytes);
  return Page(number, std::move(bytes));
}

}  // namespace tabfix::jet
