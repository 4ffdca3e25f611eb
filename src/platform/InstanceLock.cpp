#include "InstanceLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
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
    : folder (folder)
{
    if (! makeFolders (folder))
    {
        problem = "the folder " + folder.getFullPathName() + " cannot be made";
        return;
    }

    // The folder itself first: it can be opened and locked where no file can be made in
    // it (a read-only disk), so that even then a second start never runs on its library.
    folderDescriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
    {
        problem = systemError ("cannot open " + folder.getFullPathName(), errno);
    }
    else if (::flock (folderDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (std::exchange (folderDescriptor, -1));
        if (error == EWOULDBLOCK)
        {
            state = State::taken;
            return;
        }
        problem = systemError ("cannot lock " + folder.getFullPathName(), error);
    }

    // The lock file too, which is all an earlier version of Tessaro looks at; one left
    // there is still locked read-only on a disk that takes no writes.
    const auto path = folder.getChildFile (lockFileName).getFullPathName();
    lockDescriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int openError = errno;
    if (lockDescriptor < 0)
        lockDescriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockDescriptor < 0)
    {
        fileProblem = systemError ("cannot open " + path, openError);
    }
    else if (::flock (lockDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (std::exchange (lockDescriptor, -1));
        if (error == EWOULDBLOCK)
        {
            if (folderDescriptor >= 0)
                ::close (std::exchange (folderDescriptor, -1));
            state = State::taken;
            return;
        }
        fileProblem = systemError ("cannot lock " + path, error);
    }

    if (folderDescriptor < 0 && lockDescriptor < 0)
    {
        problem = problem.isNotEmpty() ? problem + "; " + fileProblem : fileProblem;
        fileProblem = {};
        return;
    }
    problem = {};
    state = State::held;

    // For a person looking: which process holds it.
    const auto pid = std::to_string (::getpid()) + "\n";
    if (lockDescriptor >= 0 && ::ftruncate (lockDescriptor, 0) == 0)
        (void) ! ::pwrite (lockDescriptor, pid.data(), pid.size(), 0);

    removeRepliesOfEndedStarts();
    openRequestPipe();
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
    if (folderDescriptor >= 0)
        ::close (folderDescriptor);
}

void InstanceLock::openRequestPipe()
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
        auto line = pending.substr (0, end);
        pending.erase (0, end + 1);
        if (heard++ >= maxRequestsPerLook)
            continue;

        // "<reply pipe>\t<command line>": the start waits there for word that it was heard.
        std::string reply;
        if (line.rfind (replyPipePrefix, 0) == 0)
            if (const auto tab = line.find ('\t'); tab != std::string::npos)
            {
                reply = line.substr (0, tab);
                line.erase (0, tab + 1);
            }
        if (onOtherStart)
            onOtherStart (juce::String::fromUTF8 (line.data(), (int) line.size()));
        answer (reply);
    }

    // Requests are short lines; a writer that sends no line end is no start of ours.
    if (pending.size() > PIPE_BUF)
        pending.clear();
}

void InstanceLock::answer (const std::string& replyName) const
{
    // Only a pipe of the user's own, named as a start names it, in this folder.
    if (replyName.size() <= std::strlen (replyPipePrefix) || replyName.find_first_not_of ("0123456789", std::strlen (replyPipePrefix)) != std::string::npos)
        return;
    const auto path = folder.getChildFile (replyName).getFullPathName().toStdString();
    const int writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (writer < 0)
        return; // the start gave up waiting
    struct stat info
    {
    };
    if (::fstat (writer, &info) == 0 && isOwnPipe (info))
        (void) ! ::write (writer, "shown\n", 6);
    ::close (writer);
}

void InstanceLock::removeRepliesOfEndedStarts() const
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, juce::String (replyPipePrefix) + "*"))
    {
        const auto pid = file.getFileName().fromFirstOccurrenceOf (replyPipePrefix, false, false);
        if (pid.containsOnly ("0123456789") && ::kill ((pid_t) pid.getLargeIntValue(), 0) != 0 && errno == ESRCH)
            ::unlink (file.getFullPathName().toRawUTF8());
    }
}

InstanceLock::Answer InstanceLock::askHolderToShow (const juce::File& folder, const juce::String& commandLine, int timeoutMs, int answerMs)
{
    const auto path = folder.getChildFile (requestPipeName).getFullPathName().toStdString();

    // A pipe of this start's own for the holder's word, kept open for writing here too so
    // that waiting on it sees no end before the word comes.
    const auto replyName = replyPipePrefix + std::to_string (::getpid());
    const auto replyPath = folder.getChildFile (replyName).getFullPathName().toStdString();
    ::unlink (replyPath.c_str());
    int replyReader = -1, replyKeeper = -1;
    if (::mkfifo (replyPath.c_str(), 0600) == 0)
    {
        replyReader = ::open (replyPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        replyKeeper = replyReader >= 0 ? ::open (replyPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW) : -1;
    }
    const auto endReply = [&] {
        for (const int descriptor : {replyReader, replyKeeper})
            if (descriptor >= 0)
                ::close (descriptor);
        ::unlink (replyPath.c_str());
    };

    // One write of at most PIPE_BUF bytes reaches the reader whole, never mixed with another's.
    auto message = commandLine.replaceCharacters ("\r\n\t", "   ").toStdString();
    if (replyKeeper >= 0)
        message = replyName + "\t" + message;
    if (message.size() >= PIPE_BUF)
        message.resize (PIPE_BUF - 1);
    message += '\n';

    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    bool sent = false;
    for (;;)
    {
        // No pipe yet, or nobody reading it: the holder is still starting.
        const int writer = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (writer >= 0)
        {
            struct stat info
            {
            };
            sent = ::fstat (writer, &info) == 0 && isOwnPipe (info) && ::write (writer, message.data(), message.size()) == (ssize_t) message.size();
            ::close (writer);
            break;
        }
        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            break;
        juce::Thread::sleep (50);
    }
    if (! sent || replyKeeper < 0)
    {
        endReply();
        return sent ? Answer::unconfirmed : Answer::notAsked;
    }

    // A holder that is stopped or busy never answers: the wait has its end.
    const auto answerBy = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, answerMs);
    bool shown = false;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd waiting{replyReader, POLLIN, 0};
        if (::poll (&waiting, 1, now >= answerBy ? 0 : (int) (answerBy - now)) > 0 && (waiting.revents & POLLIN) != 0)
        {
            char word[16];
            shown = ::read (replyReader, word, sizeof (word)) > 0;
            break;
        }
        if (juce::Time::getMillisecondCounter() >= answerBy)
            break;
    }
    endReply();
    return shown ? Answer::shown : Answer::noAnswer;
}
