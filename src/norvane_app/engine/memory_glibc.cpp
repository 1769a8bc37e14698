#include <malloc.h>

#include "norvane_app/engine/internal.h"

namespace engine {

void keep_scan_memory_bounded() {
    // The image library's worker threads allocate large strip buffers, each thread in a heap
    // of its own. With glibc's sliding threshold, a freed buffer raises the size from which
    // blocks are mapped directly, so later buffers land in those heaps and stay resident after
    // the scan; across the steps of one evaluation they add up to more than the image itself.
    // A fixed threshold keeps large buffers mapped, and returned to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace engine
