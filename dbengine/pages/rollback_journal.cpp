/*
 * Keeps the former content of database pages in a file beside the database, so that an interrupted
 * commit can be undone. WriteJournal has to complete before the database changes, and
 * FinishJournal follows once the changes are written; it clears the header, which turns a hot
 * journal into a finished one. Recovery takes the database lock, decodes a hot journal, writes the
 * old pages back and deletes the journal. Checksum and length tell a complete journal from one cut
 * short.
 */
#include "dbengine/pages/rollback_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/system_error_text.h"
#include "dbengine/pages/byte_view.h"
#include "dbengine/pages/byte_writer.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"
#include "dbengine/pages/write_failure.h"

namespace tabfix::jet {
namespace {

constexpr char kMagic[8] = {'T', 'F', 'J', 'R', 'N', 'L', '0', '1'};
// The header holds the magic at 0, page size at 8, page count at 12, record count at 16, four zero
// bytes at 20 and the checksum at 24. The page records follow it.
constexpr size_t kHeaderSize = 32;
constexpr size_t kChecksumOffset = 24;
constexpr uint32_t kLargestPageSize = 4096;

// The running hash is a parameter so that one checksum can continue over separate ranges.
uint64_t Fnv1a(uint64_t hash, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
  return hash;
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

// Leaves out bytes 24 to 31, the checksum's own field. The journal must have at least kHeaderSize
// bytes.
uint64_t Checksum(std::span<const uint8_t> journal) {
  return Fnv1a(Fnv1a(kFnvStart, journal.first(kChecksumOffset)), journal.subspan(kHeaderSize));
}

int WriteWhole(FileCalls& calls, int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  const iovec buffer{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  return calls.Write(fd, offset, std::span(&buffer, 1));
}

// Whether the journal at `path` may be hot: false when there is none or
// when it can be read and does not begin with the magic.
bool MayBeHot(const std::string& path, FileCalls& calls) {
  int fd = -1;
  // Failures other than a missing file count as hot: the journal may hold pages the database
  // needs.
  if (const int error = calls.Open(path, O_RDONLY | O_CLOEXEC, fd); error != 0) return error != ENOENT;
  uint8_t magic[sizeof kMagic] = {};
  size_t got = 0;
  const int error = calls.Read(fd, 0, magic, got);
  calls.Close(fd);
  return error != 0 || (got == sizeof magic && std::memcmp(magic, kMagic, sizeof kMagic) == 0);
}

// The journal's bytes; nothing when there is no journal or a finished one.
std::optional<std::vector<uint8_t>> ReadJournalFile(const std::string& path, FileCalls& calls) {
  if (!MayBeHot(path, calls)) return std::nullopt;
  int fd = -1;
  const int opened = calls.Open(path, O_RDONLY | O_CLOEXEC, fd);
  // The journal may have been deleted since MayBeHot opened it.
  if (opened == ENOENT) return std::nullopt;
  if (opened != 0) throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht gelesen werden.");
  bool regular = false;
  uint64_t length = 0;
  std::vector<uint8_t> bytes;
  bool ok = calls.Stat(fd, regular, length) == 0 && regular;
  if (ok) bytes.resize(static_cast<size_t>(length));
  size_t got = 0;
  ok = ok && calls.Read(fd, 0, bytes, got) == 0 && got == bytes.size();
  calls.Close(fd);
  // Reporting no journal here would let the caller go on with a half-written database.
  if (!ok) throw Failure(kJetDiskIo, "Das Journal '" + path + "' kann nicht gelesen werden.");
  return bytes;
}

void RemoveJournal(const std::string& database, FileCalls& calls) {
  // A journal that is already gone is as good as deleted.
  if (const int error = calls.Unlink(JournalPath(database)); error != 0 && error != ENOENT)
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
  // Comes last, as the checksum covers the records appended above.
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
  // 64-bit arithmetic keeps a damaged count from wrapping the length. With 4096-byte pages a
  // record takes 4100 bytes, so three pages make 32 + 12300 = 12332.
  const uint64_t record = 4 + uint64_t{journal.page_size};
  const uint64_t length = kHeaderSize + count * record;
  // The size test has to come first, since first(length) needs that many bytes. Bytes beyond the
  // length are accepted: WriteJournal reuses a file without shortening it, so the rest of a
  // longer, older journal may follow.
  if (bytes.size() < length || view.U64(kChecksumOffset) != Checksum(bytes.first(length))) return std::nullopt;
  for (size_t at = kHeaderSize; at < length; at += record) {
    JournaledPage page{view.U32(at), {}};
    // RollBack cuts the file to page_count pages, so a record beyond that could not be restored.
    if (page.number >= journal.page_count) return std::nullopt;
    page.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at + 4), bytes.begin() + static_cast<ptrdiff_t>(at + record));
    journal.pages.push_back(std::move(page));
  }
  return journal;
}

// The descriptor must stay open until the destructor has released the lock.
CommitLock::CommitLock(int database_fd, FileCalls& calls) : fd_(database_fd), calls_(calls) {
  if (calls_.Lock(fd_) != 0) throw Failure(kJetDiskIo, "Die Datenbank kann nicht für das Schreiben gesperrt werden.");
}

CommitLock::~CommitLock() { calls_.Unlock(fd_); }

void WriteJournal(const Journal& journal, const std::string& database, bool sync, FileCalls& calls) {
  const std::string path = JournalPath(database);
  const std::vector<uint8_t> bytes = EncodeJournal(journal);
  bool created = false;
  int fd = -1;
  // A finished journal is reused in place; only when there is none is a new file created, and
  // O_EXCL then refuses one that appeared in between.
  int error = calls.Open(path, O_WRONLY | O_CLOEXEC, fd);
  if (error == ENOENT) {
    error = calls.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fd);
    created = error == 0;
  }
  if (IsDiskFull(error)) throw WriteFailure(path, error);
  if (error != 0)
    throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht angelegt werden: " + SystemErrorText(error) + ".");
  error = WriteWhole(calls, fd, 0, bytes);
  if (error == 0 && sync) error = calls.Sync(fd);
  // Closes after a failed write too, but the first error is the one reported.
  if (const int closed = calls.Close(fd); error == 0) error = closed;
  if (error != 0) {
    // The database is untouched: a journal written in part guards nothing.
    calls.Unlink(path);
    throw WriteFailure(path, error);
  }
  // A new file's folder entry can be lost in a power failure until the folder is synced; a reused
  // file has its entry already.
  if (created && sync) SyncFolderOf(path, calls);
}

void FinishJournal(const std::string& database, FileCalls& calls) {
  const std::string path = JournalPath(database);
  int fd = -1;
  if (calls.Open(path, O_WRONLY | O_CLOEXEC, fd) != 0)
    throw Failure(kJetNoPermission, "Das Journal '" + path + "' kann nicht abgeschlossen werden.");
  // Zeros replace the magic, so MayBeHot answers false from here on. The file and its old records
  // stay for reuse.
  int error = WriteWhole(calls, fd, 0, std::vector<uint8_t>(kHeaderSize, 0));
  if (const int closed = calls.Close(fd); error == 0) error = closed;
  if (error != 0) throw WriteFailure(path, error);
}

// The journal goes only after the restored pages are synced. If this is interrupted earlier, the
// journal is still there and the same writes can be repeated.
void RollBack(int database_fd, const Journal& journal, const std::string& database, FileCalls& calls) {
  for (const JournaledPage& page : journal.pages)
    if (const int error = WriteWhole(calls, database_fd, uint64_t{page.number} * journal.page_size, page.bytes); error != 0)
      throw WriteFailure(database, error);
  // Removes pages the commit appended: with 4096-byte pages and a page_count of 10, a file grown
  // to 12 pages goes back to 40960 bytes.
  if (const int error = calls.Truncate(database_fd, uint64_t{journal.page_count} * journal.page_size); error != 0)
    throw WriteFailure(database, error);
  if (const int error = calls.Sync(database_fd); error != 0) throw WriteFailure(database, error);
  RemoveJournal(database, calls);
  SyncFolderOf(database, calls);
}

void RollBackHotJournal(int database_fd, const std::string& database, FileCalls& calls) {
  std::optional<std::vector<uint8_t>> bytes = ReadJournalFile(JournalPath(database), calls);
  if (!bytes) return;
  if (std::optional<Journal> journal = DecodeJournal(*bytes)) {
    RollBack(database_fd, *journal, database, calls);
  } else {
    // A journal with the magic but a failed check is taken as cut short while being written,
    // before the database changed, so there is nothing to restore.
    RemoveJournal(database, calls);
  }
}

void RecoverInterruptedCommit(const std::string& database, FileCalls& calls) {
  // A first look without the lock spares opening the database for writing. RollBackHotJournal
  // looks again under the lock.
  if (!MayBeHot(JournalPath(database), calls)) return;
  int fd = -1;
  const int error = calls.Open(database, O_RDWR | O_CLOEXEC, fd);
  if (error == ENOENT || error == ENOTDIR) return;
  if (error != 0)
    throw Failure(kJetNoPermission, "Ein abgebrochenes Schreiben in '" + database +
                                        "' muss zurückgenommen werden, die Datei ist aber schreibgeschützt.");
  // Declared before the lock, so it is destroyed after it: unlock first, then close.
  struct Closer {
    FileCalls& calls;
    int fd;
    ~Closer() { calls.Close(fd); }
  } closer{calls, fd};
  // Under the lock, a journal that has gone meanwhile belonged to a commit that completed.
  CommitLock lock(fd, calls);
  RollBackHotJournal(fd, database, calls);
}

void DeleteFinishedJournal(int database_fd, const std::string& database, FileCalls& calls) {
  const std::string path = JournalPath(database);
  if (!calls.Exists(path) || calls.Lock(database_fd) != 0) return;
  // Checked under the lock, because a writer may have reused the file since Exists. A journal that
  // may be hot is left for recovery.
  if (!MayBeHot(path, calls)) calls.Unlink(path);
  calls.Unlock(database_fd);
}

void DeleteFinishedJournal(const std::string& database) {
  FileCalls& calls = PosixFileCalls();
  if (!calls.Exists(JournalPath(database))) return;
  int fd = -1;
  // Read access is enough for the lock. Failure is ignored, as a finished journal left behind does
  // no harm.
  if (calls.Open(database, O_RDONLY | O_CLOEXEC, fd) != 0) return;
  DeleteFinishedJournal(fd, database, calls);
  calls.Close(fd);
}

void SyncFolderOf(const std::string& path, FileCalls& calls) {
  size_t slash = path.rfind('/');
  // "a.db" gives ".", "/a.db" gives "/", and "/data/a.db" gives "/data".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (const int error = calls.SyncFolder(folder); error != 0) throw WriteFailure(folder, error);
}

}  // namespace tabfix::jet
