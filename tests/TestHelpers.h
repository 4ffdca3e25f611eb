#pragma once

#include "TestCheckout.h"

#include <juce_events/juce_events.h>
#include <csignal>
#include <functional>
#include <sys/resource.h>

/** Shared helpers for the unit tests. */
namespace TestHelpers
{
/** A folder for one test, removed when the object goes. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("test", {}, false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Limits how large this process may make a file, as a full disk would: writes past the
    limit fail with EFBIG instead of raising SIGXFSZ. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

/** Runs the message loop until the condition holds or the time runs out. The
    default limit is generous: a passing test returns as soon as the condition
    holds, and a sanitized build on a busy two-core machine can be slow.
*/
inline bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** A real file of the shared corpus, copied into the project's fixtures. */
inline juce::File fixture (const juce::String& relativePath)
{
    return TestCheckout::file ("tests/fixtures").getChildFile (relativePath);
}
} // namespace TestHelpers
