// The journal and signal files through which runs resume and the front end
// watches the engine. Journals are Windows-1252 text with CR LF line ends.
#pragma once

#include <string>
#include <vector>

namespace tabfix {

// Target folder.
inline constexpr char kOkJournal[] = "logok.txt";
inline constexpr char kNokJournal[] = "lognok.txt";
inline constexpr char kCurrentTableFile[] = "logtbl.txt";
inline constexpr char kSchemaDoneMarker[] = "logTE.TXT";
inline constexpr char kDataNokJournal[] = "logdnok.txt";
inline constexpr char kDataOkJournal[] = "logdok.txt";
inline constexpr char kErrorJournal[] = "ERROR.TXT";
inline constexpr char kDoneMarker[] = "REPAOK.TXT";
// Program folder.
inline constexpr char kSalvageMarker[] = "logndb.txt";
inline constexpr char kHeartbeatFile[] = "repasize.txt";
inline constexpr char kCopyMarker[] = "CPFILE";

// Table names in the order they were added; a name is its own key and keys
// compare without regard to letter case.
class JournalList {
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

// Every line becomes an entry; a name met twice is kept once. A journal that
// cannot be opened reads as empty.
JournalList ReadJournal(const std::string& path);
// Rewrites the journal from the list, one name per line.
void WriteJournal(const std::string& path, const JournalList& list);
void AppendJournalLine(const std::string& path, const std::string& line);
// Truncates the file and writes one line.
void WriteSingleLine(const std::string& path, const std::string& line);
void CreateEmptyFile(const std::string& path);
// Appends one "." without a line end: heartbeat and copy marker.
void AppendDot(const std::string& path);
// Fails with 53 when the file is missing.
void DeleteFile(const std::string& path);

}  // namespace tabfix
