/*
 * Runs programs with fork and execvp and reads their joined output through a non-blocking pipe.
 * start hands the pid and the read end to a PosixChild, whose methods share the exit status under
 * one lock, so that the pid is signalled only while it is unreaped. The time limit has no timer
 * behind it: it takes effect when readLines or hasTimedOut is called. launchDetached forks twice
 * and learns through a pipe whether exec worked. The recording runner plays the same interface
 * from a script and starts no process.
 */
#include "ChildProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::int64_t nowMs()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}

/** The argument vector exec needs, kept alive by its owner (built before fork:
    the child may only call async-signal-safe functions). */
struct ArgumentVector
{
    explicit ArgumentVector (const juce::StringArray& arguments)
    {
        for (auto& a : arguments)
            storage.push_back (a.toStdString());
        // A separate loop, run once storage has its final size: a growing vector moves its
        // strings, and a short string keeps its characters inside itself, so pointers taken
        // earlier would dangle.
        for (auto& s : storage)
            pointers.push_back (s.data());
        // execvp finds the end of the arguments by this null pointer.
        pointers.push_back (nullptr);
    }

    char* const* get() { return pointers.data(); }

    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

void closeQuietly (int fd)
{
    if (fd >= 0)
        ::close (fd);
}

// Translates the raw waitpid value: a child that returned 3 gives exitCode 3, one ended by SIGKILL
// gives signalled with signal 9 and leaves exitCode at 0.
ChildProcessRunner::ExitStatus statusFrom (int status)
{
    ChildProcessRunner::ExitStatus s;
    s.exited = true;
    if (WIFEXITED (status))
        s.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
    {
        s.signalled = true;
        s.signal = WTERMSIG (status);
    }
    return s;
}

/** Splits complete lines off the front of the buffer. */
juce::StringArray takeLines (std::string& buffer)
{
    juce::StringArray lines;
    // "ab\ncd" yields "ab" and leaves "cd" for the next read. Decoding waits for the line feed, so
    // a UTF-8 character cut in two by a read is whole again by then.
    for (auto lf = buffer.find ('\n'); lf != std::string::npos; lf = buffer.find ('\n'))
    {
        lines.add (juce::String::fromUTF8 (buffer.data(), (int) lf));
        buffer.erase (0, lf + 1);
    }
    return lines;
}

//==============================================================================
class PosixChild : public ChildProcessRunner::Child
{
public:
    // Takes over the pid and the descriptor; the destructor reaps the one and closes the other. A
    // deadline of 0 means no limit.
    PosixChild (pid_t childPid, int outputFd, int timeLimitMs)
        : pid (childPid), readFd (outputFd), deadline (timeLimitMs > 0 ? nowMs() + timeLimitMs : 0)
    {
    }

    ~PosixChild() override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            if (! status.exited)
            {
                ::kill (pid, SIGKILL);
                int raw = 0;
                // This wait blocks, but SIGKILL cannot be caught or ignored, so it does not depend
                // on the child's cooperation. Without it the child would stay a zombie.
                while (::waitpid (pid, &raw, 0) < 0 && errno == EINTR)
                {
                }
                status = statusFrom (raw);
            }
        }
        closeQuietly (readFd);
    }

    juce::StringArray readLines (int timeoutMs) override
    {
        if (eof)
            return {};

        if (deadline > 0)
        {
            checkTimeLimit();
            // With 50 ms left and a timeout of 200 the poll waits 50. Past the deadline it waits 0
            // and still collects output that is already there.
            timeoutMs = (int) std::max<std::int64_t> (0, std::min<std::int64_t> (timeoutMs, deadline - nowMs()));
        }

        pollfd p{readFd, POLLIN, 0};
        // A closed pipe also makes poll return a positive number, so the end of the output is
        // found by the read below.
        if (::poll (&p, 1, timeoutMs) <= 0)
            return {};

        char chunk[4096];
        // Empties the pipe until read reports that nothing is waiting. That relies on the
        // O_NONBLOCK set in start; on a blocking descriptor the last read would hang.
        for (;;)
        {
            const auto n = ::read (readFd, chunk, sizeof (chunk));
            if (n > 0)
            {
                buffer.append (chunk, (size_t) n);
                continue;
            }
            if (n == 0)
                eof = true;
            else if (errno == EINTR)
                continue;
            break;
        }
        return takeLines (buffer);
    }

    bool isOutputFinished() const override { return eof; }

    bool isRunning() override
    {
        std::lock_guard<std::mutex> guard (lock);
        if (status.exited)
            return false;
        int raw = 0;
        // Returns 0 while the child runs. The call that gets the pid back has reaped it, and the
        // status must be stored under the same lock, before kill can look at it.
        const auto r = ::waitpid (pid, &raw, WNOHANG);
        if (r == pid)
        {
            status = statusFrom (raw);
            return false;
        }
        if (r < 0 && errno != EINTR)
        {
            status.exited = true; // not ours to wait for any more
            return false;
        }
        return true;
    }

    bool waitForExit (int timeoutMs) override
    {
        // Asks every 10 ms instead of blocking in waitpid, which leaves the lock free in between
        // for a kill from another thread. A timeout of 0 asks once.
        const auto end = nowMs() + timeoutMs;
        while (isRunning())
        {
            if (nowMs() >= end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
    }

    void kill() override
    {
        // Under the lock: a reaped pid may already belong to another process.
        std::lock_guard<std::mutex> guard (lock);
        if (! status.exited)
            ::kill (pid, SIGKILL);
    }

    bool hasTimedOut() override
    {
        checkTimeLimit();
        return timedOut;
    }

    ChildProcessRunner::ExitStatus getExitStatus() const override
    {
        std::lock_guard<std::mutex> guard (lock);
        return status;
    }

private:
    // Must be called without the lock, because kill takes it and the mutex is not recursive. The
    // kill is sent once; reaping is left to isRunning, waitForExit or the destructor.
    void checkTimeLimit()
    {
        if (deadline > 0 && ! timedOut && nowMs() >= deadline)
        {
            timedOut = true;
            kill();
        }
    }

    const pid_t pid;
    const int readFd;
    const std::int64_t deadline;
    bool eof = false;
    bool timedOut = false;
    std::string buffer;
    // Guards status, and with it the right to signal pid. eof, timedOut and buffer are outside it,
    // so readLines and hasTimedOut belong on one thread.
    mutable std::mutex lock;
    ChildProcessRunner::ExitStatus status;
};
} // namespace

//==============================================================================
ChildProcessRunner& ChildProcessRunner::getDefault()
{
    static PosixChildProcessRunner runner;
    return runner;
}

std::unique_ptr<ChildProcessRunner::Child> PosixChildProcessRunner::start (const juce::StringArray& arguments, int timeLimitMs)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return nullptr;

    ArgumentVector argv (arguments);

    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would hold back the end of the output. The copies dup2 makes lack the flag and
    // survive exec.
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return nullptr;

    const pid_t pid = ::fork();
    if (pid < 0)
    {
        closeQuietly (fds[0]);
        closeQuietly (fds[1]);
        return nullptr;
    }

    // If exec fails, the caller still gets a child, which ends with exit code 255. _exit skips the
    // exit handlers and buffered output copied from the parent.
    if (pid == 0)
    {
        ::dup2 (fds[1], STDOUT_FILENO);
        ::dup2 (fds[1], STDERR_FILENO);
        ::execvp (argv.get()[0], argv.get());
        ::_exit (255);
    }

    ::close (fds[1]);
    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    // The parent's own write end is closed by now; left open, it would keep readLines from ever
    // seeing the end.
    return std::make_unique<PosixChild> (pid, fds[0], timeLimitMs);
}

bool PosixChildProcessRunner::launchDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    ArgumentVector argv (arguments);

    // The exec error comes back through this pipe; a successful exec closes it.
    int errorPipe[2];
    if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
        return false;

    // Two forks: the middle child ends at once and is reaped here, so the program
    // belongs to init, which reaps it whenever it ends; nothing waits for it.
    const pid_t middle = ::fork();
    if (middle < 0)
    {
        closeQuietly (errorPipe[0]);
        closeQuietly (errorPipe[1]);
        return false;
    }

    if (middle == 0)
    {
        const pid_t program = ::fork();
        if (program == 0)
        {
            const int devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                ::dup2 (devNull, STDIN_FILENO);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
            }
            ::execvp (argv.get()[0], argv.get());
            // Saved before write can change errno, then sent to the waiting parent.
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (errorPipe[1], &error, sizeof (error));
            ::_exit (127);
        }
        ::_exit (program < 0 ? 1 : 0);
    }

    ::close (errorPipe[1]);
    int raw = 0;
    while (::waitpid (middle, &raw, 0) < 0 && errno == EINTR)
    {
    }

    int execError = 0;
    ssize_t n;
    // Returns once the last write end is closed, so the parent had to close its own first. 0 bytes
    // mean that exec succeeded and closed the pipe; an int means that it failed.
    while ((n = ::read (errorPipe[0], &execError, sizeof (execError))) < 0 && errno == EINTR)
    {
    }
    ::close (errorPipe[0]);

    // If the second fork failed, the pipe also closes with 0 bytes, so the middle child's exit
    // code has to be checked as well.
    const bool forked = WIFEXITED (raw) && WEXITSTATUS (raw) == 0;
    return forked && n == 0;
}

//==============================================================================
namespace
{
// Plays a script as a child. It counts as running until its lines have been taken by readLines or
// skipped by waitForExit, and with hang set until it is killed too.
class ScriptedChild : public ChildProcessRunner::Child
{
public:
    ScriptedChild (const RecordingChildProcessRunner::Script& s, const juce::StringArray& arguments)
        : script (s)
    {
        // Runs inside RecordingChildProcessRunner::start, which holds the runner's lock: a
        // linesFor that calls back into the same runner would deadlock.
        if (script.linesFor)
            script.lines = script.linesFor (arguments);
    }

    juce::StringArray readLines (int timeoutMs) override
    {
        if (! sent)
        {
            sent = true;
            return script.lines;
        }
        if (! killed && script.hang)
            std::this_thread::sleep_for (std::chrono::milliseconds (std::min (timeoutMs, 20)));
        return {};
    }

    bool isOutputFinished() const override { return sent && (killed || ! script.hang); }

    bool isRunning() override { return isRunningNow(); }

    bool waitForExit (int timeoutMs) override
    {
        if (script.hang && ! killed)
        {
            // Sleeps 20 ms at most, however long the timeout, so that tests of a hanging child
            // stay quick.
            std::this_thread::sleep_for (std::chrono::milliseconds (std::min (timeoutMs, 20)));
            return false;
        }
        sent = true;
        return true;
    }

    void kill() override { killed = true; }

    bool hasTimedOut() override { return false; }

    ChildProcessRunner::ExitStatus getExitStatus() const override
    {
        ChildProcessRunner::ExitStatus s;
        s.exited = ! isRunningNow();
        s.signalled = killed;
        s.signal = killed ? SIGKILL : 0;
        s.exitCode = killed ? 0 : script.exitCode;
        return s;
    }

private:
    bool isRunningNow() const { return ! (sent && (killed || ! script.hang)); }

    // A copy, so changing the runner's script later does not affect a child already started.
    RecordingChildProcessRunner::Script script;
    bool sent = false;
    std::atomic<bool> killed{false};
};
} // namespace

std::unique_ptr<ChildProcessRunner::Child> RecordingChildProcessRunner::start (const juce::StringArray& arguments, int)
{
    std::lock_guard<std::mutex> guard (lock);
    // Recorded before the failure check, so that a refused start can be examined too.
    started.push_back (arguments);
    if (script.failToStart)
        return nullptr;
    return std::make_unique<ScriptedChild> (script, arguments);
}

bool RecordingChildProcessRunner::launchDetached (const juce::StringArray& arguments)
{
    std::lock_guard<std::mutex> guard (lock);
    launched.push_back (arguments);
    return ! script.failToStart;
}

juce::StringArray RecordingChildProcessRunner::lastArguments() const
{
    std::lock_guard<std::mutex> guard (lock);
    // Anything recorded by start wins over launchDetached, whichever came last: after start with
    // "a" and then launchDetached with "b" the answer is "a".
    if (! started.empty())
        return started.back();
    return launched.empty() ? juce::StringArray() : launched.back();
}
