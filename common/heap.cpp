#include "common/heap.h"

#include <malloc.h>

namespace tabfix {

void KeepLargeBlocksOnTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace tabfix
