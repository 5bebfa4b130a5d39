/*
 * Checks that stored attachments read back as their file, that damaged ones fail with kJetCorrupt,
 * and that the writer produces the expected layout. For the reading tests, Content, Deflated and
 * Wrapped build the bytes by hand, without WrapAttachmentData, so an error shared by writer and
 * reader cannot hide there. The damage cases change one thing in such a value through Changed or
 * Cut, or give Wrapped and Content false numbers.
 */
#include "dbengine/longvalue/attachment_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

namespace tabfix::jet {
namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Header (extension "txt") and file, as the content of the wrapper.
Bytes Content(const std::string& file, uint32_t header_length = 20) {
  Bytes content;
  // A caller may state a false length; the header written here stays 12 + 2 x 4 = 20 bytes long.
  PutU32(content, header_length);
  PutU32(content, 1);
  PutU32(content, 4);
  for (char c : std::string("txt")) content.insert(content.end(), {static_cast<uint8_t>(c), 0});
  content.insert(content.end(), {0, 0});
  content.insert(content.end(), file.begin(), file.end());
  return content;
}

Bytes Deflated(const Bytes& content) {
  uLongf size = compressBound(content.size());
  Bytes stream(size);
  // `size` goes in as the room available and comes out as the stream's real length.
  EXPECT_EQ(compress2(stream.data(), &size, content.data(), content.size(), 3), Z_OK);
  stream.resize(size);
  return stream;
}

Bytes Wrapped(uint32_t kind, uint32_t length, const Bytes& payload) {
  Bytes stored;
  PutU32(stored, kind);
  PutU32(stored, length);
  stored.insert(stored.end(), payload.begin(), payload.end());
  return stored;
}

Bytes Deflate(const std::string& file) {
  const Bytes content = Content(file);
  return Wrapped(1, static_cast<uint32_t>(content.size()), Deflated(content));
}

Bytes Plain(const std::string& file) {
  const Bytes content = Content(file);
  return Wrapped(0, static_cast<uint32_t>(content.size()), content);
}

std::string FileText(const Bytes& stored) {
  Result<Bytes> file = UnwrapAttachmentData(ByteView(stored));
  // A failure becomes text, so a failed comparison shows the error number.
  if (!file) return "error " + std::to_string(file.error().number);
  return std::string(file->begin(), file->end());
}

TEST(AttachmentData, TheFileComesOutOfEitherKindOfWrapper) {
  const std::string text = "Attachment 1";
  // With its header this is 200020 bytes, more than one 64 KiB step, so the output buffer has to
  // grow several times while inflating.
  const std::string large(200000, 'x');
  EXPECT_EQ(FileText(Deflate(text)), text);
  EXPECT_EQ(FileText(Plain(text)), text);
  EXPECT_EQ(FileText(Deflate(large)), large);
  // The content is then the header alone, which must not count as damage.
  EXPECT_EQ(FileText(Deflate("")), "");
}

struct DamageCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  // A function, so that the bytes are built when the case runs.
  std::function<Bytes()> stored;
};

class DamagedAttachmentData : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedAttachmentData, FailsAsDamage) {
  const Bytes stored = GetParam().stored();
  Result<Bytes> file = UnwrapAttachmentData(ByteView(stored));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().number, kJetCorrupt);
  EXPECT_FALSE(file.error().text.empty());
}

Bytes Changed(Bytes bytes, size_t at, uint8_t value) {
  // at() throws if the offset lies outside the value, so a case cannot write past its bytes.
  bytes.at(at) = value;
  return bytes;
}

Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// 25 bytes, so the content is 20 + 25 = 45 bytes; the stated lengths below are chosen around that
// number.
const std::string kFile = "Attachment 1, a text file";

// Offsets 0 to 3 hold the kind, 4 to 7 the length, and the payload starts at 8. Setting byte 7 to
// 0xFF claims about 4 GB, yet the stream still yields 45 bytes and fails as too short. Without the
// last two checksum bytes the whole content may come out, but the stream never reaches its end.
// The 8-byte content inflates to its stated length and fails only at the header check; a header
// length of 46 is one past the content.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedAttachmentData,
    ::testing::Values(
        DamageCase{"empty", [] { return Bytes{}; }},
        DamageCase{"shorter_than_the_wrapper", [] { return Cut(Deflate(kFile), 7); }},
        DamageCase{"unknown_kind", [] { return Changed(Deflate(kFile), 0, 2); }},
        DamageCase{"length_too_long", [] { return Changed(Deflate(kFile), 4, 200); }},
        DamageCase{"length_too_short", [] { return Changed(Deflate(kFile), 4, 30); }},
        DamageCase{"length_of_gigabytes", [] { return Changed(Deflate(kFile), 7, 0xFF); }},
        DamageCase{"stream_cut_short", [] { return Cut(Deflate(kFile), 20); }},
        DamageCase{"stream_without_its_checksum", [] { return Cut(Deflate(kFile), Deflate(kFile).size() - 2); }},
        DamageCase{"stream_header_broken", [] { return Changed(Deflate(kFile), 8, 0x00); }},
        DamageCase{"stream_data_changed", [] { return Changed(Deflate(kFile), 14, 0x5A); }},
        DamageCase{"plain_length_disagrees", [] { return Changed(Plain(kFile), 4, 10); }},
        DamageCase{"content_shorter_than_its_header",
                   [] { return Wrapped(1, 8, Deflated(Cut(Content(kFile), 8))); }},
        DamageCase{"header_length_past_the_content",
                   [] { return Wrapped(0, 45, Content(kFile, 46)); }},
        DamageCase{"header_length_below_its_fields",
                   [] { return Wrapped(0, 45, Content(kFile, 8)); }}),
    [](const auto& info) { return std::string(info.param.what); });

// Stored as Access stores them: the content header names the extension
// in lower case; a text file deflated (78 5E), a JPEG plain; each reads
// back as the file.
TEST(WrapAttachmentData, StoresAsAccessAndReadsBack) {
  struct Case {
    const char* extension;
    uint32_t kind;
    size_t header;
  };
  const std::string file(300, 'q');
  const Bytes bytes(file.begin(), file.end());
  // Header lengths are 12 plus two bytes per character, NUL included: "thmx" gives 12 + 2 x 5 =
  // 22, the empty extension 12 + 2 = 14. The upper-case entries show that lower-casing comes
  // before both the choice of kind and the header.
  for (const Case& c : {Case{"txt", 1, 20}, Case{"TXT", 1, 20}, Case{"thmx", 1, 22}, Case{"JPG", 0, 20}, Case{"", 1, 14}}) {
    SCOPED_TRACE(c.extension);
    const Bytes stored = WrapAttachmentData(c.extension, bytes).ValueOrThrow();
    // Keeps the reads of bytes 8 and 9 inside the value.
    ASSERT_GE(stored.size(), 10u);
    EXPECT_EQ(ByteView(stored).U32(0), c.kind);
    EXPECT_EQ(ByteView(stored).U32(4), c.header + file.size());
    if (c.kind == 1) {
      EXPECT_EQ(stored[8], 0x78);
      EXPECT_EQ(stored[9], 0x5E);
      EXPECT_LT(stored.size(), file.size());
    } else {
      ASSERT_EQ(stored.size(), 8 + c.header + file.size());
      EXPECT_EQ(ByteView(stored).U32(8), c.header);
      EXPECT_EQ(ByteView(stored).U32(16), c.header == 20 ? 4u : 1u);
      // Wrapper 8 plus header fields 12: the first character of the extension, in lower case.
      EXPECT_EQ(stored[20], 'j');
    }
    EXPECT_EQ(UnwrapAttachmentData(ByteView(stored)).ValueOrThrow(), bytes);
  }
}

}  // namespace
}  // namespace tabfix::jet
