// Heap settings for the programs that copy databases.
#pragma once

namespace tabfix {

// Large blocks (index entries, page images) come from the heap and freed
// ones stay there: a block that grows many times then reuses memory whose
// pages are already mapped instead of mapping and touching new ones each
// time. Called once, first thing in main.
void KeepLargeBlocksOnTheHeap();

}  // namespace tabfix
