/*
 * Writes a repair's messages, progress and summary to stderr and answers questions from the
 * options given. EngineLine passes each line to the tracker made by the first EngineStarted, then
 * decides whether and how to print it. A row count on a terminal stays open without a line end, so
 * other output calls EndCountLine first.
 */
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
  // Nobody can be asked here, so the answer is the same as a cancelled dialog.
  return std::nullopt;
}

void HeadlessFrontend::EngineStarted(const StartInputs& inputs) {
  // A restart keeps the tracker, so its restart count goes on.
  if (!progress_) progress_.emplace(inputs);
  progress_->EngineStarted();
  if (progress_->Now().restarts == 0) return;
  EndCountLine();
  std::fprintf(stderr, "Tabdesk: Das Reparaturprogramm wird neu gestartet (Neustart %d).\n", progress_->Now().restarts);
}

void HeadlessFrontend::RepairEnded(const RepairSummary& summary) {
  Message(summary.endMessage);
  for (const std::string& line : SummaryLines(summary)) std::fprintf(stderr, "  %s\n", line.c_str());
}

void HeadlessFrontend::EngineLine(const std::string& line) {
  using Kind = ProgressTracker::LineKind;
  const Kind kind = progress_ ? progress_->Take(line) : Kind::kOther;
  // The table's own line follows when its rows are copied.
  if (kind == Kind::kTablePicked) return;
  if (IsRowCountLine(line)) {
    if (terminal_) {
      // The carriage return goes back to the line's start, and the escape sequence clears what a
      // longer count left behind.
      std::fprintf(stderr, "\r  %s\x1b[K", line.c_str());
      std::fflush(stderr);
      countShown_ = true;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Counts arriving at 0, 4 and 12 seconds are printed at 0 and 12.
    if (lastCount_ && now - *lastCount_ < kRowCountEvery) return;
    lastCount_ = now;
  } else {
    // Another kind of line ends the pause, so the next count is printed at once.
    lastCount_.reset();
  }
  EndCountLine();
  const std::string shown = kind == Kind::kTable ? TableLine(line, progress_->Now()) : line;
  std::fprintf(stderr, "  %s\n", shown.c_str());
}

void HeadlessFrontend::EndCountLine() {
  if (!countShown_) return;
  std::fputc('\n', stderr);
  countShown_ = false;
}

}  // namespace tabfix
