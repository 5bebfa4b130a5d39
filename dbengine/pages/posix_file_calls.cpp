/*
 * Carries out the file calls with direct system calls. Apart from Exists and Unlock, the methods
 * return 0 or an errno value, and further results come back through reference parameters. The
 * object holds no state, so a single instance serves all callers, who keep and close the
 * descriptors they open.
 */
#include "dbengine/pages/posix_file_calls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace tabfix::jet {
namespace {

class Posix final : public FileCalls {
 public:
  int Open(const std::string& path, int flags, int& fd) override {
    fd = ::open(path.c_str(), flags, 0644);
    return fd < 0 ? errno : 0;
  }

  int Stat(int fd, bool& regular, uint64_t& length) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    regular = S_ISREG(info.st_mode);
    length = static_cast<uint64_t>(info.st_size);
    return 0;
  }

  bool Exists(const std::string& path) override {
    struct stat info {};
    // lstat does not follow a symbolic link, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
  }

  // pread may deliver less than asked, hence the loop. End of file is no error: 100 bytes wanted
  // at offset 4000 of a 4050-byte file return 0 with done = 50, so the caller has to compare done
  // with the size.
  int Read(int fd, uint64_t offset, std::span<uint8_t> out, size_t& done) override {
    done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return 0;
  }

  // A write that takes no byte is EIO.
  int Write(int fd, uint64_t offset, std::span<const iovec> buffers) override {
    // A private copy, because a short write moves the start and length of the buffers forward
    // below.
    std::vector<iovec> left(buffers.begin(), buffers.end());
    size_t first = 0;
    while (first < left.size()) {
      // pwritev rejects more than IOV_MAX buffers in one call.
      const int count = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
      const ssize_t put = ::pwritev(fd, left.data() + first, count, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : EIO;
      offset += static_cast<uint64_t>(put);
      // Buffers of 10 and 20 bytes with 15 written: the first is used up, the second keeps 15
      // bytes from its byte 5 on.
      for (auto done = static_cast<size_t>(put); done > 0;) {
        iovec& buffer = left[first];
        const size_t part = std::min(done, buffer.iov_len);
        buffer.iov_base = static_cast<uint8_t*>(buffer.iov_base) + part;
        buffer.iov_len -= part;
        done -= part;
        if (buffer.iov_len == 0) ++first;
      }
    }
    return 0;
  }

  int Sync(int fd) override { return ::fdatasync(fd) == 0 ? 0 : errno; }

  int Truncate(int fd, uint64_t length) override {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    // The kernel checks and renames in one step: an existing target gives EEXIST and stays as it
    // is.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  }

  int Unlink(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int Lock(int fd) override {
    int result;
    do result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  void Unlock(int fd) override { ::flock(fd, LOCK_UN); }

  int SyncFolder(const std::string& folder) override {
    int fd = -1;
    if (const int error = Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, fd); error != 0) return error;
    // errno is saved before close can overwrite it.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced;
  }

  int Close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }
};

}  // namespace

FileCalls& PosixFileCalls() {
  static Posix calls;
  return calls;
}

}  // namespace tabfix::jet
