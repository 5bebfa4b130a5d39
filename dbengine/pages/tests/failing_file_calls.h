// A door for tests: the C library's calls (PosixFileCalls), except those it
// is told to fail. A failing write first writes the first half of its bytes,
// as a disk that fills up in the middle of a write leaves it; a failing
// close closes all the same; other failing calls do nothing.
#pragma once

#include <map>
#include <vector>

#include "dbengine/pages/file_calls.h"
#include "dbengine/pages/posix_file_calls.h"

namespace tabfix::jet::testing {

class FailingFileCalls : public FileCalls {
 public:
  enum class Call { kWrite, kSync, kTruncate, kRename, kClose };
  // A file's journal ("-journal"), a folder (its sync), or the database,
  // also under the name a new one has until its first flush.
  enum class Target { kDatabase, kJournal, kFolder };
  struct Fault {
    Call call;
    Target target;
    int nth;    // of the calls of that kind on that target from Fail on; closes count only files opened to write
    int error;  // errno
  };

  // The faults to come; counting starts anew.
  void Fail(std::vector<Fault> faults);
  // Faults that have not come yet.
  size_t Pending() const { return faults_.size(); }

  int Open(const std::string& path, int flags, int& fd) override;
  int Stat(int fd, bool& regular, uint64_t& length) override { return posix_.Stat(fd, regular, length); }
  bool Exists(const std::string& path) override { return posix_.Exists(path); }
  int Read(int fd, uint64_t offset, std::span<uint8_t> out, size_t& done) override {
    return posix_.Read(fd, offset, out, done);
  }
  int Write(int fd, uint64_t offset, std::span<const iovec> buffers) override;
  int Sync(int fd) override;
  int Truncate(int fd, uint64_t length) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override { return posix_.Unlink(path); }
  int Lock(int fd) override { return posix_.Lock(fd); }
  void Unlock(int fd) override { posix_.Unlock(fd); }
  int SyncFolder(const std::string& folder) override;
  int Close(int fd) override;

 private:
  struct OpenFile {
    Target target;
    bool writable;
  };
  // 0, or the error of the fault this call is.
  int Faulted(Call call, Target target);
  Target TargetOf(int fd) const;

  FileCalls& posix_ = PosixFileCalls();
  std::map<int, OpenFile> open_;  // by descriptor
  std::vector<Fault> faults_;
  std::map<std::pair<Call, Target>, int> counts_;
};

}  // namespace tabfix::jet::testing
