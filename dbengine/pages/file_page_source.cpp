#include "dbengine/pages/file_page_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {
namespace {

int OpenReadOnly(const std::string& path) {
  // O_NONBLOCK: opening a FIFO named like a database must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) return fd;
  if (errno == ENOENT || errno == ENOTDIR)
    throw Failure(kJetFileNotFound, "Die Datenbankdatei '" + path + "' wurde nicht gefunden.");
  if (errno == EACCES || errno == EPERM)
    throw Failure(kJetNoPermission, "Keine Berechtigung, die Datenbankdatei '" + path + "' zu lesen.");
  throw Failure(kJetDiskIo, "Die Datenbankdatei '" + path + "' kann nicht geöffnet werden.");
}

uint64_t RegularFileSize(int fd, const std::string& path) {
  struct stat info {};
  // Checks the opened descriptor, not the path, so the answer concerns the very file that will be
  // read. Directories and FIFOs end here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Failure(kJetFileNotFound, "'" + path + "' ist keine Datenbankdatei.");
  }
  return static_cast<uint64_t>(info.st_size);
}

// Reads exactly out.size() bytes at offset; false on a short read or error.
bool ReadAt(int fd, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the end of the file came early, for instance because it shrank after its size was
    // taken.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

FilePageSource::FilePageSource(const std::string& path, uint32_t page_size)
    : fd_(OpenReadOnly(path)), page_size_(page_size) {
  // If this throws, the destructor does not run, which is why RegularFileSize closes the
  // descriptor itself.
  file_size_ = RegularFileSize(fd_, path);
  // Integer division drops a partial last page: 10000 bytes at 4096 per page give 2 pages.
  uint64_t pages = file_size_ / page_size_;
  page_count_ = pages > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pages);
}

FilePageSource::~FilePageSource() { ::close(fd_); }

Result<Page> FilePageSource::Read(uint32_t number) {
  if (number >= page_count_)
    return Corrupt("Seite " + std::to_string(number) + " liegt hinter dem Ende der Datei (" +
                   std::to_string(page_count_) + " Seiten).");
  if (std::optional<Page> kept = kept_.Find(number)) return *kept;
  auto bytes = std::make_shared<std::vector<uint8_t>>(page_size_);
  if (!ReadAt(fd_, uint64_t{number} * page_size_, *bytes))
    return Error{kJetDiskIo, "Seite " + std::to_string(number) + " kann nicht gelesen werden."};
  kept_.Keep(number, bytes);
  return Page(number, std::move(bytes));
}

std::vector<uint8_t> FilePageSource::ReadPrefix(const std::string& path, size_t length) {
  int fd = OpenReadOnly(path);
  uint64_t size = RegularFileSize(fd, path);
  std::vector<uint8_t> bytes(size < length ? size : length);
  bool ok = ReadAt(fd, 0, bytes);
  ::close(fd);
  if (!ok) throw Failure(kJetDiskIo, "Der Kopf der Datenbankdatei '" + path + "' kann nicht gelesen werden.");
  return bytes;
}

}  // namespace tabfix::jet
