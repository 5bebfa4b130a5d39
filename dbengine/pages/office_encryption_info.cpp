/*
 * Reads the encryption info stored on page 0 into an OfficeEncryptionInfo, and writes the agile
 * form of it back to bytes. ReadOfficeEncryptionInfo takes the version from the first four bytes
 * and passes the info to one of three readers: an XML descriptor for 4.4, a binary header and
 * verifier for the CryptoAPI versions, and a fixed layout for 1.1. They check lengths and ranges,
 * so that the key derivation can index into salts and verifiers without checking again. Broken
 * values end in Damaged, and schemes that are not handled in Unsupported.
 */
#include "dbengine/pages/office_encryption_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

namespace L = office_info_layout;

constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagExternal = 0x10;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgorithmRc4 = 0x6801;
constexpr uint32_t kAlgorithmAes128 = 0x660E;
constexpr uint32_t kAlgorithmAes192 = 0x660F;
constexpr uint32_t kAlgorithmAes256 = 0x6610;
constexpr uint32_t kAlgorithmHashSha1 = 0x8004;
constexpr size_t kCryptoApiHeaderFixed = 32;  // eight u32 before the provider name
// Every spin costs one hash when a file is opened, so the count read from the file is bounded; a
// higher one counts as damaged.
constexpr uint32_t kMaxSpinCount = 10'000'000;
constexpr uint32_t kMaxSaltSize = 64;
constexpr std::string_view kPasswordEncryptor = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

Error Damaged(const std::string& why) {
  return Error{kJetCorrupt, "Kopfseite beschädigt: die Verschlüsselungsangaben sind ungültig (" + why + ")."};
}
Error Unsupported(const std::string& what) {
  return Error{kJetUnrecognizedFormat, "Nicht erkanntes Datenbankformat: Verschlüsselung " + what +
                                           " wird nicht unterstützt."};
}

std::vector<uint8_t> Copy(ByteView view) { return {view.bytes().begin(), view.bytes().end()}; }

// --- the agile XML descriptor: start tags and their attributes ------------

struct XmlElement {
  std::string_view name;  // without namespace prefix
  // Names and values are views into the XML text, with entities left as written; they are valid
  // only while the page's bytes are.
  std::map<std::string_view, std::string_view> attributes;
};

bool XmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool XmlNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The start tags of the document in order; nullopt when a tag is malformed.
std::optional<std::vector<XmlElement>> StartTags(std::string_view xml) {
  std::vector<XmlElement> elements;
  size_t at = 0;
  // Finds the next '<' from wherever the last tag stopped. Tags are listed flat, without their
  // nesting, and text between them is passed over.
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    ++at;
    if (at >= xml.size()) return std::nullopt;
    if (xml[at] == '?' || xml[at] == '!' || xml[at] == '/') {
      at = xml.find('>', at);
      if (at == std::string_view::npos) return std::nullopt;
      continue;
    }
    size_t start = at;
    while (at < xml.size() && XmlNameChar(xml[at])) ++at;
    XmlElement element;
    element.name = xml.substr(start, at - start);
    // Drops the prefix, so p:encryptedKey is found as encryptedKey whatever prefix the writer
    // chose. Attribute names keep theirs.
    if (size_t colon = element.name.rfind(':'); colon != std::string_view::npos)
      element.name.remove_prefix(colon + 1);
    if (element.name.empty()) return std::nullopt;
    for (;;) {
      while (at < xml.size() && XmlSpace(xml[at])) ++at;
      if (at >= xml.size()) return std::nullopt;
      // Either sign ends the attributes; for a self-closing tag the rest is passed over by the
      // next search for '<'. A '>' inside a quoted value does not get here, as the value is
      // skipped up to its closing quote.
      if (xml[at] == '>' || xml[at] == '/') break;
      size_t name_start = at;
      while (at < xml.size() && XmlNameChar(xml[at])) ++at;
      std::string_view name = xml.substr(name_start, at - name_start);
      while (at < xml.size() && XmlSpace(xml[at])) ++at;
      if (name.empty() || at + 1 >= xml.size() || xml[at] != '=') return std::nullopt;
      ++at;
      while (at < xml.size() && XmlSpace(xml[at])) ++at;
      if (at >= xml.size() || (xml[at] != '"' && xml[at] != '\'')) return std::nullopt;
      size_t end = xml.find(xml[at], at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      element.attributes[name] = xml.substr(at + 1, end - at - 1);
      at = end + 1;
    }
    elements.push_back(std::move(element));
  }
  return elements;
}

// Each digit adds 6 bits, and a byte is taken as soon as 8 are held. "TWE=" has one padding sign
// and three digits, 18 bits: 4D and 61 come out and the last 2 bits are dropped. A length not
// divisible by 4 or a foreign character, whitespace included, gives nullopt; empty text gives no
// bytes.
std::optional<std::vector<uint8_t>> Base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int held = 0;
  for (size_t k = 0; k < text.size() - padding; ++k) {
    int v = value(text[k]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> held));
    }
  }
  return bytes;
}

// Typed access to one element's attributes; what_ names the element in error messages. The element
// is held by reference and must outlive this object.
class AgileElement {
 public:
  AgileElement(const XmlElement& element, std::string what) : element_(element), what_(std::move(what)) {}

  // The whole text must be used up by from_chars, so "256 ", "-1", an empty value and one too
  // large for 32 bits are all refused, as is a number outside low to high, both ends allowed.
  Result<uint32_t> Number(std::string_view name, uint32_t low, uint32_t high) const {
    auto found = element_.attributes.find(name);
    uint32_t value = 0;
    if (found == element_.attributes.end()) return Damaged(what_ + ": " + std::string(name) + " fehlt");
    std::string_view text = found->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
      return Damaged(what_ + ": " + std::string(name) + " = '" + std::string(text) + "'");
    return value;
  }
  Result<std::string_view> Text(std::string_view name) const {
    auto found = element_.attributes.find(name);
    if (found == element_.attributes.end()) return Damaged(what_ + ": " + std::string(name) + " fehlt");
    return found->second;
  }
  // Base64 bytes, their number a multiple of `unit` and at least `least`.
  Result<std::vector<uint8_t>> Bytes(std::string_view name, size_t unit, size_t least) const {
    Result<std::string_view> text = Text(name);
    if (!text) return text.error();
    std::optional<std::vector<uint8_t>> bytes = Base64(*text);
    if (!bytes || bytes->size() % unit != 0 || bytes->size() < least)
      return Damaged(what_ + ": " + std::string(name) + " ist kein passender Base64-Wert");
    return std::move(*bytes);
  }

  // Reads the attributes that keyData and encryptedKey have in common. Unknown algorithm names are
  // reported as unsupported before the numbers are looked at; numbers out of range or at odds with
  // each other are reported as damaged.
  Result<AgileKeyParameters> Parameters() const {
    Result<std::string_view> cipher = Text("cipherAlgorithm");
    Result<std::string_view> chaining = Text("cipherChaining");
    Result<std::string_view> hash_name = Text("hashAlgorithm");
    if (!cipher) return cipher.error();
    if (!chaining) return chaining.error();
    if (!hash_name) return hash_name.error();
    if (*cipher != "AES") return Unsupported("mit " + std::string(*cipher));
    if (*chaining != "ChainingModeCBC") return Unsupported("mit " + std::string(*chaining));
    static const std::map<std::string_view, HashAlgorithm> kHashes = {
        {"MD5", HashAlgorithm::kMd5},       {"SHA1", HashAlgorithm::kSha1},     {"SHA-1", HashAlgorithm::kSha1},
        {"SHA256", HashAlgorithm::kSha256}, {"SHA384", HashAlgorithm::kSha384}, {"SHA512", HashAlgorithm::kSha512}};
    auto hash = kHashes.find(*hash_name);
    if (hash == kHashes.end()) return Unsupported("mit dem Hash " + std::string(*hash_name));
    AgileKeyParameters parameters;
    parameters.hash = hash->second;
    Result<uint32_t> key_bits = Number("keyBits", 128, 256);
    Result<uint32_t> block_size = Number("blockSize", 16, 16);
    Result<uint32_t> hash_size = Number("hashSize", 1, 64);
    Result<uint32_t> salt_size = Number("saltSize", 1, kMaxSaltSize);
    if (!key_bits) return key_bits.error();
    if (!block_size) return block_size.error();
    if (!hash_size) return hash_size.error();
    if (!salt_size) return salt_size.error();
    // Within 128 to 256 a multiple of 64 leaves just 128, 192 and 256, the AES key sizes.
    if (*key_bits % 64 != 0) return Damaged(what_ + ": keyBits = " + std::to_string(*key_bits));
    if (*hash_size != HashSize(parameters.hash)) return Damaged(what_ + ": hashSize passt nicht zum Hash");
    parameters.key_bits = *key_bits;
    parameters.block_size = *block_size;
    Result<std::vector<uint8_t>> salt = Bytes("saltValue", 1, *salt_size);
    if (!salt) return salt.error();
    if (salt->size() != *salt_size) return Damaged(what_ + ": saltValue passt nicht zu saltSize");
    parameters.salt = std::move(*salt);
    return parameters;
  }

 private:
  const XmlElement& element_;
  std::string what_;
};

Result<OfficeEncryptionInfo> ReadAgile(ByteView info) {
  if (info.U32(4) != 0x40) return Damaged("reservierter Wert der Version 4.4");
  // The XML starts after the 4-byte version and the 4-byte reserved value; the caller has made
  // sure of at least 8 bytes.
  ByteView xml_bytes = info.Slice(8, info.size() - 8);
  std::string_view xml(reinterpret_cast<const char*>(xml_bytes.bytes().data()), xml_bytes.size());
  std::optional<std::vector<XmlElement>> elements = StartTags(xml);
  if (!elements) return Damaged("XML nicht lesbar");
  const XmlElement* key_data = nullptr;
  const XmlElement* password_key = nullptr;
  std::string_view encryptor_uri;
  // As the tags come flat and in document order, encryptor_uri remembers the last keyEncryptor
  // seen, and an encryptedKey is taken to belong to it. So the key of a certificate encryptor is
  // passed over and the first password key taken. A keyEncryptor without a uri clears it, lest the
  // earlier one still count.
  for (const XmlElement& element : *elements) {
    if (element.name == "keyData" && key_data == nullptr) key_data = &element;
    if (element.name == "keyEncryptor") {
      auto uri = element.attributes.find("uri");
      encryptor_uri = uri == element.attributes.end() ? std::string_view() : uri->second;
    }
    if (element.name == "encryptedKey" && encryptor_uri == kPasswordEncryptor && password_key == nullptr)
      password_key = &element;
  }
  if (key_data == nullptr) return Damaged("keyData fehlt");
  if (password_key == nullptr) return Unsupported("ohne Kennwort-Schlüssel");

  OfficeEncryptionInfo result;
  result.scheme = OfficeScheme::kAgile;
  AgileElement data(*key_data, "keyData");
  AgileElement key(*password_key, "encryptedKey");
  Result<AgileKeyParameters> data_parameters = data.Parameters();
  if (!data_parameters) return data_parameters.error();
  Result<AgileKeyParameters> key_parameters = key.Parameters();
  if (!key_parameters) return key_parameters.error();
  result.key_data = std::move(*data_parameters);
  result.password_key = std::move(*key_parameters);
  Result<uint32_t> spin_count = key.Number("spinCount", 0, kMaxSpinCount);
  if (!spin_count) return spin_count.error();
  result.spin_count = *spin_count;
  const AgileKeyParameters& p = result.password_key;
  // The least lengths cover what the key derivation will read: with a 16-byte salt, SHA512 and a
  // 256-bit data key, 16, 64 and 32 bytes. Whole blocks are demanded because AES runs without
  // padding and refuses other lengths.
  Result<std::vector<uint8_t>> verifier_input = key.Bytes("encryptedVerifierHashInput", p.block_size, p.salt.size());
  Result<std::vector<uint8_t>> verifier_hash = key.Bytes("encryptedVerifierHashValue", p.block_size, HashSize(p.hash));
  Result<std::vector<uint8_t>> key_value =
      key.Bytes("encryptedKeyValue", p.block_size, result.key_data.key_bits / 8);
  if (!verifier_input) return verifier_input.error();
  if (!verifier_hash) return verifier_hash.error();
  if (!key_value) return key_value.error();
  result.encrypted_verifier_input = std::move(*verifier_input);
  result.encrypted_verifier_hash_value = std::move(*verifier_hash);
  result.encrypted_key_value = std::move(*key_value);
  return result;
}

// --- CryptoAPI: EncryptionHeader and EncryptionVerifier -------------------

bool BaseProvider(ByteView name) {
  // Collects the UTF-16LE name in lower case up to its terminating zero. Units above 0x7F become
  // '?', which cannot form part of the word searched for.
  std::string lower;
  for (size_t k = 0; k + 1 < name.size(); k += 2) {
    uint16_t unit = name.U16(k);
    if (unit == 0) break;
    lower.push_back(unit < 0x80 ? static_cast<char>(std::tolower(unit)) : '?');
  }
  // An empty name counts as a base provider as well. The searched word has spaces at both ends, so
  // "X Base Y" matches and "Database" does not.
  return lower.empty() || lower.find(" base ") != std::string::npos;
}

Result<OfficeEncryptionInfo> ReadCryptoApi(ByteView info) {
  uint32_t header_size = info.U32(8);
  // The size comes from the file, so it is checked against the info's length before the slice;
  // below 32 the fixed fields would be cut off.
  if (header_size < kCryptoApiHeaderFixed || !info.Contains(12, header_size))
    return Damaged("Länge des Verschlüsselungskopfs " + std::to_string(header_size));
  ByteView header = info.Slice(12, header_size);
  uint32_t flags = header.U32(0);
  uint32_t algorithm = header.U32(8);
  uint32_t hash_algorithm = header.U32(12);
  uint32_t key_bits = header.U32(16);
  if (flags & kFlagExternal) return Unsupported("durch einen externen Anbieter");
  if (!(flags & kFlagCryptoApi)) return Damaged("Kennzeichen " + std::to_string(flags));
  // A hash of 0 names none and is taken as SHA-1, the only one handled in this form.
  if (hash_algorithm != 0 && hash_algorithm != kAlgorithmHashSha1)
    return Unsupported("mit dem Hash " + std::to_string(hash_algorithm));

  OfficeEncryptionInfo result;
  bool aes_flag = (flags & kFlagAes) != 0;
  uint32_t aes_bits = 0;
  if (algorithm == 0) algorithm = aes_flag ? kAlgorithmAes128 : kAlgorithmRc4;
  switch (algorithm) {
    case kAlgorithmAes128: aes_bits = 128; break;
    case kAlgorithmAes192: aes_bits = 192; break;
    case kAlgorithmAes256: aes_bits = 256; break;
    case kAlgorithmRc4: break;
    default: return Unsupported("mit dem Algorithmus " + std::to_string(algorithm));
  }
  if (aes_bits != 0) {
    // The flag alone tells the two AES schemes apart, and with it how many spins the password hash
    // takes: 50 000 or none.
    result.scheme = aes_flag ? OfficeScheme::kStandardAes : OfficeScheme::kNonStandardAes;
    if (key_bits != 0 && key_bits != aes_bits) return Damaged("Schlüssellänge " + std::to_string(key_bits));
    result.key_bits = aes_bits;
  } else {
    if (aes_flag) return Damaged("AES-Kennzeichen bei RC4");
    result.scheme = OfficeScheme::kRc4CryptoApi;
    // A length of 0 is settled by the provider name, which follows the eight fixed fields: 40 bits
    // for a base provider, otherwise 128.
    if (key_bits == 0) key_bits = BaseProvider(header.Slice(32, header.size() - 32)) ? 40 : 128;
    if (key_bits < 40 || key_bits > 128 || key_bits % 8 != 0)
      return Damaged("Schlüssellänge " + std::to_string(key_bits));
    result.key_bits = key_bits;
  }

  // The verifier follows the header: salt size at +0, salt at +4, verifier at +20, hash size at
  // +36, hash at +40. With AES the 20-byte SHA-1 is stored as two cipher blocks, 32 bytes, and
  // with RC4 as it is. A 32-byte header and RC4 put it at 44 and need 60 bytes from there.
  size_t verifier = 12 + size_t{header_size};
  size_t hash_length = aes_bits != 0 ? 32 : 20;
  if (!info.Contains(verifier, 4 + 16 + 16 + 4 + hash_length)) return Damaged("Prüfwert fehlt");
  if (info.U32(verifier) != 16) return Damaged("Salzlänge " + std::to_string(info.U32(verifier)));
  if (info.U32(verifier + 36) != 20) return Damaged("Länge des Prüfhashs " + std::to_string(info.U32(verifier + 36)));
  result.salt = Copy(info.Slice(verifier + 4, 16));
  result.encrypted_verifier = Copy(info.Slice(verifier + 20, 16));
  result.encrypted_verifier_hash = Copy(info.Slice(verifier + 40, hash_length));
  return result;
}

Result<OfficeEncryptionInfo> ReadBinaryRc4(ByteView info) {
  // Fixed layout after the 4-byte version: salt, verifier and MD5 hash of 16 bytes each, so 52
  // bytes in all.
  if (!info.Contains(4, 48)) return Damaged("Prüfwert fehlt");
  OfficeEncryptionInfo result;
  result.scheme = OfficeScheme::kBinaryRc4;
  result.key_bits = 128;
  result.salt = Copy(info.Slice(4, 16));
  result.encrypted_verifier = Copy(info.Slice(20, 16));
  result.encrypted_verifier_hash = Copy(info.Slice(36, 16));
  return result;
}

// --- writing an agile descriptor -------------------------------------------

std::string Base64Text(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Three bytes make four digits; a short last group is filled with zero bits and marked by '='.
  // The bytes 4D 61 give 0x4D6100, whose 6-bit groups 19, 22 and 4 are T, W and E, followed by one
  // '='.
  for (size_t k = 0; k < bytes.size(); k += 3) {
    uint32_t bits = uint32_t{bytes[k]} << 16;
    if (k + 1 < bytes.size()) bits |= uint32_t{bytes[k + 1]} << 8;
    if (k + 2 < bytes.size()) bits |= bytes[k + 2];
    text += kDigits[(bits >> 18) & 63];
    text += kDigits[(bits >> 12) & 63];
    text += k + 1 < bytes.size() ? kDigits[(bits >> 6) & 63] : '=';
    text += k + 2 < bytes.size() ? kDigits[bits & 63] : '=';
  }
  return text;
}

// The names must be among those AgileElement::Parameters knows, or a file written here could not
// be opened again.
std::string HashName(HashAlgorithm hash) {
  switch (hash) {
    case HashAlgorithm::kMd5: return "MD5";
    case HashAlgorithm::kSha1: return "SHA1";
    case HashAlgorithm::kSha256: return "SHA256";
    case HashAlgorithm::kSha384: return "SHA384";
    case HashAlgorithm::kSha512: return "SHA512";
  }
  return "SHA1";
}

// The attributes keyData and encryptedKey share, in Access's order.
std::string ParameterAttributes(const AgileKeyParameters& p) {
  return "saltSize=\"" + std::to_string(p.salt.size()) + "\" blockSize=\"" + std::to_string(p.block_size) +
         "\" keyBits=\"" + std::to_string(p.key_bits) + "\" hashSize=\"" + std::to_string(HashSize(p.hash)) +
         "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + HashName(p.hash) +
         "\" saltValue=\"" + Base64Text(p.salt) + "\"";
}

}  // namespace

std::vector<uint8_t> AgileEncryptionInfoBytes(const OfficeEncryptionInfo& info) {
  // No escaping is done: the inserted values are numbers, Base64 and fixed names, none of which
  // contain quotes, '<' or '&'.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
      "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
      "<keyData " + ParameterAttributes(info.key_data) + "/>"
      "<keyEncryptors><keyEncryptor uri=\"" + std::string(kPasswordEncryptor) + "\">"
      "<p:encryptedKey spinCount=\"" + std::to_string(info.spin_count) + "\" " +
      ParameterAttributes(info.password_key) +
      " encryptedVerifierHashInput=\"" + Base64Text(info.encrypted_verifier_input) +
      "\" encryptedVerifierHashValue=\"" + Base64Text(info.encrypted_verifier_hash_value) +
      "\" encryptedKeyValue=\"" + Base64Text(info.encrypted_key_value) +
      "\"/></keyEncryptor></keyEncryptors></encryption>";
  // Version 4.4 as two little-endian 16-bit numbers, then the 0x40 that ReadAgile demands; the XML
  // follows without a terminating zero.
  std::vector<uint8_t> bytes = {4, 0, 4, 0, 0x40, 0, 0, 0};
  bytes.insert(bytes.end(), xml.begin(), xml.end());
  return bytes;
}

Result<OfficeEncryptionInfo> ReadOfficeEncryptionInfo(std::span<const uint8_t> page0) {
  ByteView page(page0);
  if (!page.Contains(L::kLength, 2)) return Damaged("Seite 0 zu kurz");
  uint16_t length = page.U16(L::kLength);
  // The length is stored on the page itself, so it must fit there before the slice is taken; 8
  // bytes are the least that hold the version and ReadAgile's reserved value.
  if (length < 8 || !page.Contains(L::kInfo, length)) return Damaged("Länge " + std::to_string(length));
  ByteView info = page.Slice(L::kInfo, length);
  uint16_t major = info.U16(0);
  uint16_t minor = info.U16(2);
  if (major == 4 && minor == 4) return ReadAgile(info);
  if (minor == 2 && major >= 2 && major <= 4) return ReadCryptoApi(info);
  if (major == 1 && minor == 1) return ReadBinaryRc4(info);
  if (minor == 3 && (major == 3 || major == 4)) return Unsupported("durch einen externen Anbieter");
  return Unsupported("der Version " + std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace tabfix::jet
