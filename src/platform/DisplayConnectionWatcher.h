#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Notices that the connection to the X display is gone (the X server ended, the
    session closed). Xlib then calls its I/O error handler and ends the process as
    soon as that returns, so no orderly quit follows: the callback is the last chance
    to say why. It runs on the thread whose display call failed, just before the
    handler that was installed before (the framework's) runs.

    One watcher at a time. Does nothing where Xlib cannot be loaded.
*/
class DisplayConnectionWatcher
{
public:
    explicit DisplayConnectionWatcher (std::function<void()> onConnectionLost);

    /** Puts the handler that was there before back, unless another replaced ours since. */
    ~DisplayConnectionWatcher();

    bool isWatching() const noexcept { return installed; }

private:
    static int connectionLost (void* display);

    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (DisplayConnectionWatcher)
};
