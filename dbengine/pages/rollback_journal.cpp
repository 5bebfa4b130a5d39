#include "dbengine/pages/rollback_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/write_failure.h"

namespace tabfix::jet {
namespace {

constexpr char kMagic[8] = {'T', 'F', 'J', 'R', 'N', 'L', '0', '1'};
constexpr size_t kHeaderSize = 32;
constexpr size_t kChecksumOffset = 24;
constexpr uint32_t kLargestPageSize = 4096;

uint64_t Fnv1a(uint64_t hash, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
  return hash;
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

uint64_t Checksum(std::span<const uint8_t> journal) {
  return Fnv1a(Fnv1a(kFnvStart, journal.first(kChecksumOffset)), journal.subspan(kHeaderSize));
}

void WriteAll(int fd, uint64_t offset, std::span<const uint8_t> bytes, const std::string& path) {
  if (const int error = PwriteAll(fd, offset, bytes); error != 0) throw WriteFailure(path, error);
}

// Whether the journal at `path` may be hot: false when there is none or
// when it can be read and does not begin with the magic.
bool MayBeHot(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  char magic[sizeof kMagic] = {};
  ssize_t got;
  do got = ::pread(fd, magic, sizeof magic, 0);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  return got < 0 || (got == sizeof magic && std::memcmp(magic, kMagic, sizeof kMagic) == 0);
}

// The journal's bytes; nothing when there is no journal or a finished one.
std::optional<std::vector<uint8_t>> ReadJournalFile(const std::string& path) {
  if (!MayBeHot(path)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht gelesen werden.");
  struct stat info {};
  std::vector<uint8_t> bytes;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    ok = got > 0;
    if (ok) done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (!ok) throw Failure(kJetDiskIo, "Das Journal '" + path + "' kann nicht gelesen werden.");
  return bytes;
}

void RemoveJournal(const std::string& database) {
  if (::unlink(JournalPath(database).c_str()) != 0 && errno != ENOENT)
    throw Failure(kJetNoPermission, "Das Journal '" + JournalPath(database) + "' kann nicht gelöscht werden.");
}

}  // namespace

std::string JournalPath(const std::string& database) { return database + "-journal"; }

std::vector<uint8_t> EncodeJournal(const Journal& journal) {
  ByteSink sink;
  sink.Append(std::span(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic));
  sink.U32(journal.page_size);
  sink.U32(journal.page_count);
  sink.U32(static_cast<uint32_t>(journal.pages.size()));
  sink.U32(0);
  sink.U64(0);
  for (const JournaledPage& page : journal.pages) {
    sink.U32(page.number);
    sink.Append(page.bytes);
  }
  PutLe(sink.bytes(), kChecksumOffset, Checksum(sink.bytes()), 8);
  return std::move(sink.bytes());
}

std::optional<Journal> DecodeJournal(std::span<const uint8_t> bytes) {
  ByteView view(bytes);
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  Journal journal;
  journal.page_size = view.U32(8);
  journal.page_count = view.U32(12);
  const uint32_t count = view.U32(16);
  if (journal.page_size == 0 || journal.page_size > kLargestPageSize) return std::nullopt;
  const uint64_t record = 4 + uint64_t{journal.page_size};
  const uint64_t length = kHeaderSize + count * record;
  if (bytes.size() < length || view.U64(kChecksumOffset) != Checksum(bytes.first(length))) return std::nullopt;
  for (size_t at = kHeaderSize; at < length; at += record) {
    JournaledPage page{view.U32(at), {}};
    if (page.number >= journal.page_count) return std::nullopt;
    page.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at + 4), bytes.begin() + static_cast<ptrdiff_t>(at + record));
    journal.pages.push_back(std::move(page));
  }
  return journal;
}

CommitLock::CommitLock(int database_fd) : fd_(database_fd) {
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) throw Failure(kJetDiskIo, "Die Datenbank kann nicht für das Schreiben gesperrt werden.");
}

CommitLock::~CommitLock() { ::flock(fd_, LOCK_UN); }

void WriteJournal(const Journal& journal, const std::string& database, bool sync) {
  const std::string path = JournalPath(database);
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0 && IsDiskFull(errno)) throw WriteFailure(path, errno);
  if (fd < 0) throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht angelegt werden.");
  try {
    WriteAll(fd, 0, EncodeJournal(journal), path);
    if (sync && ::fdatasync(fd) != 0) throw WriteFailure(path, errno);
  } catch (...) {
    // The database is untouched: a journal written in part guards nothing.
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  ::close(fd);
  if (created && sync) SyncFolderOf(path);
}

void FinishJournal(const std::string& database) {
  const std::string path = JournalPath(database);
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht abgeschlossen werden.");
  try {
    WriteAll(fd, 0, std::vector<uint8_t>(kHeaderSize, 0), path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

void RollBack(int database_fd, const Journal& journal, const std::string& database) {
  for (const JournaledPage& page : journal.pages)
    WriteAll(database_fd, uint64_t{page.number} * journal.page_size, page.bytes, database);
  if (::ftruncate(database_fd, static_cast<off_t>(uint64_t{journal.page_count} * journal.page_size)) != 0 ||
      ::fdatasync(database_fd) != 0)
    throw WriteFailure(database, errno);
  RemoveJournal(database);
  SyncFolderOf(database);
}

void RollBackHotJournal(int database_fd, const std::string& database) {
  std::optional<std::vector<uint8_t>> bytes = ReadJournalFile(JournalPath(database));
  if (!bytes) return;
  if (std::optional<Journal> journal = DecodeJournal(*bytes)) {
    RollBack(database_fd, *journal, database);
  } else {
    RemoveJournal(database);
  }
}

void RecoverInterruptedCommit(const std::string& database) {
  if (!MayBeHot(JournalPath(database))) return;
  int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return;
  if (fd < 0)
    throw Failure(kJetNoPermission, "Ein abgebrochenes Schreiben in '" + database +
                                        "' muss zurückgenommen werden, die Datei ist aber schreibgeschützt.");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Under the lock, a journal that has gone meanwhile belonged to a commit that completed.
  CommitLock lock(fd);
  RollBackHotJournal(fd, database);
}

void DeleteFinishedJournal(int database_fd, const std::string& database) {
  const std::string path = JournalPath(database);
  if (::access(path.c_str(), F_OK) != 0) return;
  int locked;
  do locked = ::flock(database_fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) return;
  if (!MayBeHot(path)) ::unlink(path.c_str());
  ::flock(database_fd, LOCK_UN);
}

void DeleteFinishedJournal(const std::string& database) {
  if (::access(JournalPath(database).c_str(), F_OK) != 0) return;
  const int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  DeleteFinishedJournal(fd, database);
  ::close(fd);
}

void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Failure(kJetDiskIo, "Der Ordner '" + folder + "' kann nicht gesichert werden.");
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (synced != 0) throw WriteFailure(folder, synced);
}

}  // namespace tabfix::jet
