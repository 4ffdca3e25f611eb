#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/** Turns the termination signals a desktop session sends at log-out or shutdown
    (SIGTERM, SIGHUP, SIGINT) into an orderly quit on the message thread, so the
    layout is stored on that way out too. The signal handler only records which
    signal came; a timer on the message thread acts on it, where it is safe to log.
*/
class QuitSignalWatcher : private juce::Timer
{
public:
    /** Installs the handlers; the callback runs once, on the message thread, with the
        name of the first signal that came ("SIGTERM"). */
    explicit QuitSignalWatcher (std::function<void (const juce::String& signalName)> onQuitRequested);

    /** Restores the previous handlers. */
    ~QuitSignalWatcher() override;

    /** "SIGTERM", "SIGHUP", "SIGINT", or "signal N" for another number. */
    static juce::String signalName (int signal);

private:
    void timerCallback() override;

    std::function<void (const juce::String&)> callback;
    bool fired = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalWatcher)
};
