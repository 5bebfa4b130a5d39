// The door the writer's file calls go through in production: the C library's
// calls themselves (the crash test's writer replaces the ones that change
// files, to die in the middle of them).
#pragma once

#include "dbengine/pages/file_calls.h"

namespace tabfix::jet {

FileCalls& PosixFileCalls();

}  // namespace tabfix::jet
