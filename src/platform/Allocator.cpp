#include "platform/Allocator.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zembra {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Setting the threshold also stops it moving; the trim threshold keeps its default relation (twice this).
    constexpr int kMmapThreshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
#endif
}

} // namespace zembra
