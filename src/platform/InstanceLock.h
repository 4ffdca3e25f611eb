#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** One running application per application data folder. Two processes on one library
    would each take the other's writes for a replaced file and remove each other's
    write-ahead log, so the first start takes an exclusive lock on a file in that
    folder and keeps it while it runs (the system lets go of it when the process dies,
    however it dies). A later start finds it taken and asks the holder, through a pipe
    beside the lock, to bring its window to the front.

    The lock is per open file (flock), so two locks in one process exclude each other
    as two processes do, and its descriptor is closed on exec: no child process keeps
    it after the application has ended. Each home (and each test's scratch home) has a
    folder, and so a lock, of its own.
*/
class InstanceLock : private juce::Timer
{
public:
    enum class State
    {
        held,       ///< this object holds the lock
        taken,      ///< another running start holds it
        unavailable ///< the lock cannot be had here (no folder, no locking on that disk)
    };

    /** Tries once to take the lock in the folder (made when missing). */
    explicit InstanceLock (const juce::File& folder);

    /** Lets go of the lock and of the request pipe. */
    ~InstanceLock() override;

    State getState() const noexcept { return state; }

    /** Why the lock is unavailable, for the log; empty otherwise. */
    const juce::String& getProblem() const noexcept { return problem; }

    //==============================================================================
    // Requests of later starts (the holder's side)

    /** Runs on the message thread for each later start that asked, with its command line. */
    std::function<void (const juce::String& commandLine)> onOtherStart;

    /** One look for requests (what the timer does while the lock is held); it hears at
        most maxRequestsPerLook of them. */
    void checkRequests();

    static constexpr int maxRequestsPerLook = 8;

    //==============================================================================
    // A later start's side

    /** Asks the holder of the folder's lock to bring its window to the front; waits up
        to timeoutMs for a holder that has the lock but not yet its pipe. True when the
        request was handed over. */
    static bool askHolderToShow (const juce::File& folder, const juce::String& commandLine, int timeoutMs = 1000);

    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* requestPipeName = "instance.pipe";

private:
    void openRequestPipe (const juce::File& folder);
    void timerCallback() override { checkRequests(); }

    State state = State::unavailable;
    juce::String problem;
    int lockDescriptor = -1;
    int pipeReader = -1;
    int pipeKeeper = -1; // a writer of its own, so the reader never sees the end of the pipe
    std::string pending;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
