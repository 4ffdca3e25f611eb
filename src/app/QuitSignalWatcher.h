#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/** Turns the termination signals a desktop session sends at log-out or shutdown
    (SIGTERM, SIGHUP, SIGINT) into an orderly quit on the message thread, so the
    layout is stored on that way out too. The signal handler only sets a flag; a
    timer on the message thread acts on it.
*/
class QuitSignalWatcher : private juce::Timer
{
public:
    /** Installs the handlers; the callback runs once, on the message thread. */
    explicit QuitSignalWatcher (std::function<void()> onQuitRequested);

    /** Restores the previous handlers. */
    ~QuitSignalWatcher() override;

private:
    void timerCallback() override;

    std::function<void()> callback;
    bool fired = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalWatcher)
};
