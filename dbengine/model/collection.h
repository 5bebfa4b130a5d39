// DAO's collections: Count, item by 0-based position or by name (letter case
// ignored), enumeration in collection order, Refresh.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/errors.h"

namespace tabfix::dao {

template <typename T>
class Collection {
 public:
  using Loader = std::function<std::vector<T>()>;

  Collection() = default;
  explicit Collection(std::vector<T> items) : items_(std::move(items)) {}
  // A collection that reads its items from the database, now and on Refresh.
  explicit Collection(Loader loader) : loader_(std::move(loader)), items_(loader_()) {}

  int Count() const { return static_cast<int>(items_.size()); }

  const T& operator[](int position) const {
    if (position < 0 || position >= Count()) {
      throw Failure(kErrItemNotFound, "Kein Element an Position " + std::to_string(position) + " in dieser Auflistung (" +
                                          std::to_string(Count()) + " Elemente).");
    }
    return items_[static_cast<size_t>(position)];
  }
  const T& operator[](std::string_view name) const {
    for (const T& item : items_) {
      if (EqualsIgnoreCase(item.Name(), name)) return item;
    }
    throw Failure(kErrItemNotFound, "Element '" + std::string(name) + "' in dieser Auflistung nicht gefunden.");
  }
  bool Contains(std::string_view name) const {
    for (const T& item : items_) {
      if (EqualsIgnoreCase(item.Name(), name)) return true;
    }
    return false;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Reads the items anew from the database; a collection of objects that
  // exist only in memory stays as it is.
  void Refresh() {
    if (loader_) items_ = loader_();
  }

 private:
  Loader loader_;
  std::vector<T> items_;
};

}  // namespace tabfix::dao
