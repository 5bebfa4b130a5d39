/*
 * Keeps text items under case-folded keys in a vector that is searched from the front. No entry is
 * changed in place, so giving a key a new item takes Remove and then Add.
 */
#include "engine/run/state/dependency_list.h"

#include <algorithm>

#include "common/failure.h"
#include "common/utf8.h"

namespace tabfix {

std::optional<std::string> DependencyList::Item(const std::string& key) const {
  std::string folded = FoldCase(key);
  for (const auto& e : entries_)
    if (e.foldedKey == folded) return e.item;
  return std::nullopt;
}

void DependencyList::Add(const std::string& item, const std::string& key) {
  // The lookup comes before the push, so a refused key leaves the list as it was.
  if (Item(key)) throw Failure(kErrKeyInUse, "Der Schlüssel ist bereits einem Element dieser Auflistung zugeordnet: " + key);
  entries_.push_back({FoldCase(key), item});
}

void DependencyList::Remove(const std::string& key) {
  std::string folded = FoldCase(key);
  auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.foldedKey == folded; });
  if (at == entries_.end()) throw Failure(kErrInvalidArgument, "Ungültiger Prozeduraufruf: " + key + " nicht in der Liste");
  entries_.erase(at);
}

}  // namespace tabfix
