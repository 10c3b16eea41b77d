#include "pilloscope/base/free_memory.hpp"

#include <malloc.h>

namespace pilloscope {

void give_large_blocks_back_when_freed() {
    // A fixed threshold also keeps glibc's trim threshold at its default of 128 KiB.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace pilloscope
