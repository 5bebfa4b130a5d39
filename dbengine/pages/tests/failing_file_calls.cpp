/*
 * Passes calls on to the real file calls and makes chosen ones fail. Open notes what a descriptor
 * stands for; the later calls look that up, count themselves by kind and target in Faulted, and
 * return the planned error when the count matches. Descriptors not opened here count as the
 * database.
 */
#include "dbengine/pages/tests/failing_file_calls.h"

#include <fcntl.h>

#include <algorithm>

namespace tabfix::jet::testing {

void FailingFileCalls::Fail(std::vector<Fault> faults) {
  faults_ = std::move(faults);
  counts_.clear();
}

int FailingFileCalls::Faulted(Call call, Target target) {
  // Counting comes first, so nth 1 is the first call after Fail. A fault fires once: it is erased
  // below, and Pending drops.
  const int count = ++counts_[{call, target}];
  auto fault = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
    return f.call == call && f.target == target && f.nth == count;
  });
  if (fault == faults_.end()) return 0;
  const int error = fault->error;
  faults_.erase(fault);
  return error;
}

FailingFileCalls::Target FailingFileCalls::TargetOf(int fd) const {
  auto file = open_.find(fd);
  return file == open_.end() ? Target::kDatabase : file->second.target;
}

int FailingFileCalls::Open(const std::string& path, int flags, int& fd) {
  const int error = posix_.Open(path, flags, fd);
  if (error == 0) {
    const bool journal = path.ends_with("-journal");
    open_[fd] = {journal ? Target::kJournal : Target::kDatabase, (flags & O_ACCMODE) != O_RDONLY};
  }
  return error;
}

int FailingFileCalls::Write(int fd, uint64_t offset, std::span<const iovec> buffers) {
  const int error = Faulted(Call::kWrite, TargetOf(fd));
  if (error == 0) return posix_.Write(fd, offset, buffers);
  size_t total = 0;
  for (const iovec& buffer : buffers) total += buffer.iov_len;
  std::vector<iovec> half;
  // Cuts the buffer list at half the total. With buffers of 100 and 300 bytes, left starts at 200:
  // the first buffer goes out whole, the second with its first 100 bytes.
  for (size_t left = total / 2, k = 0; left > 0; ++k) {
    half.push_back({buffers[k].iov_base, std::min(left, buffers[k].iov_len)});
    left -= half.back().iov_len;
  }
  if (!half.empty()) posix_.Write(fd, offset, half);
  return error;
}

int FailingFileCalls::Sync(int fd) {
  const int error = Faulted(Call::kSync, TargetOf(fd));
  return error != 0 ? error : posix_.Sync(fd);
}

int FailingFileCalls::Truncate(int fd, uint64_t length) {
  const int error = Faulted(Call::kTruncate, TargetOf(fd));
  return error != 0 ? error : posix_.Truncate(fd, length);
}

int FailingFileCalls::RenameNoReplace(const std::string& from, const std::string& to) {
  const int error = Faulted(Call::kRename, Target::kDatabase);
  return error != 0 ? error : posix_.RenameNoReplace(from, to);
}

int FailingFileCalls::SyncFolder(const std::string& folder) {
  const int error = Faulted(Call::kSync, Target::kFolder);
  return error != 0 ? error : posix_.SyncFolder(folder);
}

int FailingFileCalls::Close(int fd) {
  auto file = open_.find(fd);
  // Copied before the erase, which ends the iterator. The entry has to go because the system may
  // hand out the same descriptor number again.
  const OpenFile opened = file == open_.end() ? OpenFile{Target::kDatabase, false} : file->second;
  if (file != open_.end()) open_.erase(file);
  const int error = opened.writable ? Faulted(Call::kClose, opened.target) : 0;
  const int closed = posix_.Close(fd);
  return error != 0 ? error : closed;
}

}  // namespace tabfix::jet::testing
