#pragma once

#include "library/drives/TimedReader.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/** Runs a piece of code in a forked child whose memory is watched, so that a reader
    that takes a huge file whole, or waits on a pipe, fails a test instead of taking
    the test run (or the machine) down with it.
*/
namespace BoundedChild
{
struct Outcome
{
    bool finished = false; // the body returned and the child ended normally
    juce::String ending;   // how it ended otherwise: "blocked", "killed by signal 6", ...
    juce::String text;     // what the body returned
    double peakGrowthMb = 0.0;
};

inline long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (std::string (field).size()));
    return -1;
}

/** The body runs in the child with its address space allowed to grow by spareBytes at
    most (not under the address sanitizer, whose shadow memory no such limit allows);
    its peak resident growth is measured from the peak reset at its start. A child that
    has not answered after hangSeconds is taken as blocked and killed. */
inline Outcome runOnce (const std::function<juce::String()>& body, rlim_t spareBytes, int hangSeconds)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {false, "no pipe", {}, 0.0};

    // The child has only the thread that forks: readers idle in other threads of an
    // earlier test would take its reads and never run them.
    TimedReader::closeIdleReaders();

    const auto child = ::fork();
    if (child == 0)
    {
        ::close (fds[0]);
#if ! defined(__SANITIZE_ADDRESS__)
        if (const auto vmKb = statusKb ("VmSize:"); vmKb > 0)
        {
            const rlimit limit{(rlim_t) vmKb * 1024 + spareBytes, (rlim_t) vmKb * 1024 + spareBytes};
            ::setrlimit (RLIMIT_AS, &limit);
        }
#endif
        std::ofstream ("/proc/self/clear_refs") << "5"; // the peak is now what is resident
        const auto before = statusKb ("VmRSS:");
        std::string answer;
        try
        {
            answer = body().toStdString();
        }
        catch (const std::exception& e)
        {
            answer = std::string ("exception: ") + e.what();
        }
        const auto peak = statusKb ("VmHWM:");
        answer = std::to_string (peak - before) + "\n" + answer;
        for (size_t done = 0; done < answer.size();)
        {
            const auto n = ::write (fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        ::_exit (0);
    }

    ::close (fds[1]);
    Outcome outcome;
    std::string received;
    bool blocked = false;

    for (;;)
    {
        pollfd watch{fds[0], POLLIN, 0};
        if (::poll (&watch, 1, hangSeconds * 1000) <= 0)
        {
            blocked = true;
            ::kill (child, SIGKILL);
            break;
        }
        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        received.append (buffer, (size_t) n);
    }
    ::close (fds[0]);

    int status = 0;
    ::waitpid (child, &status, 0);

    if (blocked)
        outcome.ending = "blocked";
    else if (WIFSIGNALED (status))
        outcome.ending = "killed by signal " + juce::String (WTERMSIG (status));
    else if (const auto newline = received.find ('\n'); newline == std::string::npos)
        outcome.ending = "ended without an answer";
    else
    {
        outcome.finished = true;
        outcome.peakGrowthMb = std::stol (received.substr (0, newline)) / 1024.0;
        outcome.text = juce::String::fromUTF8 (received.c_str() + newline + 1);
    }

    return outcome;
}

inline Outcome run (const std::function<juce::String()>& body, rlim_t spareBytes = (rlim_t) 1 << 30, int hangSeconds = 60)
{
    auto outcome = runOnce (body, spareBytes, hangSeconds);
#if defined(__SANITIZE_ADDRESS__)
    // This address sanitizer does not hold its allocator's locks across a fork: a child
    // forked while another thread allocates can wait forever on a lock nobody holds.
    // A body that truly blocks blocks again.
    if (outcome.ending == "blocked")
        outcome = runOnce (body, spareBytes, hangSeconds);
#endif
    return outcome;
}

/** A file of `size` bytes that begins with a valid MIDI header of one track and holds
    zeros after it, made sparse so that it costs no disk. */
inline bool makeSparseMidiFile (const juce::File& file, juce::int64 size)
{
    const unsigned char header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0};
    if (! file.replaceWithData (header, sizeof (header)))
        return false;
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}
} // namespace BoundedChild
