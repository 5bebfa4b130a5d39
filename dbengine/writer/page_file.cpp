/*
 * Holds the pages of a database in a cache and a set of dirty numbers, and brings the changes to
 * the disk in Flush. The cache keeps plain bytes: Decode runs when a page is loaded, Encode on a
 * copy when it is written. The first flush of a created file fills a side file and renames it into
 * place; later ones, like those of an opened file, save the old bytes to a journal before
 * overwriting them. A dirty page has to stay cached until it is written, because WriteDirtyPages
 * takes its bytes from there.
 */
#include "dbengine/writer/page_file.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

#include "common/failure.h"
#include "common/system_error_text.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/rc4.h"
#include "dbengine/pages/rollback_journal.h"
#include "dbengine/pages/write_failure.h"

namespace tabfix::jet {
namespace {

// Cached pages beyond this many are dropped once they are written.
constexpr size_t kCachedPages = 4096;

// A short read counts as a failure too, so a page cut off by the end of the file is never taken
// for a whole one.
bool ReadAll(FileCalls& calls, int fd, uint64_t offset, uint8_t* out, size_t length) {
  size_t done = 0;
  return calls.Read(fd, offset, std::span(out, length), done) == 0 && done == length;
}

}  // namespace

std::unique_ptr<WritablePageFile> WritablePageFile::Create(const std::string& path, FileCalls& calls) {
  if (calls.Exists(path)) throw Failure(kJetDatabaseExists, "Die Datenbank '" + path + "' existiert bereits.");
  // A file left here by a crash during an earlier creation is replaced.
  const std::string unpublished = path + "-neu";
  int fd = -1;
  // O_TRUNC empties a leftover file; O_NOFOLLOW makes the open fail on a symbolic link instead of
  // truncating its target.
  const int error = calls.Open(unpublished, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, fd);
  if (error == ENOENT || error == ENOTDIR)
    throw Failure(kJetPathNotFound, "Der Ordner der Datenbank '" + path + "' existiert nicht.");
  if (IsDiskFull(error)) throw WriteFailure(path, error);
  if (error != 0)
    throw Failure(kJetNoPermission, "Die Datenbank '" + path + "' kann nicht angelegt werden: " + SystemErrorText(error) + ".");
  // The non-empty side path also makes the constructor turn sync_each_flush_ off, and it stays off
  // after Publish clears the path.
  return std::unique_ptr<WritablePageFile>(new WritablePageFile(calls, path, unpublished, fd, 0));
}

std::unique_ptr<WritablePageFile> WritablePageFile::Open(const std::string& path, FileCalls& calls) {
  // Comes before the length is taken, since a rollback can cut pages off the end.
  RecoverInterruptedCommit(path, calls);
  int fd = -1;
  const int error = calls.Open(path, O_RDWR | O_CLOEXEC, fd);
  if (error == ENOENT || error == ENOTDIR)
    throw Failure(kJetFileNotFound, "Die Datenbankdatei '" + path + "' wurde nicht gefunden.");
  if (error != 0)
    throw Failure(kJetNoPermission,
                  "Die Datenbankdatei '" + path + "' kann nicht beschrieben werden: " + SystemErrorText(error) + ".");
  bool regular = false;
  uint64_t length = 0;
  // With 4096-byte pages, 12288 bytes make 3 pages and 12289 are refused; an empty file passes
  // with 0 pages. No object owns the descriptor yet, so it is closed here before the throw.
  if (calls.Stat(fd, regular, length) != 0 || !regular || length % kJet4PageSize != 0 ||
      length / kJet4PageSize > UINT32_MAX) {
    calls.Close(fd);
    throw Failure(kJetCorrupt, "Die Länge der Datenbankdatei '" + path + "' ist kein Vielfaches der Seitengröße.");
  }
  return std::unique_ptr<WritablePageFile>(
      new WritablePageFile(calls, path, "", fd, static_cast<uint32_t>(length / kJet4PageSize)));
}

WritablePageFile::~WritablePageFile() {
  // A destructor must not throw, so a failure of this last sync is swallowed. The descriptor is
  // closed only after the sync and the journal's removal, which both use it. A file that was never
  // published is deleted.
  if (unsynced_) Suppressed([&] { SyncFileAndFolder(); });
  if (unpublished_path_.empty()) DeleteFinishedJournal(fd_, path_, calls_);
  calls_.Close(fd_);
  if (!unpublished_path_.empty()) calls_.Unlink(unpublished_path_);
}

std::shared_ptr<std::vector<uint8_t>>& WritablePageFile::Cached(uint32_t number) {
  std::shared_ptr<std::vector<uint8_t>>& slot = cache_[number];
  if (slot) return slot;
  slot = std::make_shared<std::vector<uint8_t>>(kJet4PageSize, 0);
  if (!ReadAll(calls_, fd_, uint64_t{number} * kJet4PageSize, slot->data(), kJet4PageSize)) {
    // The slot already holds a zeroed buffer; left in place, it would be handed out as the page by
    // the next call.
    cache_.erase(number);
    throw Failure(kJetDiskIo, "Seite " + std::to_string(number) + " kann nicht gelesen werden.");
  }
  Decode(number, *slot);
  return slot;
}

void WritablePageFile::EncodePages(uint32_t database_key) {
  // Drops pages decoded under the previous key; page 0 is never encoded, so its copy, changed or
  // not, remains valid. No other page may be dirty at this point, as WriteDirtyPages looks each
  // one up in the cache.
  std::erase_if(cache_, [](const auto& entry) { return entry.first != 0; });
  database_key_ = database_key;
  cipher_.reset();
}

void WritablePageFile::EncryptPages(uint32_t database_key, std::unique_ptr<const OfficePageCipher> cipher) {
  // Must come before the cipher is set, because EncodePages resets it.
  EncodePages(database_key);
  cipher_ = std::move(cipher);
}

void WritablePageFile::Decode(uint32_t number, std::span<uint8_t> bytes) const {
  if (database_key_ == 0 || number == 0) return;
  if (!cipher_) return Rc4Xor(PageKey(database_key_, number), bytes);
  if (Status status = cipher_->Decrypt(PageKey(database_key_, number), bytes); !status)
    throw Failure(status.error().number, status.error().text);
}

// The mirror of Decode. RC4 only XORs a key stream, so the same call encodes and decodes.
void WritablePageFile::Encode(uint32_t number, std::span<uint8_t> bytes) const {
  if (database_key_ == 0 || number == 0) return;
  if (!cipher_) return Rc4Xor(PageKey(database_key_, number), bytes);
  if (Status status = cipher_->Encrypt(PageKey(database_key_, number), bytes); !status)
    throw Failure(status.error().number, status.error().text);
}

Result<Page> WritablePageFile::Read(uint32_t number) {
  if (number >= page_count_)
    return Corrupt("Seite " + std::to_string(number) + " liegt hinter dem Ende der Datei (" +
                   std::to_string(page_count_) + " Seiten).");
  return Page(number, Cached(number));
}

std::vector<uint8_t>& WritablePageFile::Modify(uint32_t number) {
  if (number >= page_count_)
    throw Failure(kJetCorrupt, "Seite " + std::to_string(number) + " liegt hinter dem Ende der Datei.");
  std::shared_ptr<std::vector<uint8_t>>& slot = Cached(number);
  // A Page still holding the buffer lifts the count above 1; the slot then gets a copy to change
  // and the Page keeps the old bytes. A reference from an earlier Modify may afterwards point to
  // the old buffer, so fetch it again after a Read.
  if (slot.use_count() > 1) slot = std::make_shared<std::vector<uint8_t>>(*slot);
  dirty_.insert(number);
  return *slot;
}

std::vector<uint8_t>& WritablePageFile::Blank(uint32_t number) {
  if (number >= page_count_)
    throw Failure(kJetCorrupt, "Seite " + std::to_string(number) + " liegt hinter dem Ende der Datei.");
  std::shared_ptr<std::vector<uint8_t>>& slot = cache_[number];
  // A buffer shared with a Page is replaced, not zeroed, for the same reason as in Modify.
  if (!slot || slot.use_count() > 1) {
    slot = std::make_shared<std::vector<uint8_t>>(kJet4PageSize, 0);
  } else {
    std::fill(slot->begin(), slot->end(), uint8_t{0});
  }
  dirty_.insert(number);
  return *slot;
}

uint32_t WritablePageFile::Append() {
  // The count stops at 16777215, so each page number fits in 24 bits.
  if (page_count_ == UINT32_MAX >> 8) throw Failure(kJetDiskIo, "Die Datenbank hat die größte Seitenzahl erreicht.");
  uint32_t number = page_count_++;
  cache_[number] = std::make_shared<std::vector<uint8_t>>(kJet4PageSize, 0);
  dirty_.insert(number);
  return number;
}

void WritablePageFile::Flush() {
  // A new file is published even when no page is dirty; an existing one without changes is left
  // alone.
  if (!unpublished_path_.empty()) {
    WriteDirtyPages();
    Publish();
  } else if (!dirty_.empty()) {
    FlushJournaled();
  }
  // Reached only when the write succeeded: after a throw the dirty set and the old count still
  // describe what is pending.
  committed_count_ = page_count_;
  dirty_.clear();
  // Possible only now that no page is dirty. References from Modify and Blank end here, while
  // Pages share ownership of their buffers.
  if (cache_.size() > kCachedPages) cache_.clear();
}

// Runs of consecutive pages go out in one call each; encoded and encrypted
// pages from encoded copies.
void WritablePageFile::WriteDirtyPages() {
  // Owns the encoded copies until the last run is out, since an iovec only points at its bytes.
  std::vector<std::vector<uint8_t>> encoded;
  if (database_key_ != 0) encoded.reserve(dirty_.size());
  std::vector<iovec> run;
  uint32_t run_start = 0;
  auto write_run = [&] {
    const int error = run.empty() ? 0 : calls_.Write(fd_, uint64_t{run_start} * kJet4PageSize, run);
    if (error != 0) throw WriteFailure(path_, error);
    run.clear();
  };
  for (uint32_t number : dirty_) {
    // Relies on the ascending order of the set: for pages 3, 4 and 7, page 4 equals 3 + 1 and
    // joins the run, 7 differs from 3 + 2, so 3 and 4 are written first and 7 starts a new run.
    if (!run.empty() && number != run_start + run.size()) write_run();
    if (run.empty()) run_start = number;
    std::vector<uint8_t>* bytes_at = cache_.at(number).get();
    if (database_key_ != 0 && number != 0) {
      bytes_at = &encoded.emplace_back(*bytes_at);
      Encode(number, *bytes_at);
    }
    std::vector<uint8_t>& bytes = *bytes_at;
    run.push_back(iovec{bytes.data(), bytes.size()});
  }
  write_run();
  if (!sync_each_flush_) {
    unsynced_ = true;
  } else if (const int error = calls_.Sync(fd_); error != 0) {
    throw WriteFailure(path_, error);
  }
}

void WritablePageFile::Sync() {
  if (unsynced_) SyncFileAndFolder();
}

// The folder too: a new file's name and its journal's came without a sync.
void WritablePageFile::SyncFileAndFolder() {
  if (const int error = calls_.Sync(fd_); error != 0) throw WriteFailure(path_, error);
  SyncFolderOf(path_, calls_);
  // Cleared last, so a sync that throws is still owed.
  unsynced_ = false;
}

// A new file takes its path complete, and never replaces a file that
// appeared there since Create.
void WritablePageFile::Publish() {
  if (const int error = calls_.RenameNoReplace(unpublished_path_, path_); error != 0) {
    if (error == EEXIST) throw Failure(kJetDatabaseExists, "Die Datenbank '" + path_ + "' existiert bereits.");
    throw WriteFailure(path_, error);
  }
  // Sends later flushes through the journal and keeps the destructor from deleting the file. The
  // descriptor follows the renamed file and stays in use.
  unpublished_path_.clear();
}

// Only pages that existed at the last Flush need their old bytes journaled:
// the rollback cuts every page after them away.
void WritablePageFile::FlushJournaled() {
  CommitLock lock(fd_, calls_);
  // If an earlier rollback failed, its journal is still hot; it is played back first so that the
  // old bytes read below are those of the last finished flush.
  RollBackHotJournal(fd_, path_, calls_);
  Journal journal{kJet4PageSize, committed_count_, {}};
  for (uint32_t number : dirty_) {
    // The set is ascending, so the first new page ends the loop: with 10 committed pages and 3, 10
    // and 11 dirty, only page 3 is journaled.
    if (number >= committed_count_) break;
    JournaledPage page{number, std::vector<uint8_t>(kJet4PageSize)};
    // Read from the disk, as the cache holds the changed bytes; they stay encoded, so the rollback
    // needs no key.
    if (!ReadAll(calls_, fd_, uint64_t{number} * kJet4PageSize, page.bytes.data(), kJet4PageSize))
      throw Failure(kJetDiskIo, "Seite " + std::to_string(number) + " kann nicht gelesen werden.");
    journal.pages.push_back(std::move(page));
  }
  WriteJournal(journal, path_, sync_each_flush_, calls_);
  try {
    WriteDirtyPages();
    FinishJournal(path_, calls_);
  } catch (const Failure&) {
    // Should the rollback fail too, the journal stays hot for the next open.
    Suppressed([&] { RollBack(fd_, journal, path_, calls_); });
    // Leaves Flush before it clears the dirty set, so the changes can be flushed again.
    throw;
  }
}

}  // namespace tabfix::jet
