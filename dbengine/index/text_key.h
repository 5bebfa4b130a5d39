// Key bytes of one non-null text value in the "General" sort orders. All of them
// ignore letter case; the UTF-16 orders also move accents, apostrophes and
// hyphens into trailing sections so that they break ties only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tabfix::jet {

// Jet 4, collation 1033 version 0, over UTF-16 code units. Code units the table
// gives no code at all (U+0000 aside) are skipped, as Jet skips them, and
// appended to `ignored` when it is given, so callers can name them.
void AppendGeneralLegacyText(std::u16string_view text, bool ascending, std::vector<uint8_t>& out,
                             std::vector<char16_t>* ignored = nullptr);

// The "General" order of Access 2010 and later, collation 1033 version 1: the
// same algorithm with that order's table.
void AppendGeneralText(std::u16string_view text, bool ascending, std::vector<uint8_t>& out,
                       std::vector<char16_t>* ignored = nullptr);

// Sort orders (version 0) whose keys are known for some code units only:
// Japanese 1041, Chinese PRC 2052, Turkish 1055. For those units they are the
// keys of General legacy, but for the Turkish 'I', which has a code of its own.
bool IsPartlyKnownSortOrder(uint16_t collation);

// Appends the key of `text` in such an order and returns nothing; when a code
// unit of it has no known key, appends nothing and returns that unit (U+0000
// for an order that is none of them).
std::optional<char16_t> AppendPartlyKnownText(uint16_t collation, std::u16string_view text, bool ascending,
                                              std::vector<uint8_t>& out);

// Jet 3 "General", over the bytes stored in a Windows-1252 database.
void AppendGeneral97Text(std::string_view bytes, bool ascending, std::vector<uint8_t>& out);

}  // namespace tabfix::jet
