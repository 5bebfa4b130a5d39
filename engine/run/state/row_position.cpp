/*
 * Keeps a table name, a row number and a flag in a mapped file and reads them back in a later
 * process. The constructor writes header and name whole, maps the file shared and keeps two
 * pointers into the mapping, through which the setters store. A static pointer to the latest
 * constructed object lets a Writing scope reach it without being handed one. Read needs no
 * mapping: it takes the file apart through a stream and refuses header values out of range.
 */
#include "engine/run/state/row_position.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/failure.h"
#include "common/system_error_text.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix {
namespace {

constexpr char kMagic[8] = {'T', 'F', 'Z', 'E', 'I', 'L', 'E', '2'};
constexpr size_t kRowAt = 8;
constexpr size_t kWritingAt = 16;
constexpr size_t kLengthAt = 20;
constexpr size_t kNameAt = 24;
constexpr uint32_t kLongestName = 4096;

// The engine has one thread.
RowPosition* newest = nullptr;

Failure PositionFailure(const std::string& path) {
  // Taken first, since building the message strings may change errno.
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    return Failure(jet::kJetDiskFull, "Nicht genügend Speicherplatz auf dem Datenträger: '" + path +
                                          "' kann nicht geschrieben werden.");
  return Failure(kErrPathFileAccess, "Pfad-/Dateizugriffsfehler: " + path + ": " + SystemErrorText(error));
}

}  // namespace

std::optional<RowPosition::At> RowPosition::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> head(kNameAt);
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || std::memcmp(head.data(), kMagic, 8) != 0)
    return std::nullopt;
  At at;
  uint32_t writing = 0;
  uint32_t length = 0;
  std::memcpy(&at.row, &head[kRowAt], sizeof at.row);
  std::memcpy(&writing, &head[kWritingAt], sizeof writing);
  std::memcpy(&length, &head[kLengthAt], sizeof length);
  // A position made with an empty table name has length 0, so its file reads as none.
  if (length == 0 || length > kLongestName || at.row < kBeforeRows || writing > 1) return std::nullopt;
  at.writing = writing == 1;
  at.table.resize(length);
  if (!in.read(at.table.data(), length)) return std::nullopt;
  return at;
}

RowPosition::RowPosition(const std::string& path, const std::string& table) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(table.size(), kLongestName));
  // Zero filled, so the mark at byte 16 starts as 0.
  std::vector<char> bytes(kNameAt + length);
  std::memcpy(bytes.data(), kMagic, 8);
  const int64_t before = kBeforeRows;
  std::memcpy(&bytes[kRowAt], &before, sizeof before);
  std::memcpy(&bytes[kLengthAt], &length, sizeof length);
  std::memcpy(&bytes[kNameAt], table.data(), length);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw PositionFailure(path);
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  void* map = written ? ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (!written || map == MAP_FAILED) {
    // Built before the close, which may change errno.
    Failure failure = PositionFailure(path);
    ::close(fd);
    throw failure;
  }
  ::close(fd);
  map_ = map;
  size_ = bytes.size();
  // A mapping starts on a page boundary, so bytes 8 and 16 are aligned for their types.
  row_ = reinterpret_cast<volatile int64_t*>(static_cast<char*>(map) + kRowAt);
  writing_ = reinterpret_cast<volatile uint32_t*>(static_cast<char*>(map) + kWritingAt);
  newest = this;
}

RowPosition::~RowPosition() {
  // An older position going away must not unhook a newer one.
  if (newest == this) newest = nullptr;
  ::munmap(map_, size_);
}

RowPosition::Writing::Writing() : position_(newest) {
  if (position_ == nullptr) return;
  // Kept so that an inner scope, on ending, leaves the outer one's mark at 1.
  was_ = *position_->writing_ != 0;
  position_->SetWriting(true);
}

RowPosition::Writing::~Writing() {
  // The position may have ended or been replaced during the scope; the comparison keeps the store
  // off an unmapped address.
  if (position_ != nullptr && position_ == newest) position_->SetWriting(was_);
}

}  // namespace tabfix
