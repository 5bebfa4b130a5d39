// Index code tables of the text sort orders the key encoder knows: Jet 4 "General
// legacy" (collation 1033, version 0) and the "General" order of Access 2010 and
// later (1033, version 1) for every UTF-16 code unit, and Jet 3 "General" for the
// 256 bytes of a Windows-1252 database. Data only; the algorithms that use them
// live in text_key.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabfix::jet {

// UTF-16 classes. Surrogates are international: their inline bytes are computed
// from the code unit and their extra byte is 3F, both precomputed in the table.
enum class CodeClass : uint8_t {
  kIgnored,        // no bytes at all
  kSimple,         // inline bytes only
  kInternational,  // inline bytes of the base letter + an extra byte for the accent
  kUnprintable,    // ignored for ordering, recorded in the key's unprintable section
  kModifier,       // adds its value to the previous extra byte
  kCrazy,          // inline bytes, optional extra bytes and a two-bit flag
};

// Consecutive code units [first, first + count) share class, extra bytes and flag;
// their inline bytes count up from the first unit's (a big-endian number of
// `inline_len` bytes; the last four are `inline_value`, those before them sit in
// the table's byte pool at `bytes_at`, followed by the `extra_len` extra bytes).
// For unprintable code units the inline value is their one-byte unprintable code.
struct CodeRun {
  uint32_t inline_value;
  uint16_t first;
  uint16_t count;
  uint16_t bytes_at;
  CodeClass cls : 3;
  uint8_t extra_len : 2;
  uint8_t crazy_flag : 2;
  uint8_t inline_len : 4;
  uint8_t letters : 3;  // characters it stands for: 2 for ß = "ss", 3 for "ffi"

  int HighInlineLength() const { return inline_len > 4 ? inline_len - 4 : 0; }
  const uint8_t* HighInline(const uint8_t* pool) const { return pool + bytes_at; }
  const uint8_t* Extra(const uint8_t* pool) const { return pool + bytes_at + HighInlineLength(); }
};
static_assert(sizeof(CodeRun) == 12);

struct CodeTable {
  const CodeRun* runs;  // sorted by first, covering 0000-FFFF
  size_t run_count;
  const uint8_t* bytes;
};

extern const CodeTable kGeneralLegacy;
extern const CodeTable kGeneral;

// Jet 3: some letters ("significant" ones, and expansions made of them) are
// counted for the filler nibbles that precede the next extra nibble.
enum class CodeClass3 : uint8_t { kIgnored, kSimple, kInternational };

struct Code3 {
  CodeClass3 cls;
  uint8_t inline_len;
  uint16_t inline_value;
  uint8_t extra_nibble;
  uint8_t significant;  // letters counted, 0-2
};

extern const Code3 kGeneral97Codes[256];

}  // namespace tabfix::jet
