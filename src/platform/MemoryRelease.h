#pragma once

#include <cstddef>

/** Gives the system back the memory the process freed but still holds.

    The C library keeps freed blocks for later allocations, on the heap of the thread that
    made them. A list of a million rows made in parts on workers and let go later, or the
    pictures workers drew for rows shown a moment, leave hundreds of megabytes resident
    that nothing uses until as much is made again on those threads.
*/
namespace MemoryRelease
{
/** Returns the unused pages of every heap to the system, when the heaps hold at least
    minimumFree bytes unused. Any thread; it walks each heap, so on a large one it takes
    milliseconds: call it off the message thread. */
void giveBackFreePages (size_t minimumFree = 0);
} // namespace MemoryRelease
