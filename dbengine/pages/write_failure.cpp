#include "dbengine/pages/write_failure.h"

#include <cerrno>
#include <cstring>

#include "dbengine/pages/result.h"

namespace tabfix::jet {

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

Failure WriteFailure(const std::string& path, int error) {
  if (IsDiskFull(error))
    return Failure(kJetDiskFull, "Nicht genügend Speicherplatz auf dem Datenträger: '" + path +
                                     "' kann nicht geschrieben werden.");
  return Failure(kJetDiskIo,
                 "Datenträger- oder Netzwerkfehler beim Schreiben von '" + path + "': " + std::strerror(error));
}

}  // namespace tabfix::jet
