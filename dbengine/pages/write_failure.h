// The failure of writing, syncing or extending a database file or its
// journal, numbered by its cause as Jet numbers it, and a write of bytes
// whole that reports the cause.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/failure.h"

namespace tabfix::jet {

// Whether `error` (an errno value) says that there is no room for the data:
// a full disk, an exhausted quota, or the process's file-size limit.
bool IsDiskFull(int error);

// 3026 (kJetDiskFull) when IsDiskFull(error), else 3043 (kJetDiskIo) with
// the system's text for `error`. `path` names the file that was written.
Failure WriteFailure(const std::string& path, int error);

// Writes `bytes` whole at `offset`, again after a short or interrupted
// write; 0, or the errno of the write that failed (EIO for one that wrote
// nothing).
int PwriteAll(int fd, uint64_t offset, std::span<const uint8_t> bytes);

}  // namespace tabfix::jet
