/*
 * Turns a password and the encryption info on page 0 into a page cipher, and serves decrypted
 * pages through it. OpenOfficePageCipher reads the info and hands it to the function for its
 * scheme, which derives a key, decrypts the stored verifier and compares hashes before it builds a
 * cipher object. The ciphers keep the derived secret and compute a fresh key or IV from the block
 * key on every call, so pages can be read in any order. NewAgileEncryption goes the opposite way:
 * it draws random keys and salts and encrypts the verifier and data key under the password.
 */
#include "dbengine/pages/office_crypt_page_source.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/utf8.h"
#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4.h"

namespace tabfix::jet {

using BlockKey = OfficePageCipher::BlockKey;

namespace {

using CipherResult = Result<std::unique_ptr<const OfficePageCipher>>;

template <typename Cipher, typename... Arguments>
CipherResult Make(Arguments&&... arguments) {
  return std::unique_ptr<const OfficePageCipher>(new Cipher(std::forward<Arguments>(arguments)...));
}

constexpr size_t kMaxPasswordUnits = 255;
// The CryptoAPI info as parsed has no spin count, so the standard scheme's is fixed here; the
// agile count is written to the file and read back from it.
constexpr uint32_t kStandardSpinCount = 50'000;
constexpr uint32_t kAgileSpinCount = 100'000;
constexpr uint32_t kAgileKeyBits = 256;
constexpr uint32_t kAesBlockSize = 16;
constexpr size_t kAgileSaltSize = 16;
constexpr BlockKey kVerifierBlock = {0, 0, 0, 0};
// These three block keys give three different keys from one password hash, so the verifier input,
// its hash and the data key are each encrypted under their own.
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
  // The limit counts code units, so a character outside the basic plane uses up two of the 255.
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
  // A SHA-512 digest of 64 bytes is cut to its first 16 for a 16-byte IV, while a 20-byte SHA-1
  // digest meant as a 32-byte key gets 12 bytes of 0x36 at its end.
  bytes.resize(length, 0x36);
  return bytes;
}

// --- agile ----------------------------------------------------------------

class AgileCipher : public OfficePageCipher {
 public:
  AgileCipher(std::vector<uint8_t> key, AgileKeyParameters data) : key_(std::move(key)), data_(std::move(data)) {}
  Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return AesDecrypt(key_, Iv(block_key), page);
  }
  Status Encrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return AesEncrypt(key_, Iv(block_key), page);
  }

 private:
  // The key stays the same for every page; only the IV changes with the block key, so pages with
  // equal content differ when stored.
  std::vector<uint8_t> Iv(BlockKey block_key) const {
    return Fit(Hash(data_.hash, {data_.salt, block_key}), data_.block_size);
  }

  std::vector<uint8_t> key_;
  AgileKeyParameters data_;
};

// The password key encryptor's keys: the iterated hash of salt and
// password, hashed with each block key; IV the salt.
class AgilePasswordKey {
 public:
  // Runs the whole spin loop once, here; Decrypt and Encrypt then add just one hash per value for
  // the key. The parameters are kept by reference, so they must outlive this object.
  AgilePasswordKey(const AgileKeyParameters& p, uint32_t spin_count, const std::vector<uint8_t>& password)
      : p_(p), hash_(IterateHash(p.hash, Hash(p.hash, {p.salt, password}), spin_count)) {}
  ~AgilePasswordKey() { std::fill(hash_.begin(), hash_.end(), uint8_t{0}); }
  AgilePasswordKey(const AgilePasswordKey&) = delete;
  AgilePasswordKey& operator=(const AgilePasswordKey&) = delete;

  Result<std::vector<uint8_t>> Decrypt(std::span<const uint8_t> block, std::vector<uint8_t> bytes) const {
    if (Status status = AesDecrypt(Key(block), Fit(p_.salt, p_.block_size), bytes); !status) return status.error();
    return bytes;
  }
  Result<std::vector<uint8_t>> Encrypt(std::span<const uint8_t> block, std::vector<uint8_t> bytes) const {
    if (Status status = AesEncrypt(Key(block), Fit(p_.salt, p_.block_size), bytes); !status) return status.error();
    return bytes;
  }

 private:
  std::vector<uint8_t> Key(std::span<const uint8_t> block) const { return Fit(Hash(p_.hash, {hash_, block}), p_.key_bits / 8); }

  const AgileKeyParameters& p_;
  std::vector<uint8_t> hash_;
};

CipherResult AgileKey(const OfficeEncryptionInfo& info, const std::vector<uint8_t>& password) {
  const AgileKeyParameters& p = info.password_key;
  AgilePasswordKey key(p, info.spin_count, password);
  // The password is checked without being stored: the decrypted input, once hashed, must equal the
  // decrypted hash. A wrong password gives bytes that do not match.
  Result<std::vector<uint8_t>> verifier_input = key.Decrypt(kAgileVerifierInputBlock, info.encrypted_verifier_input);
  if (!verifier_input) return verifier_input.error();
  Result<std::vector<uint8_t>> verifier_hash = key.Decrypt(kAgileVerifierHashBlock, info.encrypted_verifier_hash_value);
  if (!verifier_hash) return verifier_hash.error();
  // Hashes only as many bytes as the salt is long, since the input may carry block padding.
  // ReadAgile has checked that it holds at least that many.
  std::vector<uint8_t> expected = Hash(p.hash, {std::span(verifier_input->data(), p.salt.size())});
  // Compares as many bytes as the digest has; the tail of a longer decrypted value, such as a
  // 20-byte SHA-1 padded to 32, is ignored.
  if (!std::equal(expected.begin(), expected.end(), verifier_hash->begin())) return Mismatch();
  Result<std::vector<uint8_t>> key_value = key.Decrypt(kAgileKeyValueBlock, info.encrypted_key_value);
  if (!key_value) return key_value.error();
  key_value->resize(info.key_data.key_bits / 8);
  return Make<AgileCipher>(std::move(*key_value), info.key_data);
}

// Whole cipher blocks, the last padded.
std::vector<uint8_t> Blocks(std::vector<uint8_t> bytes) {
  // Rounds up to a multiple of 16: 20 bytes become 32, and 64 stay 64.
  const size_t length = (bytes.size() + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
  return Fit(std::move(bytes), length);
}

// --- CryptoAPI AES ----------------------------------------------------------

std::vector<uint8_t> CryptoApiAesKey(const std::vector<uint8_t>& base, BlockKey block_key, uint32_t key_bits) {
  std::vector<uint8_t> final_hash = Hash(HashAlgorithm::kSha1, {base, block_key});
  std::vector<uint8_t> key;
  // SHA-1 yields 20 bytes, too few for AES-192 or AES-256. Two digests, each over a 64-byte block
  // of the pad with the hash XORed into its start, give 40, of which a 128-bit key takes the first
  // 16 and a 256-bit key the first 32.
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

// ECB with a key of its own per page: the block key goes into the key, as there is no IV to carry
// it.
class CryptoApiAesCipher : public OfficePageCipher {
 public:
  CryptoApiAesCipher(std::vector<uint8_t> base, uint32_t key_bits) : base_(std::move(base)), key_bits_(key_bits) {}
  Status Decrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return AesDecrypt(CryptoApiAesKey(base_, block_key, key_bits_), {}, page);
  }
  Status Encrypt(BlockKey block_key, std::span<uint8_t> page) const override {
    return AesEncrypt(CryptoApiAesKey(base_, block_key, key_bits_), {}, page);
  }

 private:
  std::vector<uint8_t> base_;
  uint32_t key_bits_;
};

CipherResult CryptoApiAes(const OfficeEncryptionInfo& info, const std::vector<uint8_t>& password) {
  // Only the standard scheme spins; with 0 rounds the base is plainly SHA-1(salt + password).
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
  // RC4 XORs a key stream, so applying it a second time with the same key restores the data.
  Status Encrypt(BlockKey block_key, std::span<uint8_t> page) const override { return Decrypt(block_key, page); }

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
    // Builds 16 times 5 bytes of the password's MD5 followed by the 16-byte salt, 336 bytes, and
    // keeps the first 5 bytes of their MD5 as the base.
    for (int k = 0; k < 16; ++k) {
      repeated.insert(repeated.end(), password_hash.begin(), password_hash.begin() + 5);
      repeated.insert(repeated.end(), info.salt.begin(), info.salt.end());
    }
    base = Hash(hash, {repeated});
    base.resize(5);
  } else {
    base = Hash(hash, {info.salt, password});
  }
  // Verifier and hash are joined because a single key stream runs across both: the hash is
  // decrypted with the stream bytes from 16 on. Two separate calls would start the stream anew and
  // give a wrong hash.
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

CipherResult OpenOfficePageCipher(std::span<const uint8_t> page0, const std::string& password) {
  Result<OfficeEncryptionInfo> info = ReadOfficeEncryptionInfo(page0);
  if (!info) return info.error();
  std::vector<uint8_t> utf16 = PasswordUtf16(password);
  // The scheme functions report a mismatch without text, which is added below, where the password
  // as given is at hand. Their result is held first, so that the UTF-16 copy is wiped on success
  // and failure alike.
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
  return cipher;
}

Result<NewOfficeEncryption> NewAgileEncryption(const std::string& password) {
  // Draws 80 bytes in one call, 48 for three salt-sized values and 32 for the data key, so there
  // is a single failure to handle for them. The lambda take then hands out consecutive pieces that
  // do not overlap.
  Result<std::vector<uint8_t>> random = RandomBytes(3 * kAgileSaltSize + kAgileKeyBits / 8);
  if (!random) return random.error();
  size_t taken = 0;
  auto take = [&](size_t count) {
    std::vector<uint8_t> part(random->begin() + static_cast<std::ptrdiff_t>(taken),
                              random->begin() + static_cast<std::ptrdiff_t>(taken + count));
    taken += count;
    return part;
  };
  OfficeEncryptionInfo info;
  info.key_data = {HashAlgorithm::kSha512, kAgileKeyBits, kAesBlockSize, take(kAgileSaltSize)};
  info.password_key = {HashAlgorithm::kSha512, kAgileKeyBits, kAesBlockSize, take(kAgileSaltSize)};
  info.spin_count = kAgileSpinCount;
  std::vector<uint8_t> verifier_input = take(kAgileSaltSize);
  std::vector<uint8_t> data_key = take(kAgileKeyBits / 8);
  std::fill(random->begin(), random->end(), uint8_t{0});

  std::vector<uint8_t> utf16 = PasswordUtf16(password);
  const AgilePasswordKey key(info.password_key, info.spin_count, utf16);
  std::fill(utf16.begin(), utf16.end(), uint8_t{0});
  Result<std::vector<uint8_t>> input = key.Encrypt(kAgileVerifierInputBlock, verifier_input);
  if (!input) return input.error();
  // The hash covers the plain verifier input, matching the check in AgileKey; the 64 bytes of
  // SHA-512 are whole blocks already.
  Result<std::vector<uint8_t>> hash_value =
      key.Encrypt(kAgileVerifierHashBlock, Blocks(Hash(info.password_key.hash, {verifier_input})));
  if (!hash_value) return hash_value.error();
  Result<std::vector<uint8_t>> key_value = key.Encrypt(kAgileKeyValueBlock, data_key);
  if (!key_value) return key_value.error();
  info.encrypted_verifier_input = std::move(*input);
  info.encrypted_verifier_hash_value = std::move(*hash_value);
  info.encrypted_key_value = std::move(*key_value);

  NewOfficeEncryption made;
  // The key starts at 0, so the loop runs at least once and draws again until the value is not 0.
  while (made.database_key == 0) {
    Result<std::vector<uint8_t>> bits = RandomBytes(4);
    if (!bits) return bits.error();
    made.database_key = ByteView(*bits).U32(0);
  }
  made.info = AgileEncryptionInfoBytes(info);
  made.cipher = std::make_unique<AgileCipher>(std::move(data_key), info.key_data);
  return made;
}

OfficeCryptPageSource::OfficeCryptPageSource(std::unique_ptr<PageSource> inner, uint32_t database_key,
                                             std::unique_ptr<const OfficePageCipher> cipher)
    : inner_(std::move(inner)), database_key_(database_key), cipher_(std::move(cipher)) {}

OfficeCryptPageSource::~OfficeCryptPageSource() = default;

Result<std::unique_ptr<PageSource>> OfficeCryptPageSource::Open(std::unique_ptr<PageSource> inner,
                                                                uint32_t database_key, const std::string& password) {
  // AES works on whole 16-byte blocks, and a page is encrypted as one piece, so another size is
  // refused before page 0 is read.
  if (inner->PageSize() % 16 != 0) return Error{kJetUnrecognizedFormat, "Seitengröße passt nicht zur Verschlüsselung."};
  // Page 0 must be read and the password checked while inner is still owned here; it is moved into
  // the new source only at the end.
  Result<Page> page0 = inner->Read(0);
  if (!page0) return page0.error();
  CipherResult cipher = OpenOfficePageCipher(page0->view().bytes(), password);
  if (!cipher) return cipher.error();
  return std::unique_ptr<PageSource>(
      new OfficeCryptPageSource(std::move(inner), database_key, std::move(cipher).value()));
}

Result<Page> OfficeCryptPageSource::Read(uint32_t number) {
  if (std::optional<Page> kept = kept_.Find(number)) return *kept;
  Result<Page> page = inner_->Read(number);
  // Page 0 is stored in clear, so it goes back untouched and is not kept; a read error passes
  // through the same way.
  if (!page || number == 0) return page;
  // Decryption works in place, so it gets a copy and the inner source's page stays as read. Only a
  // page that decrypted without error is kept, and it shares its buffer with the page returned.
  auto bytes = std::make_shared<std::vector<uint8_t>>(page->view().bytes().begin(), page->view().bytes().end());
  if (Status status = cipher_->Decrypt(PageKey(database_key_, number), *bytes); !status) return status.error();
  kept_.Keep(number, bytes);
  return Page(number, std::move(bytes));
}

}  // namespace tabfix::jet
