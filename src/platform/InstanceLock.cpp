#include "InstanceLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String systemError (const juce::String& what, int error)
{
    return what + ": " + juce::String::fromUTF8 (std::strerror (error));
}

// Two starts on a new home make its folders together: a folder the other start made
// first counts as made (juce::File::createDirectory fails then), or both would run
// without the lock.
bool makeFolders (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || ! makeFolders (parent))
        return false;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || folder.isDirectory();
}

// Open to nobody else either: another user's process must not ask, nor read the lines.
bool isOwnPipe (const struct stat& info)
{
    return S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}
} // namespace

InstanceLock::InstanceLock (const juce::File& folder)
{
    if (! makeFolders (folder))
    {
        problem = "the folder " + folder.getFullPathName() + " cannot be made";
        return;
    }

    const auto path = folder.getChildFile (lockFileName).getFullPathName();
    lockDescriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockDescriptor < 0)
    {
        problem = systemError ("cannot open " + path, errno);
        return;
    }

    if (::flock (lockDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (std::exchange (lockDescriptor, -1));
        if (error == EWOULDBLOCK)
            state = State::taken;
        else
            problem = systemError ("cannot lock " + path, error);
        return;
    }

    state = State::held;

    // For a person looking: which process holds it.
    const auto pid = std::to_string (::getpid()) + "\n";
    if (::ftruncate (lockDescriptor, 0) == 0)
        (void) ! ::pwrite (lockDescriptor, pid.data(), pid.size(), 0);

    openRequestPipe (folder);
    startTimer (250);
}

InstanceLock::~InstanceLock()
{
    stopTimer();
    if (pipeKeeper >= 0)
        ::close (pipeKeeper);
    if (pipeReader >= 0)
        ::close (pipeReader);
    // The lock file itself stays: another start may already have it open, waiting.
    if (lockDescriptor >= 0)
        ::close (lockDescriptor);
}

void InstanceLock::openRequestPipe (const juce::File& folder)
{
    const auto path = folder.getChildFile (requestPipeName).getFullPathName().toStdString();

    // Only the holder makes the pipe; anything else under its name is left from elsewhere.
    struct stat info
    {
    };
    if (::lstat (path.c_str(), &info) == 0 && ! isOwnPipe (info))
        ::unlink (path.c_str());
    if (::mkfifo (path.c_str(), 0600) != 0 && errno != EEXIST)
        return;

    pipeReader = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (pipeReader < 0)
        return;
    if (::fstat (pipeReader, &info) != 0 || ! isOwnPipe (info))
    {
        ::close (std::exchange (pipeReader, -1));
        return;
    }
    pipeKeeper = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
}

void InstanceLock::checkRequests()
{
    if (pipeReader < 0)
        return;

    // A peer may write without end: one look reads a request's worth and hears a few of
    // what it holds; what is still in the pipe waits for the next look.
    char buffer[PIPE_BUF];
    if (const auto got = ::read (pipeReader, buffer, sizeof (buffer)); got > 0)
        pending.append (buffer, (size_t) got);

    int heard = 0;
    for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
    {
        const auto commandLine = juce::String::fromUTF8 (pending.data(), (int) end);
        pending.erase (0, end + 1);
        if (onOtherStart && heard++ < maxRequestsPerLook)
            onOtherStart (commandLine);
    }

    // Requests are short lines; a writer that sends no line end is no start of ours.
    if (pending.size() > PIPE_BUF)
        pending.clear();
}

bool InstanceLock::askHolderToShow (const juce::File& folder, const juce::String& commandLine, int timeoutMs)
{
    const auto path = folder.getChildFile (requestPipeName).getFullPathName().toStdString();

    // One write of at most PIPE_BUF bytes reaches the reader whole, never mixed with another's.
    auto message = commandLine.replaceCharacters ("\r\n", "  ").toStdString();
    if (message.size() >= PIPE_BUF)
        message.resize (PIPE_BUF - 1);
    message += '\n';

    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        // No pipe yet, or nobody reading it: the holder is still starting.
        const int writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (writer >= 0)
        {
            struct stat info
            {
            };
            const bool sent = ::fstat (writer, &info) == 0 && isOwnPipe (info) && ::write (writer, message.data(), message.size()) == (ssize_t) message.size();
            ::close (writer);
            return sent;
        }
        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            return false;
        juce::Thread::sleep (50);
    }
}
