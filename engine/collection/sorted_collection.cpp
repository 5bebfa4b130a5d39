/*
 * Keeps key/value pairs in two parallel slot vectors, ordered by ascending key, with entries in
 * slots 1 to EntryCount. Add inserts in order and RemoveAt closes gaps, so the smallest key is in
 * slot 1, where Min takes it. Lookups are linear and pass the position they found through
 * FoundPos.
 */
#include "engine/collection/sorted_collection.h"

#include "common/failure.h"

namespace tabfix {
namespace {

constexpr int kGrowth = 30;
constexpr int kMaxSlot = 32767;

}  // namespace

void SortedCollection::MoveEntry(int16_t from, int16_t to) {
  KeySlots[to] = KeySlots[from];
  ValueSlots[to] = ValueSlots[from];
}

void SortedCollection::Add(const Value& Wert, Key sKey) {
  if (EntryCount >= SlotCount - 1) {
    // Checked before anything changes, so a full list is left as it was. The positions are int16_t
    // and must not exceed 32767.
    if (SlotCount + kGrowth > kMaxSlot) throw Failure(kErrOverflow, "Überlauf: Sortierte Liste ist voll");
    SlotCount = static_cast<int16_t>(SlotCount + kGrowth);
    KeySlots.resize(SlotCount + 1);
    ValueSlots.resize(SlotCount + 1);
  }
  int16_t d = ++EntryCount;
  // Larger and equal keys move up, so a new entry lands before older ones with the same key:
  // adding 5 to 2, 5, 5 puts it in slot 2.
  while (d > 1 && *KeySlots[d - 1] >= sKey) {
    MoveEntry(static_cast<int16_t>(d - 1), d);
    --d;
  }
  KeySlots[d] = sKey;
  ValueSlots[d] = Wert;
}

// Sets FoundPos only on a hit, so callers reset it to -1 first. Among equal keys it finds the one
// added last.
std::optional<SortedCollection::Value> SortedCollection::FindByKey(Key key) {
  for (int16_t i = 1; i <= EntryCount; ++i) {
    if (KeySlots[i] == key) {
      FoundPos = i;
      return ValueSlots[i];
    }
  }
  return std::nullopt;
}

std::optional<SortedCollection::Value> SortedCollection::Item(Key vntIndexKey) {
  FoundPos = -1;
  return FindByKey(vntIndexKey);
}

std::optional<SortedCollection::Value> SortedCollection::ItemNr(int16_t IndexPos) const {
  if (IndexPos < 0 || IndexPos > SlotCount || SlotCount == 0)
    throw Failure(kErrSubscriptOutOfRange, "Index außerhalb des gültigen Bereichs: " + std::to_string(IndexPos));
  return ValueSlots[IndexPos];
}

std::optional<SortedCollection::Key> SortedCollection::KeyViaValue(const Value& Wert) const {
  for (int16_t i = 1; i <= EntryCount; ++i)
    if (ValueSlots[i] == Wert) return KeySlots[i];
  return std::nullopt;
}

void SortedCollection::RemoveAt(int16_t pos) {
  // Moves the later entries down one by one from the front, which keeps their order; going from
  // the back would overwrite entries not yet moved.
  for (int16_t i = pos; i < EntryCount; ++i) MoveEntry(static_cast<int16_t>(i + 1), i);
  --EntryCount;
}

void SortedCollection::Remove(Key vntIndexKey) {
  FoundPos = -1;
  FindByKey(vntIndexKey);
  if (FoundPos != -1) RemoveAt(FoundPos);
}

void SortedCollection::RemoveViaValue(const Value& Wert) {
  for (int16_t i = 1; i <= EntryCount; ++i) {
    if (ValueSlots[i] == Wert) {
      // Stops after the first match; further entries with the same value stay.
      RemoveAt(i);
      return;
    }
  }
}

std::optional<SortedCollection::Value> SortedCollection::Min(Key& MinKey) {
  if (EntryCount < 1) return std::nullopt;
  // The value and key are copied out before RemoveAt overwrites slot 1. On an empty list MinKey is
  // left unchanged.
  std::optional<Value> result = ValueSlots[1];
  MinKey = *KeySlots[1];
  RemoveAt(1);
  return result;
}

}  // namespace tabfix
