// Parent table name -> its child tables, each followed by ";". Keys compare
// without regard to letter case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tabfix {

class DependencyList {
 public:
  // Empty when there is no item for the key.
  std::optional<std::string> Item(const std::string& key) const;
  // Fails with 457 when the key is there already.
  void Add(const std::string& item, const std::string& key);
  // Fails with 5 when the key is not there.
  void Remove(const std::string& key);
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string foldedKey;
    std::string item;
  };
  std::vector<Entry> entries_;
};

}  // namespace tabfix
