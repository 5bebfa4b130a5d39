// The resume lists: table names read from a journal, kept up to date and
// written back whole.
#pragma once

#include <string>
#include <vector>

namespace tabfix {

// Table names in the order they were added; a name is its own key and keys
// compare without regard to letter case.
class ResumeList {
 public:
  // Fails with 457 when the name is there already, in any letter case.
  void Add(const std::string& name);
  // Fails with 5 when the name is not there.
  void Remove(const std::string& name);
  bool Contains(const std::string& name) const;
  const std::vector<std::string>& Names() const { return names_; }
  size_t Count() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::vector<std::string> keys_;  // folded names, parallel to names_
};

// Every line of the journal becomes an entry; a name met twice is kept once.
// A journal that cannot be opened reads as empty.
ResumeList LoadResumeList(const std::string& path);
// Rewrites the journal from the list, one name per line.
void SaveResumeList(const std::string& path, const ResumeList& list);

}  // namespace tabfix
