/*
 * Checks that common file errors get a plain German sentence, while an error without one still
 * shows its number.
 */
#include "common/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tabfix {
namespace {

TEST(SystemErrorText, SaysInGermanWhatTheUserCanMend) {
  const std::pair<int, const char*> cases[] = {{EROFS, "Das Dateisystem ist schreibgeschützt"},
                                               {EACCES, "Zugriff verweigert"},
                                               {ENOSPC, "Nicht genügend Speicherplatz auf dem Datenträger"},
                                               {ENOENT, "Datei oder Ordner nicht gefunden"}};
  for (const auto& [error, text] : cases) EXPECT_EQ(SystemErrorText(error), text);
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // text in the parentheses open.
  EXPECT_EQ(SystemErrorText(EPROTO).rfind("Systemfehler " + std::to_string(EPROTO) + " (", 0), 0u);
}

}  // namespace
}  // namespace tabfix
