/*
 * Maps errno values of failed writes to Jet failures and writes bytes whole; what PwriteAll
 * returns on failure can go straight into WriteFailure as its error.
 */
#include "dbengine/pages/write_failure.h"

#include <unistd.h>

#include <cerrno>

#include "common/system_error_text.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

Failure WriteFailure(const std::string& path, int error) {
  if (IsDiskFull(error))
    return Failure(kJetDiskFull, "Nicht genügend Speicherplatz auf dem Datenträger: '" + path +
                                     "' kann nicht geschrieben werden.");
  return Failure(kJetDiskIo,
                 "Datenträger- oder Netzwerkfehler beim Schreiben von '" + path + "': " + SystemErrorText(error));
}

int PwriteAll(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // errno is meaningful only after a negative result, so a write of 0 bytes reports EIO; trying
    // it again could loop forever.
    if (put <= 0) return put < 0 ? errno : EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace tabfix::jet
