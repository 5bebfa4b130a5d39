#include "engine/run/journal_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/cp1252.h"
#include "common/failure.h"
#include "common/utf8.h"

namespace tabfix {
namespace {

// A name Windows-1252 cannot hold is written as UTF-8 behind a byte order
// mark, so a resumed run still recognises it; the mark reads as "ï»¿" in
// Windows-1252, which no table name begins with.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string EncodeLine(const std::string& text) {
  if (auto ansi = Utf8ToCp1252(text)) return *ansi;
  return std::string(kUtf8Mark) + text;
}

std::string DecodeLine(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) return EncodeUtf8(DecodeUtf8(bytes.substr(kUtf8Mark.size())));
  return Cp1252ToUtf8(bytes);
}

Failure AccessFailure(const std::string& path) {
  return Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + path + ": " + std::strerror(errno));
}

// The resume test's kill points: with TABFIXER_KILL_AT=N the process kills
// itself (SIGKILL, as a given-up engine is ended) just before its Nth write of
// a journal, marker or heartbeat file, so a seeded series of runs can die at
// every step that leaves a trace for the next run.
void KillPoint() {
  static const long killAt = [] {
    const char* value = std::getenv("TABFIXER_KILL_AT");
    return value != nullptr ? std::atol(value) : 0L;
  }();
  static long writes = 0;
  if (killAt > 0 && ++writes == killAt) std::raise(SIGKILL);
}

void WriteBytes(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
  KillPoint();
  std::ofstream out(path, std::ios::binary | mode);
  if (!out) throw AccessFailure(path);
  out << bytes;
  out.close();
  if (!out) throw AccessFailure(path);
}

}  // namespace

void JournalList::Add(const std::string& name) {
  std::string key = FoldCase(name);
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end())
    throw Failure(457, "Der Schlüssel ist bereits einem Element dieser Auflistung zugeordnet: " + name);
  names_.push_back(name);
  keys_.push_back(std::move(key));
}

void JournalList::Remove(const std::string& name) {
  auto at = std::find(keys_.begin(), keys_.end(), FoldCase(name));
  if (at == keys_.end()) throw Failure(kErrInvalidArgument, "Ungültiger Prozeduraufruf: " + name + " nicht in der Liste");
  names_.erase(names_.begin() + (at - keys_.begin()));
  keys_.erase(at);
}

bool JournalList::Contains(const std::string& name) const {
  return std::find(keys_.begin(), keys_.end(), FoldCase(name)) != keys_.end();
}

JournalList ReadJournal(const std::string& path) {
  JournalList list;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Suppressed([&] { list.Add(DecodeLine(line)); });
  }
  return list;
}

void WriteJournal(const std::string& path, const JournalList& list) {
  std::string bytes;
  for (const auto& name : list.Names()) bytes += EncodeLine(name) + "\r\n";
  WriteBytes(path, bytes, std::ios::trunc);
}

void AppendJournalLine(const std::string& path, const std::string& line) {
  WriteBytes(path, EncodeLine(line) + "\r\n", std::ios::app);
}

void WriteSingleLine(const std::string& path, const std::string& line) {
  WriteBytes(path, EncodeLine(line) + "\r\n", std::ios::trunc);
}

void CreateEmptyFile(const std::string& path) { WriteBytes(path, "", std::ios::trunc); }

void AppendDot(const std::string& path) { WriteBytes(path, ".", std::ios::app); }

void DeleteFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw Failure(kErrFileNotFound, "Datei nicht gefunden: " + path);
  if (!std::filesystem::remove(path, ec)) throw Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + path + ": " + ec.message());
}

}  // namespace tabfix
