#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <thread>

// The give-back's thread yields the cores to the window's: only the thread lowered
// loses its share, never the process (the window's thread among them).
TEST (ThreadPriority, LowersTheCallingThreadOnly)
{
    const int before = currentThreadNice();
    int lowered = before;
    std::thread worker ([&] {
        lowerCurrentThreadPriority();
        lowered = currentThreadNice();
    });
    worker.join();
    EXPECT_EQ (lowered, 10);
    EXPECT_EQ (currentThreadNice(), before);
}
