// Key/value entries in ascending key order, so the entry with the smallest
// key can always be taken out first (the data pass's load order).
//
// Two parallel slot arrays, linear scans and shifts; positions are 1-based
// and slot 0 never holds an entry. Counts and positions are 16-bit like the
// rest of the engine's counters: the arrays grow in steps of 30 slots and
// cannot grow past slot 32767.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabfix {

class SortedCollection {
 public:
  using Key = int16_t;
  using Value = std::string;

  // Inserts after every smaller key and before every equal or greater one:
  // among equal keys the newest entry comes first.
  void Add(const Value& Wert, Key sKey);
  // Value of the first entry with this key; empty when none.
  std::optional<Value> Item(Key vntIndexKey);
  // Value in slot IndexPos; fails with 9 outside the allocated slots.
  std::optional<Value> ItemNr(int16_t IndexPos) const;
  // Key of the first entry with this value (exact comparison); empty when none.
  std::optional<Key> KeyViaValue(const Value& Wert) const;
  int32_t Count() const { return EntryCount; }
  void Remove(Key vntIndexKey);
  void RemoveViaValue(const Value& Wert);
  // Takes out the first entry; its key goes to MinKey. Empty, with MinKey
  // untouched, when there is no entry.
  std::optional<Value> Min(Key& MinKey);

 private:
  std::optional<Value> FindByKey(Key key);
  void RemoveAt(int16_t pos);
  void MoveEntry(int16_t from, int16_t to);

  int16_t SlotCount = 0;
  int16_t EntryCount = 0;
  int16_t FoundPos = -1;
  std::vector<std::optional<Key>> KeySlots;
  std::vector<std::optional<Value>> ValueSlots;
};

}  // namespace tabfix
