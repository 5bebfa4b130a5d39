/*
 * Converts an attachment's file to and from its stored bytes. Writing puts a header with the
 * lower-cased extension before the file, then an 8-byte wrapper before both, deflating the content
 * unless the extension names a compressed format. Reading goes the other way: the wrapper's kind
 * picks inflating or copying, the stated length is checked against the bytes, and the header is
 * cut off. Failures come back as error Results, worded by Damaged when reading and by CannotStore
 * when writing.
 */
#include "dbengine/longvalue/attachment_data.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>

#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

namespace L = attachment_layout;

Error Damaged(const std::string& why) { return Corrupt("Anlage beschädigt: " + why); }

// Inflates `stream` into exactly `length` bytes; more or fewer fail.
Result<std::vector<uint8_t>> Inflate(std::span<const uint8_t> stream, uint32_t length) {
  // avail_in is a uInt, so the cast below would silently shorten a longer stream.
  if (stream.size() > std::numeric_limits<uInt>::max()) return Damaged("der komprimierte Inhalt ist zu lang.");
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Damaged("zlib lässt sich nicht starten.");
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  // Grown as the stream yields bytes, so that a damaged length allocates
  // nothing it does not fill; one byte beyond `length` tells it is longer.
  constexpr size_t kStep = 64 * 1024;
  std::vector<uint8_t> out;
  int status = Z_OK;
  while (status == Z_OK) {
    // Bytes written so far: the buffer less its unused tail. For a length of 20 the buffer gets 21
    // bytes; a longer stream fills all 21 and stops the loop.
    const size_t done = out.size() - z.avail_out;
    if (done > length) break;
    if (z.avail_out == 0) {
      out.resize(std::min<size_t>(done + kStep, size_t{length} + 1));
      // Set again after each growth, because resize may move the buffer.
      z.next_out = out.data() + done;
      z.avail_out = static_cast<uInt>(out.size() - done);
    }
    status = inflate(&z, Z_NO_FLUSH);
  }
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  // inflate reports Z_BUF_ERROR once it can make no progress, as when the input runs out. Output
  // beyond `length` is left to the check below, which reports it as too long.
  if (status != Z_STREAM_END && produced <= length) {
    return Damaged(status == Z_BUF_ERROR ? "der komprimierte Inhalt endet vorzeitig."
                                         : "der komprimierte Inhalt ist kein gültiger zlib-Strom.");
  }
  if (produced != length) {
    return Damaged("der Inhalt ist " + std::string(produced > length ? "länger" : "kürzer") + " als die angegebenen " +
                   std::to_string(length) + " Bytes.");
  }
  out.resize(produced);
  return out;
}

constexpr int kDeflateLevel = 3;
constexpr uint32_t kContentVersion = 1;

// Overwrites four bytes that must already exist, lowest first: 320 becomes 40 01 00 00 in hex.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The match is exact, so the extension must already be in lower case.
bool CompressedAlready(const std::string& extension) {
  static constexpr std::array<std::string_view, 13> kCompressed{"jpg", "jpeg", "png", "gif", "zip", "gz", "bz2",
                                                                "z",   "7z",   "cab", "rar", "mp3", "mpg"};
  return std::find(kCompressed.begin(), kCompressed.end(), extension) != kCompressed.end();
}

Error CannotStore(const std::string& why) { return Error{kJetInvalidArgument, "Die Anlage kann nicht gespeichert werden: " + why}; }

}  // namespace

Result<std::vector<uint8_t>> WrapAttachmentData(std::string_view extension, std::span<const uint8_t> file) {
  std::string lower(extension);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::u16string name = Utf8ToUtf16(lower);
  name.push_back(u'\0');
  const size_t header = L::kContentHeaderSize + 2 * name.size();
  // Subtracting from the limit avoids an overflow in the test itself; header plus file then fits
  // the 32-bit length.
  if (file.size() > std::numeric_limits<uint32_t>::max() - header) return CannotStore("die Datei ist zu groß.");
  std::vector<uint8_t> content(header);
  PutU32(content, 0, static_cast<uint32_t>(header));
  PutU32(content, 4, kContentVersion);
  PutU32(content, 8, static_cast<uint32_t>(name.size()));
  for (size_t k = 0; k < name.size(); ++k) {
    content[L::kContentHeaderSize + 2 * k] = static_cast<uint8_t>(name[k]);
    content[L::kContentHeaderSize + 2 * k + 1] = static_cast<uint8_t>(name[k] >> 8);
  }
  content.insert(content.end(), file.begin(), file.end());
  std::vector<uint8_t> stored(L::kWrapperSize);
  // Counts header and file before compression, for both kinds: 300 file bytes with "txt" give 20 +
  // 300 = 320.
  PutU32(stored, 4, static_cast<uint32_t>(content.size()));
  if (CompressedAlready(lower)) {
    PutU32(stored, 0, L::kPlain);
    stored.insert(stored.end(), content.begin(), content.end());
    return stored;
  }
  PutU32(stored, 0, L::kDeflated);
  // compress2 takes the available room in `size` and replaces it with the bytes written, so the
  // second resize drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  stored.resize(L::kWrapperSize + size);
  if (compress2(stored.data() + L::kWrapperSize, &size, content.data(), static_cast<uLong>(content.size()), kDeflateLevel) != Z_OK)
    return CannotStore("zlib komprimiert sie nicht.");
  stored.resize(L::kWrapperSize + size);
  return stored;
}

Result<std::vector<uint8_t>> UnwrapAttachmentData(ByteView stored) {
  if (stored.size() < L::kWrapperSize)
    return Damaged("nur " + std::to_string(stored.size()) + " Bytes, kürzer als ihr Kopf.");
  const uint32_t kind = stored.U32(0);
  const uint32_t length = stored.U32(4);
  const std::span<const uint8_t> rest = stored.bytes().subspan(L::kWrapperSize);
  std::vector<uint8_t> content;
  if (kind == L::kDeflated) {
    Result<std::vector<uint8_t>> inflated = Inflate(rest, length);
    if (!inflated) return inflated.error();
    content = std::move(inflated).value();
  } else if (kind == L::kPlain) {
    // A plain value has no checksum; this comparison is what detects missing or extra bytes.
    if (rest.size() != length)
      return Damaged(std::to_string(rest.size()) + " Bytes Inhalt statt der angegebenen " + std::to_string(length) + ".");
    content.assign(rest.begin(), rest.end());
  } else {
    return Damaged("unbekannte Speicherart " + std::to_string(kind) + ".");
  }
  const ByteView view(content);
  if (view.size() < L::kContentHeaderSize) return Damaged("der Inhalt ist kürzer als sein Kopf.");
  // The stated header length alone decides where the file starts; the extension is not read. A
  // header as long as the content is valid and gives an empty file.
  const uint32_t header = view.U32(0);
  if (header < L::kContentHeaderSize || header > view.size())
    return Damaged("Kopflänge " + std::to_string(header) + " bei " + std::to_string(view.size()) + " Bytes Inhalt.");
  content.erase(content.begin(), content.begin() + header);
  return content;
}

}  // namespace tabfix::jet
