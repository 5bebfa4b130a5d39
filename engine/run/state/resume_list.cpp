/*
 * Holds table names in two parallel vectors, one with the spelling as given and one with the
 * folded key. Changes stay in memory until SaveResumeList rewrites the whole journal, so a caller
 * loads, edits and then saves.
 */
#include "engine/run/state/resume_list.h"

#include <algorithm>
#include <fstream>

#include "common/failure.h"
#include "common/utf8.h"
#include "engine/run/state/journal_files.h"

namespace tabfix {

void ResumeList::Add(const std::string& name) {
  std::string key = FoldCase(name);
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end())
    throw Failure(kErrKeyInUse, "Der Schlüssel ist bereits einem Element dieser Auflistung zugeordnet: " + name);
  names_.push_back(name);
  keys_.push_back(std::move(key));
}

void ResumeList::Remove(const std::string& name) {
  auto at = std::find(keys_.begin(), keys_.end(), FoldCase(name));
  if (at == keys_.end()) throw Failure(kErrInvalidArgument, "Ungültiger Prozeduraufruf: " + name + " nicht in der Liste");
  // The position in the keys is also the position in the names; it is used here before the erase
  // below invalidates `at`.
  names_.erase(names_.begin() + (at - keys_.begin()));
  keys_.erase(at);
}

bool ResumeList::Contains(const std::string& name) const {
  return std::find(keys_.begin(), keys_.end(), FoldCase(name)) != keys_.end();
}

ResumeList LoadResumeList(const std::string& path) {
  ResumeList list;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Add throws on a repeated name, and swallowing that keeps the first spelling: "Kunden"
    // followed by "KUNDEN" leaves "Kunden".
    Suppressed([&] { list.Add(DecodeJournalLine(line)); });
  }
  return list;
}

void SaveResumeList(const std::string& path, const ResumeList& list) {
  std::string bytes;
  for (const auto& name : list.Names()) bytes += EncodeJournalLine(name) + "\r\n";
  WriteWholeFile(path, bytes);
}

}  // namespace tabfix
