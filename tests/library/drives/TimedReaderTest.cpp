#include "library/drives/TimedReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono;

struct Gate
{
    void wait()
    {
        std::unique_lock<std::mutex> guard (lock);
        opened.wait (guard, [this] { return open; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }
        opened.notify_all();
    }

    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

long currentThreadId()
{
    return (long) ::syscall (SYS_gettid);
}

bool threadExists (long id)
{
    return std::filesystem::exists ("/proc/self/task/" + std::to_string (id));
}

TEST (TimedReader, ClosingIdleReadersEndsThemButLeavesAReadInProgress)
{
    auto gate = std::make_shared<Gate>();
    auto hungThread = std::make_shared<std::atomic<long>> (0);
    TimedReader::Read hung ([gate, hungThread] {
        hungThread->store (currentThreadId());
        gate->wait();
    });

    for (int tries = 0; tries < 1000 && hungThread->load() == 0; ++tries)
        std::this_thread::sleep_for (milliseconds (10));
    ASSERT_NE (hungThread->load(), 0);

    std::atomic<long> idleThread{0};
    ASSERT_EQ (TimedReader::run ([&] { idleThread = currentThreadId(); }, 20000, {}), TimedReader::Outcome::done);

    // The reader of the finished read goes back to waiting for work; closing ends it
    // (left alone it would linger for twenty seconds).
    const auto limit = steady_clock::now() + seconds (10);
    while (threadExists (idleThread) && steady_clock::now() < limit)
    {
        TimedReader::closeIdleReaders();
        std::this_thread::sleep_for (milliseconds (10));
    }
    EXPECT_FALSE (threadExists (idleThread));

    // The hung read keeps its thread and still finishes once its file answers.
    EXPECT_TRUE (threadExists (hungThread->load()));
    EXPECT_EQ (hung.waitUntil (steady_clock::now(), {}), TimedReader::Outcome::timedOut);
    gate->release();
    EXPECT_EQ (hung.waitUntil (steady_clock::now() + seconds (20), {}), TimedReader::Outcome::done);

    // Reads after a close get threads of their own.
    bool ran = false;
    EXPECT_EQ (TimedReader::run ([&] { ran = true; }, 20000, {}), TimedReader::Outcome::done);
    EXPECT_TRUE (ran);
}
} // namespace
