// DAO's collections: Count, item by 0-based position or by name (letter case
// ignored), enumeration in collection order, Refresh, Append and Delete.
//
// Three kinds: a collection of the database (TableDefs, Relations) hands
// Append and Delete to its writer, which changes the file and marks the
// collections stale: they are read anew when next used; a collection of an
// object not yet appended keeps its items in memory; any other (the fields
// of a stored table, the properties) refuses both with 3219.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::dao {

template <typename T>
class Collection {
 public:
  using Loader = std::function<std::vector<T>()>;
  struct Writer {
    std::function<void(const T&)> append;
    std::function<void(const std::string&)> remove;
  };

  Collection() = default;
  explicit Collection(std::vector<T> items) : items_(std::move(items)) {}
  // A collection that reads its items from the database, now and on Refresh.
  explicit Collection(Loader loader) : loader_(std::move(loader)), items_(loader_()) {}
  Collection(Loader loader, Writer writer) : Collection(std::move(loader)) { writer_ = std::move(writer); }
  // The items of an object not yet appended; a second item of one name fails
  // with `duplicate_error`.
  static Collection Unattached(int duplicate_error) {
    Collection collection;
    collection.duplicate_error_ = duplicate_error;
    return collection;
  }

  int Count() const { return static_cast<int>(Items().size()); }

  const T& operator[](int position) const {
    if (position < 0 || position >= Count()) {
      throw Failure(jet::kJetItemNotFound, "Kein Element an Position " + std::to_string(position) +
                                               " in dieser Auflistung (" + std::to_string(Count()) + " Elemente).");
    }
    return Items()[static_cast<size_t>(position)];
  }
  const T& operator[](std::string_view name) const {
    if (const T* item = Find(name)) return *item;
    throw Failure(jet::kJetItemNotFound, "Element '" + std::string(name) + "' in dieser Auflistung nicht gefunden.");
  }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // The item of that name, or null. The name as stored is what callers
  // nearly always give (every recordset opened looks its table up), and it
  // is found without folding letter case; it also wins over a name that
  // differs only in case, which a damaged catalog may hold.
  const T* Find(std::string_view name) const {
    for (const T& item : Items()) {
      if (item.Name() == name) return &item;
    }
    for (const T& item : Items()) {
      if (EqualsIgnoreCase(item.Name(), name)) return &item;
    }
    return nullptr;
  }

  auto begin() const { return Items().begin(); }
  auto end() const { return Items().end(); }

  void Append(const T& item) {
    if (writer_.append) {
      writer_.append(item);
      return;
    }
    CheckChangeable();
    if (Contains(item.Name())) throw Failure(duplicate_error_, "'" + item.Name() + "' gibt es in dieser Auflistung schon.");
    items_.push_back(item);
  }

  // Unknown name: 3265.
  void Delete(std::string_view name) {
    const std::string stored = (*this)[name].Name();
    if (writer_.remove) {
      writer_.remove(stored);
      return;
    }
    CheckChangeable();
    std::erase_if(items_, [&](const T& item) { return item.Name() == stored; });
  }

  // The object has been appended: its collection is no longer changed here.
  void Seal() { duplicate_error_ = 0; }

  // Reads the items anew from the database; a collection of objects that
  // exist only in memory stays as it is.
  void Refresh() {
    if (!loader_) return;
    items_ = loader_();
    stale_ = false;
  }
  // The database has changed: the items are read anew when next used. Items
  // handed out before stay valid until then.
  void MarkStale() {
    if (loader_) stale_ = true;
  }

 private:
  const std::vector<T>& Items() const {
    if (stale_) {
      items_ = loader_();
      stale_ = false;
    }
    return items_;
  }

  void CheckChangeable() const {
    if (duplicate_error_ == 0)
      throw Failure(jet::kJetInvalidOperation,
                    "Die Auflistung gehört zu einem gespeicherten Objekt und kann nicht geändert werden.");
  }

  Loader loader_;
  Writer writer_;
  int duplicate_error_ = 0;
  mutable bool stale_ = false;
  mutable std::vector<T> items_;
};

}  // namespace tabfix::dao
