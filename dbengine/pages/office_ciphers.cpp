/*
 * Runs the hashes and ciphers of the Office encryption schemes through OpenSSL's EVP interface.
 * The hash functions pick their algorithm through Digest, and both AES directions and RC4 end in
 * RunCipher, which changes the caller's bytes in place. Algorithm objects are fetched on first use
 * and shared by later calls for the life of the process, while each EVP context belongs to a
 * single call. Cipher and random failures come back as errors that name the step that failed.
 */
#include "dbengine/pages/office_ciphers.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

// OpenSSL 3 looks an algorithm named by EVP_sha1() and the like up in its
// providers on every init, which costs more than hashing a block; the
// agile key derivation inits 100 000 times. So each is fetched once; where
// that fails, the named one stays.
template <typename Algorithm, typename Fetch>
const Algorithm* FetchedOnce(const Algorithm* named, const char* name, Fetch fetch) {
  // A null library context means OpenSSL's default one. The fetched object is never freed, as the
  // callers keep it in statics that last as long as the process.
  const Algorithm* fetched = fetch(nullptr, name, nullptr);
  return fetched != nullptr ? fetched : named;
}

const EVP_MD* Digest(HashAlgorithm algorithm) {
  static const EVP_MD* const md5 = FetchedOnce(EVP_md5(), "MD5", EVP_MD_fetch);
  static const EVP_MD* const sha1 = FetchedOnce(EVP_sha1(), "SHA1", EVP_MD_fetch);
  static const EVP_MD* const sha256 = FetchedOnce(EVP_sha256(), "SHA256", EVP_MD_fetch);
  static const EVP_MD* const sha384 = FetchedOnce(EVP_sha384(), "SHA384", EVP_MD_fetch);
  static const EVP_MD* const sha512 = FetchedOnce(EVP_sha512(), "SHA512", EVP_MD_fetch);
  switch (algorithm) {
    case HashAlgorithm::kMd5: return md5;
    case HashAlgorithm::kSha1: return sha1;
    case HashAlgorithm::kSha256: return sha256;
    case HashAlgorithm::kSha384: return sha384;
    case HashAlgorithm::kSha512: return sha512;
  }
  return sha1;
}

struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

Error CipherFailure(const char* what) {
  return Error{kJetNotSupported, std::string("Verschlüsselung: ") + what + " ist in OpenSSL nicht verfügbar."};
}

// RC4 from the legacy provider, fetched once into a library context that
// holds only the default and legacy providers.
const EVP_CIPHER* LegacyRc4() {
  // The static is filled on the first call, and a null from a failed load stays for later calls
  // too, so RC4 is not tried again in this process. The context is kept alive because the fetched
  // cipher belongs to it.
  static const EVP_CIPHER* const rc4 = [] {
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    if (context == nullptr || OSSL_PROVIDER_load(context, "default") == nullptr ||
        OSSL_PROVIDER_load(context, "legacy") == nullptr)
      return static_cast<EVP_CIPHER*>(nullptr);
    return EVP_CIPHER_fetch(context, "RC4", nullptr);
  }();
  return rc4;
}

enum class Direction : int { kDecrypt = 0, kEncrypt = 1 };

// Works in two init steps: the first sets the cipher, the second the key and IV. Between them the
// key length can be changed, which must come before the key because OpenSSL reads as many key
// bytes as the length then set.
Status RunCipher(const EVP_CIPHER* cipher, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                 std::span<uint8_t> data, bool variable_key, Direction direction) {
  const int encrypt = static_cast<int>(direction);
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt) != 1)
    return CipherFailure("die Chiffre");
  if (variable_key && EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())) != 1)
    return CipherFailure("diese Schlüssellänge");
  if (EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) != 1)
    return CipherFailure("der Schlüssel");
  // With padding on, decryption would hold back the last block and encryption could add one.
  // Without it, EVP_CipherUpdate hands out every whole block at once, so no final call is needed;
  // a count short of data.size() means a partial block and fails.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
      static_cast<size_t>(written) != data.size())
    return CipherFailure("die Chiffre für diese Daten");
  return {};
}

Status Aes(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data, Direction direction) {
  if (data.size() % 16 != 0 || (!iv.empty() && iv.size() != 16)) return CipherFailure("AES für diese Länge");
  const EVP_CIPHER* cipher = nullptr;
  bool ecb = iv.empty();
  static const EVP_CIPHER* const aes128_ecb = FetchedOnce(EVP_aes_128_ecb(), "AES-128-ECB", EVP_CIPHER_fetch);
  static const EVP_CIPHER* const aes128_cbc = FetchedOnce(EVP_aes_128_cbc(), "AES-128-CBC", EVP_CIPHER_fetch);
  static const EVP_CIPHER* const aes192_ecb = FetchedOnce(EVP_aes_192_ecb(), "AES-192-ECB", EVP_CIPHER_fetch);
  static const EVP_CIPHER* const aes192_cbc = FetchedOnce(EVP_aes_192_cbc(), "AES-192-CBC", EVP_CIPHER_fetch);
  static const EVP_CIPHER* const aes256_ecb = FetchedOnce(EVP_aes_256_ecb(), "AES-256-ECB", EVP_CIPHER_fetch);
  static const EVP_CIPHER* const aes256_cbc = FetchedOnce(EVP_aes_256_cbc(), "AES-256-CBC", EVP_CIPHER_fetch);
  switch (key.size()) {
    case 16: cipher = ecb ? aes128_ecb : aes128_cbc; break;
    case 24: cipher = ecb ? aes192_ecb : aes192_cbc; break;
    case 32: cipher = ecb ? aes256_ecb : aes256_cbc; break;
    default: return CipherFailure("AES mit dieser Schlüssellänge");
  }
  return RunCipher(cipher, key, iv, data, false, direction);
}

}  // namespace

size_t HashSize(HashAlgorithm algorithm) { return static_cast<size_t>(EVP_MD_get_size(Digest(algorithm))); }

// The parts are fed one by one with no separator, so {salt, password} hashes like a single buffer
// holding both.
std::vector<uint8_t> Hash(HashAlgorithm algorithm, std::initializer_list<std::span<const uint8_t>> parts) {
  MdContext context(EVP_MD_CTX_new());
  std::vector<uint8_t> hash(HashSize(algorithm));
  EVP_DigestInit_ex(context.get(), Digest(algorithm), nullptr);
  for (std::span<const uint8_t> part : parts) EVP_DigestUpdate(context.get(), part.data(), part.size());
  EVP_DigestFinal_ex(context.get(), hash.data(), nullptr);
  return hash;
}

// Every round overwrites hash with its digest, so the starting value must be HashSize(algorithm)
// bytes long: the final call writes that many. A count of 0 returns it unchanged, which the AES
// scheme without spins relies on.
std::vector<uint8_t> IterateHash(HashAlgorithm algorithm, std::vector<uint8_t> hash, uint32_t count) {
  MdContext context(EVP_MD_CTX_new());
  const EVP_MD* digest = Digest(algorithm);
  for (uint32_t i = 0; i < count; ++i) {
    // Little-endian whatever the host's byte order: round 99 999 = 0x1869F gives 9F 86 01 00.
    const std::array<uint8_t, 4> index = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                          static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 24)};
    EVP_DigestInit_ex(context.get(), digest, nullptr);
    EVP_DigestUpdate(context.get(), index.data(), index.size());
    EVP_DigestUpdate(context.get(), hash.data(), hash.size());
    EVP_DigestFinal_ex(context.get(), hash.data(), nullptr);
  }
  return hash;
}

Status AesDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data) {
  return Aes(key, iv, data, Direction::kDecrypt);
}

Status AesEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<uint8_t> data) {
  return Aes(key, iv, data, Direction::kEncrypt);
}

Result<std::vector<uint8_t>> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return CipherFailure("der Zufallsgenerator");
  return bytes;
}

Status Rc4Crypt(std::span<const uint8_t> key, std::span<uint8_t> data) {
  const EVP_CIPHER* rc4 = LegacyRc4();
  if (rc4 == nullptr) return CipherFailure("RC4 (Provider \"legacy\")");
  if (key.empty() || key.size() > 256) return CipherFailure("RC4 mit dieser Schlüssellänge");
  // RC4 has no IV and does the same XOR both ways, so the direction passed does not matter. The
  // key length is set explicitly because keys of 1 to 256 bytes are allowed.
  return RunCipher(rc4, key, {}, data, true, Direction::kDecrypt);
}

}  // namespace tabfix::jet
