// The rollback journal that makes a commit of the writer atomic. Before a
// commit overwrites a page of the file, the page's committed bytes go to
// "<database>-journal" beside it, together with the committed length of the
// file. A commit runs:
//
//   1. take the commit lock (flock on the database file)
//   2. write the journal over the one before and sync it (and its folder
//      when the journal file is new)
//   3. write the changed and the new pages into the database and sync it
//      (a new database skips the syncs of 2 and 3: page_file.h)
//   4. zero the journal's header: the commit point
//   5. release the lock
//
// The journal file stays between commits, so a commit neither creates nor
// deletes a file; the writer deletes it when it closes the database, and the
// object model's Close of a database opened for writing deletes one that a
// writer which died between commits left. A complete journal found when
// nobody holds the lock is hot: its commit was interrupted somewhere in
// step 3, and every open of the database (reading or writing) first puts
// the journal's pages back and cuts the file to the committed length
// (RecoverInterruptedCommit). A journal that begins with the magic but fails
// its checksum was interrupted in step 2, before the database was touched,
// and is deleted; one without the magic is finished.
// Step 4 is not synced: a machine that loses power right after a commit may
// come back with that commit rolled back, never with half of it. The
// independent readers do not know the journal: a file left by a crash is
// sound for them once our engine has opened it.
//
// Journal layout (little endian):
//
//   offset  size  field
//   0       8     magic "TFJRNL01"
//   8       4     page size of the database
//   12      4     page count of the database at the last commit point
//   16      4     number of journaled pages (N)
//   20      4     zero
//   24      8     FNV-1a 64 of bytes 0..23 and of every record
//   32      ...   N records: 4 bytes page number, then the page's bytes
//
// Bytes after the N records are left from a longer journal before it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/file_calls.h"
#include "dbengine/pages/posix_file_calls.h"

namespace tabfix::jet {

struct JournaledPage {
  uint32_t number;
  std::vector<uint8_t> bytes;
};

struct Journal {
  uint32_t page_size = 0;
  uint32_t page_count = 0;  // committed length in pages
  std::vector<JournaledPage> pages;
};

std::string JournalPath(const std::string& database);

std::vector<uint8_t> EncodeJournal(const Journal& journal);
// Empty when the bytes are no complete journal: torn, damaged or foreign.
std::optional<Journal> DecodeJournal(std::span<const uint8_t> bytes);

// Holds the commit lock of an open database file for its lifetime.
class CommitLock {
 public:
  // Waits while another process commits. Throws Failure 3043.
  CommitLock(int database_fd, FileCalls& calls);
  ~CommitLock();
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

 private:
  int fd_;
  FileCalls& calls_;
};

// Every call on a file goes through `calls`. A failed write, sync or close
// of the database or of its journal throws Failure 3026 for a full disk and
// 3043 for any other error (write_failure.h).

// Writes the journal of `database` whole; with `sync`, syncs it, and its
// folder when the file is new. The caller holds the commit lock. Throws
// Failure 3026, 3043, 3051; a journal that could not be written whole is
// removed then (the database has not been touched yet).
void WriteJournal(const Journal& journal, const std::string& database, bool sync, FileCalls& calls);
// Zeroes the header of the journal of `database`: the commit point. Throws
// Failure 3026, 3043, 3051.
void FinishJournal(const std::string& database, FileCalls& calls);

// Puts the journal's pages back into the database open as `database_fd`,
// cuts it to the committed length, syncs it and deletes the journal file.
// The caller holds the commit lock. Throws Failure 3026, 3043, 3051.
void RollBack(int database_fd, const Journal& journal, const std::string& database, FileCalls& calls);
// RollBack with the journal found beside `database`, if it is complete; a
// torn journal is deleted, a finished one left. The caller holds the commit
// lock.
void RollBackHotJournal(int database_fd, const std::string& database, FileCalls& calls);

// Opens `database` and runs RollBackHotJournal under the lock. Nothing to do
// (and no file opened) when there is no journal or a finished one. Throws
// Failure 3051 when a hot or torn journal is there but the file cannot be
// written, 3026, 3043.
void RecoverInterruptedCommit(const std::string& database, FileCalls& calls = PosixFileCalls());

// Deletes the journal of the database open as `database_fd` unless it is
// hot, under the lock; for the writer closing the database. Failures leave
// the journal, which does no harm.
void DeleteFinishedJournal(int database_fd, const std::string& database, FileCalls& calls);
// The same for a database not open here: a finished journal is left by a
// writer that died between commits, and nothing else would delete it.
void DeleteFinishedJournal(const std::string& database);

// Makes a file's creation, renaming or deletion in its folder durable.
void SyncFolderOf(const std::string& path, FileCalls& calls);

}  // namespace tabfix::jet
