#pragma once
// Giving the heap's free memory back to the system.

namespace pilloscope {

// From now on every block of a mebibyte or more is mapped on its own and unmapped when freed,
// on whichever thread. glibc otherwise raises its mapping threshold to the largest block freed
// so far, so the next read buffers of that size come from the arena of the thread that reads
// them, and a helper thread's arena keeps the top it freed: malloc_trim releases only the main
// arena's. Call it once, early in main, before other threads start.
void give_large_blocks_back_when_freed();

} // namespace pilloscope
