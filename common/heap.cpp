#include "common/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tabfix {
namespace {

constexpr size_t kLargestHeapBlock = 64 << 20;
constexpr size_t kHugePageRoom = 48 << 20;
constexpr uintptr_t kHugePage = 2 << 20;

// Grows the heap by kHugePageRoom and asks for huge pages on the whole
// pages of the new room; it stays free at the top of the heap for later
// blocks. Only address space is taken until the memory is used.
void AskForHugePages() {
  void* room = std::malloc(kHugePageRoom);
  if (room == nullptr) return;
  const auto begin = (reinterpret_cast<uintptr_t>(room) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(room) + kHugePageRoom) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(room);
}

}  // namespace

void PrepareHeap() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  AskForHugePages();
}

}  // namespace tabfix
