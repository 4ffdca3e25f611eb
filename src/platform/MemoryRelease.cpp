#include "MemoryRelease.h"

#include <malloc.h>

namespace MemoryRelease
{
void giveBackFreePages (size_t minimumFree)
{
    if (minimumFree > 0 && mallinfo2().fordblks < minimumFree)
        return;
    // Keeps no slack at the top of the main heap: every free page goes back.
    malloc_trim (0);
}
} // namespace MemoryRelease
