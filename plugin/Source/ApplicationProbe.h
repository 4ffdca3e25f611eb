#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Finds out, for the log only, whether the application runs: "pgrep -x Tessaro"
    started directly (no shell) on a background thread and given a short time limit, so
    neither the host's message thread nor its audio thread ever waits for it.
*/
class ApplicationProbe : private juce::Thread
{
public:
    /** The command and its limit; tests point them at a stand-in. */
    explicit ApplicationProbe (juce::StringArray command = {"pgrep", "-x", "Tessaro"}, int timeLimitMs = 1000);
    ~ApplicationProbe() override;

    /** Starts a check unless one is still running. Returns at once. */
    void check();

    /** Blocks until the running check (if any) is done; for tests. */
    bool waitUntilIdle (int timeoutMs);

    /** The text of the last finished check, "" when the application was not found;
        "timeout" when the child took too long, "unavailable" when it could not start.
    */
    juce::String getLastResult() const;

private:
    void run() override;

    const juce::StringArray command;
    const int timeLimitMs;
    mutable juce::CriticalSection resultLock;
    juce::String lastResult;
    std::atomic<bool> busy{false};
};
