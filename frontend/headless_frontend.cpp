#include "frontend/headless_frontend.h"

#include <cstdio>

#include "common/row_count_line.h"

namespace tabfix {

void HeadlessFrontend::Message(const std::string& text) {
  EndCountLine();
  std::fprintf(stderr, "Tabdesk: %s\n", text.c_str());
}

bool HeadlessFrontend::AskYesNo(const std::string& text) {
  EndCountLine();
  std::fprintf(stderr, "Tabdesk: %s %s\n", text.c_str(), overwrite_ ? "Ja (--overwrite)" : "Nein (ohne --overwrite)");
  return overwrite_;
}

std::optional<std::string> HeadlessFrontend::AskPassword(const std::string& sourcePath) {
  EndCountLine();
  std::fprintf(stderr,
               "Tabdesk: %s ist mit einem Kennwort geschützt; geben Sie es in TABFIXER_PASSWORD oder mit "
               "--password-stdin an.\n",
               sourcePath.c_str());
  return std::nullopt;
}

void HeadlessFrontend::EngineLine(const std::string& line) {
  if (IsRowCountLine(line)) {
    if (terminal_) {
      std::fprintf(stderr, "\r  %s\x1b[K", line.c_str());
      std::fflush(stderr);
      countShown_ = true;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (lastCount_ && now - *lastCount_ < kRowCountEvery) return;
    lastCount_ = now;
  } else {
    lastCount_.reset();
  }
  EndCountLine();
  std::fprintf(stderr, "  %s\n", line.c_str());
}

void HeadlessFrontend::EndCountLine() {
  if (!countShown_) return;
  std::fputc('\n', stderr);
  countShown_ = false;
}

}  // namespace tabfix
