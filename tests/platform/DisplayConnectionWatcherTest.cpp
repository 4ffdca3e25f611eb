#include <gtest/gtest.h>

#include "platform/DisplayConnectionWatcher.h"

#include <dlfcn.h>

namespace
{
using IoErrorHandler = int (*) (void*);
using SetIoErrorHandler = IoErrorHandler (*) (IoErrorHandler);

juce::StringArray calls;

int recordingHandler (void*)
{
    calls.add ("previous handler");
    return 0;
}

/** Xlib's handler setter, loaded as the watcher loads it; the handler in place is read
    by setting it and putting it back. */
struct Xlib
{
    Xlib()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library != nullptr)
            set = reinterpret_cast<SetIoErrorHandler> (dlsym (library, "XSetIOErrorHandler"));
    }

    ~Xlib()
    {
        if (library != nullptr)
            dlclose (library);
    }

    IoErrorHandler current() const
    {
        const auto handler = set (nullptr);
        set (handler);
        return handler;
    }

    void* library = nullptr;
    SetIoErrorHandler set = nullptr;
};
} // namespace

// Xlib ends the process once its I/O error handler returns: the watcher's callback runs
// first, then the handler that was there before (the framework's, which stops the loop).
TEST (DisplayConnectionWatcher, SaysTheDisplayIsGoneBeforeThePreviousHandlerRuns)
{
    Xlib xlib;
    if (xlib.set == nullptr)
        GTEST_SKIP() << "no libX11 here";

    const auto original = xlib.set (&recordingHandler);
    calls.clear();
    {
        DisplayConnectionWatcher watcher ([] { calls.add ("watcher"); });
        ASSERT_TRUE (watcher.isWatching());
        const auto installed = xlib.current();
        ASSERT_NE (installed, &recordingHandler);

        installed (nullptr);
        EXPECT_EQ (calls, juce::StringArray ({"watcher", "previous handler"}));
    }

    EXPECT_EQ (xlib.current(), &recordingHandler) << "the handler before it is back";
    xlib.set (original);
}
