#include "uMemoryPolicy.h"

#include <cstdlib> // names the C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ApplyProgramMemoryPolicy()
{
#if defined(__GLIBC__)
    // No block gets a mapping of its own (a block too large for a thread's
    // heap still does: the allocator falls back to one).
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeepLimitBytes));
#endif
}
