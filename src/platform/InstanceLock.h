#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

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

    The folder itself is locked as well as the file: where the folder takes no writes (a
    read-only disk) no lock file can be made, and the folder's lock alone still keeps a
    second start off its library. A later start waits a bounded time for the holder's
    word, through a pipe of its own, that the window was brought to the front.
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

    /** Held by the folder's lock alone, why the lock file could not be had (the folder
        takes no writes, say); empty otherwise. */
    const juce::String& getLockFileProblem() const noexcept { return fileProblem; }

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

    enum class Answer
    {
        shown,       ///< the holder heard the request and brought its window to the front
        noAnswer,    ///< the request was handed over, but no word came back in time (stopped, or busy)
        unconfirmed, ///< handed over with no way to hear back (the folder takes no new pipe)
        notAsked     ///< no holder's pipe to hand it to
    };

    /** Asks the holder of the folder's lock to bring its window to the front; waits up
        to timeoutMs for a holder that has the lock but not yet its pipe, then up to
        answerMs for its word that it did. Never waits longer. */
    static Answer askHolderToShow (const juce::File& folder, const juce::String& commandLine, int timeoutMs = 1000, int answerMs = 1000);

    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* requestPipeName = "instance.pipe";
    /** A later start's own pipe for the holder's word: this and its process id. */
    static constexpr const char* replyPipePrefix = "instance.reply-";

private:
    void openRequestPipe();
    void answer (const std::string& replyName) const;
    void removeRepliesOfEndedStarts() const;
    void timerCallback() override { checkRequests(); }

    const juce::File folder;
    State state = State::unavailable;
    juce::String problem, fileProblem;
    int folderDescriptor = -1;
    int lockDescriptor = -1;
    int pipeReader = -1;
    int pipeKeeper = -1; // a writer of its own, so the reader never sees the end of the pipe
    std::string pending;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
