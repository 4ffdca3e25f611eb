#pragma once

/** Gives the system back the memory the process freed but still holds.

    The C library keeps freed blocks for later allocations, on the heap of the thread that
    made them. A list of a million rows made in parts on workers and let go later leaves
    hundreds of megabytes resident that nothing uses until lists as long are made again on
    those threads.
*/
namespace MemoryRelease
{
/** Returns the unused pages of every heap to the system. Any thread; it walks each heap,
    so on a large one it takes milliseconds: call it off the message thread. */
void giveBackFreePages();
} // namespace MemoryRelease
