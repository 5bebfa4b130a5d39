/*
 * Checks the text key encoders byte for byte against expected keys, and the compiled code tables
 * against the shared TSV files. Small helpers put the leading byte in front, call one encoder and
 * return the whole key, which the tests compare with bytes parsed from hex strings. The table test
 * walks each file and the table's runs side by side, rebuilding the bytes of every listed code
 * unit the way the encoder does. A wrong table entry and a wrong encoding step can thus be told
 * apart.
 */
#include "dbengine/index/text_key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dbengine/index/text_code_tables.h"
#include "dbengine/pages/tests/corpus.h"

namespace tabfix::jet {
namespace {

// "7F 4A" and "7F4A" alike.
std::vector<uint8_t> Hex(std::string text) {
  std::erase(text, ' ');
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k + 1 < text.size(); k += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(k, 2), nullptr, 16)));
  }
  return bytes;
}

// The encoder appends only what follows the leading byte, so the helper supplies it. For
// descending keys the encoder inverts just its own bytes, hence 80, the complement of 7F, is
// written here directly.
std::vector<uint8_t> Jet4Key(std::u16string_view text, bool ascending = true) {
  std::vector<uint8_t> key{static_cast<uint8_t>(ascending ? 0x7F : 0x80)};
  AppendGeneralLegacyText(text, ascending, key);
  return key;
}

// Input is one byte per character, so ü is written as \xFC rather than as a UTF-16 unit.
std::vector<uint8_t> Jet3Key(std::string_view bytes, bool ascending = true) {
  std::vector<uint8_t> key{static_cast<uint8_t>(ascending ? 0x7F : 0x80)};
  AppendGeneral97Text(bytes, ascending, key);
  return key;
}

struct Jet4Case {
  std::u16string text;
  const char* key;
};

// Keys that Access wrote into sample indexes, and worked examples of the format notes.
TEST(GeneralLegacyText, ReproducesKnownKeys) {
  // After the inline bytes and 01 come the accents, 02 standing for each plain letter before one:
  // Müller gives 02 13, and the fillers after ü are not written. A hyphen or apostrophe is stored
  // as 8000 + 7 + 4 * letters before it, then 06 and its code. In O'Neil one letter gives 800B; in
  // NuNuCa Nuß-Nougat-Creme eleven letters, ß counted as two, give 8033.
  const Jet4Case cases[] = {
      {u"Databases", "7F 4F 4A 6D 4A 4C 4A 6B 51 6B 01 00"},
      {u"only ascii chars", "7F 64 62 5E 76 07 4A 6B 4D 59 59 07 4D 57 4A 69 6B 01 00"},
      {u"ääkkösiä", "7F 4A 4A 5C 5C 64 6B 59 4A 01 13 13 02 02 13 02 02 13 00"},
      {u"ümlaut", "7F 6F 60 5E 4A 6F 6D 01 13 00"},
      {u"3L9\u001D52\u0002_AB(\u00A5\u0005!!V",
       "7F 3C 5E 48 40 3A 2B 03 4A 4C 14 34 A9 09 09 71 01 01 01 01 80 13 06 1A 80 1B 06 04 80 2F 06 07 00"},
      {u"Müller", "7F 60 6F 5E 5E 51 69 01 02 13 00"},
      {u"Straße", "7F 6B 6D 69 4A 6B 6B 51 01 00"},
      {u"O'Neil", "7F 64 62 51 59 5E 01 01 01 01 80 0B 06 80 00"},
      {u"Müller   ", "7F 60 6F 5E 5E 51 69 01 02 13 00"},
      {u"MÜLLER", "7F 60 6F 5E 5E 51 69 01 02 13 00"},
      {u"", "7F 01 00"},
      // Written by Access into Northwind (Jet 4): ß counts as two letters when
      // the positions of hyphens and accents are recorded.
      {u"NuNuCa Nuß-Nougat-Creme",
       "7F626F626F4D4A07626F6B6B62646F554A6D4D695160510101010180330682804B068200"},
      {u"Plutzer Lebensmittelgroßmärkte AG",
       "7F665E6F6D785169075E514C51626B60596D6D515E5569646B6B604A695C6D51074A5501"
       "02020202020202020202020202020202020202020202020202021300"},
  };
  // The message narrows each UTF-16 unit to a char, so non-ASCII text may look garbled there; the
  // comparison is not affected.
  for (const Jet4Case& c : cases) {
    EXPECT_EQ(Jet4Key(c.text), Hex(c.key)) << std::string(c.text.begin(), c.text.end());
  }
  // Every byte after the leading one is inverted, the closing 00 becoming FF, and then a plain 00
  // is added.
  EXPECT_EQ(Jet4Key(u"Müller", false), Hex("80 9F 90 A1 A1 AE 96 FE FD EC FF 00"));
}

// ß counts as one letter right before a character with an extra byte, else as two.
TEST(GeneralLegacyText, SharpSBeforeAnAccentCountsOnce) {
  // One filler 02 stands before the 0F of à, so ß counted once. In the next case h follows ß,
  // which then counts twice, and with h that makes three fillers before 13.
  EXPECT_EQ(Jet4Key(u"ßà"), Hex("7F 6B 6B 4A 01 02 0F 00"));
  EXPECT_EQ(Jet4Key(u"ßhä"), Hex("7F 6B 6B 57 4A 01 02 02 02 13 00"));
}

std::vector<uint8_t> GeneralKey(std::u16string_view text, bool ascending = true) {
  std::vector<uint8_t> key{static_cast<uint8_t>(ascending ? 0x7F : 0x80)};
  AppendGeneralText(text, ascending, key);
  return key;
}

// Keys Access wrote into General indexes of Access 2010 files, and keys
// worked out from the lines of the shared table for each class.
TEST(GeneralText, ReproducesKnownKeys) {
  // The emoji is two surrogates, each with its own inline bytes and an extra byte 3F, after one
  // filler for the first a. U+064B writes no inline bytes; it raises the filler of the a before
  // it, 02 + DC = DE.
  const Jet4Case cases[] = {
      {u"Table1", "7F 0E99 0E02 0E09 0E48 0E21 0D19 01 00"},
      {u"Table2Table1", "7F 0E99 0E02 0E09 0E48 0E21 0D1A 0E99 0E02 0E09 0E48 0E21 0D19 01 00"},
      {u"a\U0001F600a", "7F 0E02 B03F B6FC 0E02 01 02 3F 3F 00"},
      {u"a b", "7F 0E02 0702 0E09 01 00"},
      {u"a\tb", "7F 0E02 0705 0E09 01 00"},
      {u"0", "7F 0D17 01 00"},
      {u"A", "7F 0E02 01 00"},
      {u"a", "7F 0E02 01 00"},
      {u"Z", "7F 0EA9 01 00"},
      {u"z", "7F 0EA9 01 00"},
      {u"ä", "7F 0E02 01 13 00"},
      {u"ß", "7F 0E91 0E91 01 00"},
      {u"Æ", "7F 0E02 0E21 01 00"},
      {u"½", "7F 0D18 01 D6 00"},
      {u"a\u00ADb", "7F 0E02 0E09 01 00"},
      {u"\u0080", "7F 0CFA 01 1D 00"},
      {u"€", "7F 07A9 01 00"},
      {u"\u0391", "7F 0F02 01 00"},
      {u"\u0410", "7F 1002 01 00"},
      {u"a\u064B", "7F 0E02 01 DE 00"},
      {u"\u4E00", "7F FDFF3C6A 01 00"},
      {u"\uAC00", "7F C003 01 00"},
      {u"\u3042", "7F 7F02 01 01 01 FF 02 80 FF 80 00"},
      {u"O'Neil", "7F 0E7C 0E70 0E21 0E32 0E48 01 01 01 01 80 0B 06 80 00"},
      {u"ßä", "7F 0E91 0E91 0E02 01 02 13 00"},
      {u"ßhä", "7F 0E91 0E91 0E2C 0E02 01 02 02 02 13 00"},
      // Codes longer than four bytes and extra bytes for several letters.
      {u"\u06D7", "7F 298C29200E480E35 01 14 00"},
      {u"\u33A3", "7F 0E510F180E48 01 02 02 04 00"},
      {u"Table1   ", "7F 0E99 0E02 0E09 0E48 0E21 0D19 01 00"},
  };
  for (const Jet4Case& c : cases) {
    EXPECT_EQ(GeneralKey(c.text), Hex(c.key)) << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_EQ(GeneralKey(u"a", false), Hex("80 F1 FD FE FF 00"));
}

// Hiragana are "crazy" letters: two-bit flags packed three to a byte, trailing 3s dropped.
TEST(GeneralLegacyText, PacksCrazyFlagsAndKeepsSuffixWhenAllDropped) {
  // Each of the four letters has flag 2. Three fill the first byte, 80 + 20 + 08 + 02 = AA, and
  // the fourth starts another, 80 + 20 = A0; the fixed suffix FF 02 80 FF 80 follows.
  EXPECT_EQ(Jet4Key(u"\u3041\u3043\u3045\u3047"),
            Hex("7F 7F 02 7F 03 7F 04 7F 05 01 01 01 AA A0 FF 02 80 FF 80 00"));
  // The only flag is a 3 and is dropped, so just the suffix remains.
  EXPECT_EQ(Jet4Key(u"\u3042"), Hex("7F 7F 02 01 01 01 FF 02 80 FF 80 00"));
}

TEST(GeneralLegacyText, TruncatesTo255CharactersBeforeTrimmingSpaces) {
  // The space is character 255 and the b is 256. Cutting first removes the b and leaves the space
  // at the end, where it is trimmed; trimming first would have kept the space in the key.
  std::u16string text(254, u'a');
  text += u" b";
  std::vector<uint8_t> key = Jet4Key(text);
  // Leading byte, 254 letters of one byte each, then 01 and 00.
  EXPECT_EQ(key.size(), 1 + 254 + 2u);
  EXPECT_EQ(key[254], 0x4A);
  EXPECT_EQ(key[255], 0x01);
}

TEST(GeneralLegacyText, ReportsCodeUnitsTheTableIgnores) {
  std::vector<char16_t> ignored;
  std::vector<uint8_t> key{0x7F};
  // U+0218 leaves no trace in the key, so the list is the only sign that it was in the text.
  AppendGeneralLegacyText(u"a\u0218b\u0000", true, key, &ignored);
  EXPECT_EQ(key, Hex("7F 4A 4C 01 00"));
  EXPECT_EQ(ignored, std::vector<char16_t>{u'\u0218'});
}

TEST(General97Text, ReproducesKnownKeys) {
  // Accents are packed as nibbles here. For Zoë they are 0, one filler 2, 6 and a closing 0,
  // giving 02 60 with no 00 byte after it; for Müller 0, 6, 0 is padded to 06 00. A descending key
  // ends with the inverted FF and gets no plain 00.
  EXPECT_EQ(Jet3Key("abc"), Hex("7F 60 61 62 00"));
  EXPECT_EQ(Jet3Key("M\xFCller"), Hex("7F 6F 78 6D 6D 66 75 06 00"));
  EXPECT_EQ(Jet3Key("Zo\xEB"), Hex("7F 7E 72 66 02 60"));
  EXPECT_EQ(Jet3Key("ABC  "), Hex("7F 60 61 62 00"));
  EXPECT_EQ(Jet3Key("abc", false), Hex("80 9F 9E 9D FF"));
}

struct SharedTable {
  const char* file;
  const CodeTable& table;
};

// The compiled runs must give every code unit exactly what the shared table lists.
TEST(Utf16CodeTables, MatchTheSharedCodeTables) {
  const SharedTable tables[] = {
      {"../collation/general-legacy.tsv", kGeneralLegacy},
      {"../collation/general.tsv", kGeneral},
  };
  // The position of a letter is the numeric value of its CodeClass, so the string must follow the
  // order of the enumerators.
  const char* classes = "XSIUPZ";
  for (const SharedTable& shared : tables) {
    std::ifstream tsv(testing::CorpusFile(shared.file));
    ASSERT_TRUE(tsv) << shared.file << " not found";
    // The cursor only moves forward, which requires the file to list its code units in ascending
    // order.
    size_t run = 0;
    size_t lines = 0;
    std::string line;
    while (std::getline(tsv, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string code, cls, inline_hex, extra_hex, flag;
      // A line that ends early leaves the remaining fields empty, which reads as no bytes and flag
      // 0.
      std::getline(fields, code, '\t');
      std::getline(fields, cls, '\t');
      std::getline(fields, inline_hex, '\t');
      std::getline(fields, extra_hex, '\t');
      std::getline(fields, flag, '\t');
      const unsigned unit = std::stoul(code, nullptr, 16);
      while (unit >= shared.table.runs[run].first + shared.table.runs[run].count) ++run;
      const CodeRun& r = shared.table.runs[run];
      // CodeClass has no counterpart for Q; such units must be kInternational in the table.
      const char expected_class = cls == "Q" ? 'I' : cls[0];
      ASSERT_EQ(classes[static_cast<int>(r.cls)], expected_class) << shared.file << " " << code;
      ASSERT_EQ(r.inline_len, inline_hex.size() / 2) << shared.file << " " << code;
      if (!inline_hex.empty()) {
        // Codes longer than four bytes keep their front part in the byte pool, and only the last
        // four count up within a run. For the eight bytes of U+06D7, 298C2920 comes from the pool
        // and 0E480E35 from the sum below.
        std::vector<uint8_t> bytes(r.HighInline(shared.table.bytes),
                                   r.HighInline(shared.table.bytes) + r.HighInlineLength());
        const uint32_t low = r.inline_value + (unit - r.first);
        for (int k = r.inline_len - r.HighInlineLength() - 1; k >= 0; --k) {
          bytes.push_back(static_cast<uint8_t>(low >> (8 * k)));
        }
        ASSERT_EQ(bytes, Hex(inline_hex)) << shared.file << " " << code;
      }
      ASSERT_EQ(std::vector<uint8_t>(r.Extra(shared.table.bytes), r.Extra(shared.table.bytes) + r.extra_len),
                Hex(extra_hex))
          << shared.file << " " << code;
      ASSERT_EQ(r.crazy_flag, flag.empty() ? 0 : std::stoul(flag, nullptr, 16)) << shared.file << " " << code;
      ++lines;
    }
    // The loop checks only the lines it finds, so the count catches a shortened file, and the next
    // check catches runs left over at the end of the table.
    EXPECT_EQ(lines, 0x10000u) << shared.file;
    EXPECT_EQ(run + 1, shared.table.run_count) << shared.file;
  }
}

}  // namespace
}  // namespace tabfix::jet
