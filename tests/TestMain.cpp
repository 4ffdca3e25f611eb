#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestProcess.h"
#include "config/ConfigurationManager.h"
#include "library/LibraryTestSupport.h"
#include "library/drives/TimedReader.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "platform/ScratchEnvironment.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
#ifdef __SANITIZE_ADDRESS__
std::size_t countThreads()
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it ("/proc/self/task", error), end; ! error && it != end; it.increment (error))
        ++count;
    return count;
}

// The leak checker stops every thread at exit and reads their stacks; one that is
// still on its way out (stopped just before) can crash it. Wait until the count of
// threads has held still for a moment.
void waitForEndingThreads()
{
    using namespace std::chrono;
    const auto limit = steady_clock::now() + seconds (5);
    auto count = countThreads();
    auto stableSince = steady_clock::now();

    while (steady_clock::now() < limit && steady_clock::now() - stableSince < milliseconds (200))
    {
        std::this_thread::sleep_for (milliseconds (10));
        const auto now = countThreads();
        if (now != count)
        {
            count = now;
            stableSince = steady_clock::now();
        }
    }
}
#endif

} // namespace

int main (int argc, char** argv)
{
    const auto scratch = TestProcess::enterScratch ("tessaro-tests");
    if (scratch.empty())
        return 2;
    LibraryTest::lifeAttacher() = [] (SqliteDatabase& db) { LibraryFileLife::of (db); };

    const int result = TestProcess::runAll (argc, argv, [] {
        TimedReader::closeIdleReaders();

        // A message box a test left open would be deleted after JUCE's timer thread at
        // shutdown and crash the process: name it and close it while JUCE still runs.
        auto& modal = *juce::ModalComponentManager::getInstance();
        const auto leftOpen = modal.getNumModalComponents();
        for (int i = leftOpen; --i >= 0;)
            if (auto* left = modal.getModalComponent (i))
                std::fprintf (stderr, "left open after the tests: %s \"%s\"\n", typeid (*left).name(), left->getName().toRawUTF8());
        modal.cancelAllModalComponents();
        // Every test runs in a process of its own, so this wait is paid once a test:
        // long enough for the closed boxes' deletion, short where none was left.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (leftOpen > 0 ? 100 : 10);
    });

    ScratchEnvironment::remove (scratch);
#ifdef __SANITIZE_ADDRESS__
    waitForEndingThreads();
    // Leaks are looked for now, with the tests' threads ended, not at exit while static
    // destructors end others: the checker can crash on a thread that ends under it.
    __lsan_do_leak_check();
#endif
    return result;
}
