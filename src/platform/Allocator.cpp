#include "platform/Allocator.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zembra {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Setting the threshold also stops it moving. Below it, reusing heap pages that are already mapped is what
    // keeps reading the identity file and the task cache fast; above it lie the buffers whose size follows the
    // vault's.
    constexpr int kMmapThreshold = 16 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

} // namespace zembra
