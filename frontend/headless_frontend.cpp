/*
 * Answers the start operation's questions without any dialog: all text goes to stderr and no call
 * waits for input.
 */
#include "frontend/headless_frontend.h"

#include <cstdio>

namespace tabfix {

void HeadlessFrontend::Message(const std::string& text) { std::fprintf(stderr, "Tabdesk: %s\n", text.c_str()); }

bool HeadlessFrontend::AskYesNo(const std::string& text) {
  std::fprintf(stderr, "Tabdesk: %s %s\n", text.c_str(), overwrite_ ? "Ja (--overwrite)" : "Nein (ohne --overwrite)");
  return overwrite_;
}

std::optional<std::string> HeadlessFrontend::AskPassword(const std::string& sourcePath) {
  std::fprintf(stderr,
               "Tabdesk: %s ist mit einem Kennwort geschützt; geben Sie es in TABFIXER_PASSWORD oder mit "
               "--password-stdin an.\n",
               sourcePath.c_str());
  // Without a password SettlePassword gives up and the start is refused; the text above tells the
  // user how to supply one.
  return std::nullopt;
}

void HeadlessFrontend::EngineLine(const std::string& line) { std::fprintf(stderr, "  %s\n", line.c_str()); }

}  // namespace tabfix
