// A Jet 4 database file opened for writing: the one door through which the
// writer reads and changes pages. Changed pages stay in memory until Flush
// writes them; reads see the changed pages, so the format layer's readers
// (definitions, rows, long values, indexes) work on what is being written.
//
// Flush is atomic: a crash at any moment leaves the file as the last Flush
// or the one before left it (rollback_journal.h). A new file is written
// beside its path and appears under it at its first Flush, complete.
//
// A file opened with Open is synced at every Flush. A file made by Create is
// synced once, by Sync or when it is closed: until then its flushes are
// atomic against the death of the process (the journal is written before
// the pages it guards, and the kernel keeps both for the next open), but a
// machine that loses power meanwhile may leave the new file damaged. A new
// file is rebuilt from its source, so its flushes are spared the syncs,
// which cost more than the writing itself.
//
// Every call on the file and its journal goes through the FileCalls given
// to Create or Open, which must outlive the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dbengine/pages/file_calls.h"
#include "dbengine/pages/office_crypt_page_source.h"
#include "dbengine/pages/page_source.h"
#include "dbengine/pages/posix_file_calls.h"

namespace tabfix::jet {

class WritablePageFile : public PageSource {
 public:
  // Starts a new, empty file; it takes the path at the first Flush. Throws
  // Failure 3204 when the path exists, 3044 when its folder does not, 3026
  // when the disk is full, 3051 when it cannot be created otherwise.
  static std::unique_ptr<WritablePageFile> Create(const std::string& path, FileCalls& calls = PosixFileCalls());
  // Opens an existing Jet 4 file for writing, after rolling back a commit a
  // crash interrupted. Throws Failure 3024 when it does not exist, 3051 when
  // it cannot be written, 3049 when its length is no whole number of pages.
  static std::unique_ptr<WritablePageFile> Open(const std::string& path, FileCalls& calls = PosixFileCalls());
  ~WritablePageFile() override;
  WritablePageFile(const WritablePageFile&) = delete;
  WritablePageFile& operator=(const WritablePageFile&) = delete;

  uint32_t PageSize() const override { return kJet4PageSize; }
  uint32_t PageCount() const override { return page_count_; }
  Result<Page> Read(uint32_t number) override;

  // The bytes of an existing page, to be changed in place; the page is
  // written by the next Flush. Pages handed out by Read keep their bytes.
  std::vector<uint8_t>& Modify(uint32_t number);
  // An existing page, zeroed to be written anew; its old bytes are not read.
  std::vector<uint8_t>& Blank(uint32_t number);
  // A new zero page at the end of the file.
  uint32_t Append();

  // Writes every changed page and syncs the file, in one step that a crash
  // cannot split. A failed write, sync, close or extension of the file or of
  // its journal throws Failure 3026 for a full disk (also a quota or a
  // file-size limit) and 3043 for any other error (write_failure.h); the
  // file is then put back as the last Flush left it, or, when even that
  // fails, its journal stays for the next open to do so. The changes stay
  // pending. Throws 3204 when a new file's path has been taken meanwhile.
  void Flush();
  // Makes every Flush so far durable on the disk. Throws Failure 3026, 3043.
  void Sync();
  // Every page but page 0 is RC4-encoded on the disk with the key
  // (database_key XOR page number), as the header of an "encrypted" file
  // says; Read and Modify see the pages decoded. Set before reading pages
  // other than page 0.
  void EncodePages(uint32_t database_key);
  // Every page but page 0 is encrypted on the disk by `cipher` for its block
  // key (database_key XOR page number), as an encrypted ACE file says; Read
  // and Modify see the pages decrypted. Set before reading pages other than
  // page 0. A cipher that fails throws its failure.
  void EncryptPages(uint32_t database_key, std::unique_ptr<const OfficePageCipher> cipher);
  // Pages changed or added since the last Flush.
  size_t PendingPages() const { return dirty_.size(); }
  const std::string& path() const { return path_; }

 private:
  WritablePageFile(FileCalls& calls, std::string path, std::string unpublished_path, int fd, uint32_t page_count)
      : calls_(calls), path_(std::move(path)), unpublished_path_(std::move(unpublished_path)), fd_(fd),
        page_count_(page_count), committed_count_(page_count), sync_each_flush_(unpublished_path_.empty()) {}
  std::shared_ptr<std::vector<uint8_t>>& Cached(uint32_t number);
  void WriteDirtyPages();
  void Publish();
  void FlushJournaled();
  void SyncFileAndFolder();
  // The bytes of a page as read from the disk made plain, and the reverse.
  void Decode(uint32_t number, std::span<uint8_t> bytes) const;
  void Encode(uint32_t number, std::span<uint8_t> bytes) const;

  FileCalls& calls_;
  std::string path_;
  std::string unpublished_path_;  // where a new file is written until its first Flush
  int fd_;
  uint32_t page_count_;
  uint32_t committed_count_;  // page count at the last Flush
  bool sync_each_flush_;
  bool unsynced_ = false;  // flushed without a sync since the last one
  uint32_t database_key_ = 0;  // pages are encoded when not 0
  std::unique_ptr<const OfficePageCipher> cipher_;  // encrypted, not RC4-encoded, when set
  std::map<uint32_t, std::shared_ptr<std::vector<uint8_t>>> cache_;
  std::set<uint32_t> dirty_;
};

}  // namespace tabfix::jet
