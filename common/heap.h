// Heap settings for the programs that copy databases.
#pragma once

namespace tabfix {

// Large blocks (index entries, page images) come from the heap and freed
// ones stay there: a block that grows many times then reuses memory whose
// pages are already mapped instead of mapping and touching new ones each
// time. The first part of the heap is backed by transparent huge pages where
// the system grants them on request: a copy touches megabytes of fresh
// memory, and a fault per 4 KB page costs more than the work done on it.
// Called once, first thing in main.
void PrepareHeap();

}  // namespace tabfix
