// The calls the writer and its rollback journal make on files, behind one
// door: the C library's in production (posix_file_calls.h), one that fails
// on command in tests. Each returns 0 or the errno of the call that failed;
// an interrupted call is made again, a short read or write continued.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tabfix::jet {

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // open(2) with `flags`; a file it creates gets mode 0644.
  virtual int Open(const std::string& path, int flags, int& fd) = 0;
  // Whether the open file is a regular one, and its length.
  virtual int Stat(int fd, bool& regular, uint64_t& length) = 0;
  // Whether a name is at `path`, even a link that leads nowhere.
  virtual bool Exists(const std::string& path) = 0;
  // Reads from `offset` until `out` is full or the file ends: `done` bytes.
  virtual int Read(int fd, uint64_t offset, std::span<uint8_t> out, size_t& done) = 0;
  // Writes the buffers whole, one after another from `offset`.
  virtual int Write(int fd, uint64_t offset, std::span<const iovec> buffers) = 0;
  // Makes the file's data and length durable.
  virtual int Sync(int fd) = 0;
  virtual int Truncate(int fd, uint64_t length) = 0;
  // EEXIST when a name is at `to` already.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // The exclusive lock of the open file (flock), waited for.
  virtual int Lock(int fd) = 0;
  virtual void Unlock(int fd) = 0;
  // Makes the names made, renamed or removed in `folder` durable.
  virtual int SyncFolder(const std::string& folder) = 0;
  // The descriptor is gone even when the close fails.
  virtual int Close(int fd) = 0;
};

}  // namespace tabfix::jet
