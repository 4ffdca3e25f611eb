#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "platform/InstanceLock.h"

#include <array>
#include <cerrno>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using Answer = InstanceLock::Answer;

/** A later start's ask, made from another thread as another process would make it,
    while this thread's message loop runs the holder. */
Answer askWhileTheHolderRuns (const juce::File& folder, const juce::String& commandLine)
{
    std::atomic<bool> done{false};
    Answer answer = Answer::notAsked;
    std::thread asker ([&] {
        answer = InstanceLock::askHolderToShow (folder, commandLine, 1000, 60000);
        done = true;
    });
    TestHelpers::pumpUntil ([&] { return done.load(); }, 120000);
    asker.join();
    return answer;
}

/** The lock held in a scratch folder of its own, and the command lines it heard. */
struct HeldLock
{
    HeldLock()
    {
        lock.onOtherStart = [this] (const juce::String& commandLine) { heard.add (commandLine); };
    }

    TestHelpers::ScratchFolder scratch;
    const juce::File folder = scratch / "Tessaro";
    InstanceLock lock{folder};
    juce::StringArray heard;
};

juce::Array<juce::File> replyPipes (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, juce::String (InstanceLock::replyPipePrefix) + "*");
}
} // namespace

// One holder per folder: a second lock on the same folder finds it taken (also inside
// one process), another folder is another lock, and the lock is free again once its
// holder has let go.
TEST (InstanceLock, OneHolderPerFolderUntilItLetsGo)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "Tessaro";

    auto first = std::make_unique<InstanceLock> (folder);
    EXPECT_EQ (first->getState(), InstanceLock::State::held) << first->getProblem();
    EXPECT_TRUE (folder.isDirectory());
    {
        InstanceLock second (folder);
        EXPECT_EQ (second.getState(), InstanceLock::State::taken);
        InstanceLock elsewhere (scratch / "Other home");
        EXPECT_EQ (elsewhere.getState(), InstanceLock::State::held);
    }
    EXPECT_EQ (InstanceLock (folder).getState(), InstanceLock::State::taken) << "a start that found it taken keeps nothing";

    first.reset();
    EXPECT_EQ (InstanceLock (folder).getState(), InstanceLock::State::held);
}

// Starts made together also make the folders together: whichever of them finds a folder
// already made by another still takes part, so exactly one holds the lock.
TEST (InstanceLock, StartsMadeTogetherOnANewHomeLeaveExactlyOneHolder)
{
    for (int round = 0; round < 20; ++round)
    {
        TestHelpers::ScratchFolder scratch;
        const auto folder = (scratch / "home").getChildFile (".config/Tessaro");

        constexpr int starts = 6;
        std::array<std::unique_ptr<InstanceLock>, starts> locks;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < starts; ++i)
            threads.emplace_back ([&, i] {
                while (! go.load())
                    std::this_thread::yield();
                locks[(size_t) i] = std::make_unique<InstanceLock> (folder);
            });
        go = true;
        for (auto& thread : threads)
            thread.join();

        int held = 0, taken = 0;
        for (const auto& lock : locks)
        {
            held += lock->getState() == InstanceLock::State::held ? 1 : 0;
            taken += lock->getState() == InstanceLock::State::taken ? 1 : 0;
            EXPECT_TRUE (lock->getProblem().isEmpty()) << lock->getProblem();
        }
        ASSERT_EQ (held, 1) << "round " << round;
        ASSERT_EQ (taken, starts - 1) << "round " << round;
    }
}

// A child process the application started (a helper, a file opener) must not keep the
// lock once the application has ended: the next start would be turned away for good.
TEST (InstanceLock, AChildProcessDoesNotKeepTheLock)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "Tessaro";
    auto lock = std::make_unique<InstanceLock> (folder);
    ASSERT_EQ (lock->getState(), InstanceLock::State::held);

    // The parent of a vfork-style spawn goes on before the child's close-on-exec
    // descriptors are closed, so the child says when it runs as the new program: a word
    // on a pipe, written from the shell's own code once its exec has finished.
    int ready[2];
    ASSERT_EQ (::pipe2 (ready, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ (::posix_spawn_file_actions_init (&actions), 0);
    ::posix_spawn_file_actions_adddup2 (&actions, ready[1], STDOUT_FILENO);

    pid_t child = -1;
    std::string program = "/bin/sh", flag = "-c", script = "echo ready; exec sleep 30";
    char* argv[] = {program.data(), flag.data(), script.data(), nullptr};
    const int spawned = ::posix_spawn (&child, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (ready[1]);
    ASSERT_EQ (spawned, 0);
    const std::unique_ptr<void, std::function<void (void*)>> ended (&child, [] (void* pid) {
        ::kill (*static_cast<pid_t*> (pid), SIGKILL);
        ::waitpid (*static_cast<pid_t*> (pid), nullptr, 0);
    });

    char word[8] = {};
    ssize_t got = -1;
    do
        got = ::read (ready[0], word, sizeof (word) - 1);
    while (got < 0 && errno == EINTR);
    ::close (ready[0]);
    ASSERT_GT (got, 0) << "the child never ran as its new program";
    EXPECT_STREQ (word, "ready\n");

    lock.reset();
    EXPECT_EQ (InstanceLock (folder).getState(), InstanceLock::State::held);
}

// A later start hands its command line to the holder, which hears it on the message
// thread; with nobody holding the lock there is nobody to ask, and the asking ends.
TEST (InstanceLock, ALaterStartAsksTheHolderToShowItsWindow)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "Tessaro";
    {
        InstanceLock idle (folder); // leaves its pipe behind, with no reader
    }
    EXPECT_EQ (InstanceLock::askHolderToShow (folder, "--first", 200), Answer::notAsked);

    InstanceLock holder (folder);
    ASSERT_EQ (holder.getState(), InstanceLock::State::held);
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (folder.getChildFile (InstanceLock::requestPipeName).getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "only the user's own starts may ask";

    juce::StringArray heard;
    bool onMessageThread = false;
    holder.onOtherStart = [&] (const juce::String& commandLine) {
        heard.add (commandLine);
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    EXPECT_EQ (askWhileTheHolderRuns (folder, "song.mid"), Answer::shown);
    EXPECT_EQ (askWhileTheHolderRuns (folder, "two\nlines\tand a tab"), Answer::shown);
    EXPECT_EQ (heard, juce::StringArray ("song.mid", "two lines and a tab"));
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (replyPipes (folder).isEmpty()) << "each start takes its own pipe away";
}

// A holder that never looks at its pipe (stopped, or its window busy) is told as one that
// did not answer once the wait for its word is over; the request it hears later finds
// nobody waiting, and answers nothing. A line naming a pipe that is no start's own gets
// no word.
TEST (InstanceLock, AHolderThatDoesNotAnswerIsToldSo)
{
    HeldLock held;
    const auto& folder = held.folder;
    auto& heard = held.heard;
    ASSERT_EQ (held.lock.getState(), InstanceLock::State::held);

    EXPECT_EQ (InstanceLock::askHolderToShow (folder, "song.mid", 1000, 100), Answer::noAnswer);
    EXPECT_TRUE (replyPipes (folder).isEmpty());
    held.lock.checkRequests();
    EXPECT_EQ (heard, juce::StringArray ("song.mid"));

    const auto elsewhere = (held.scratch / "elsewhere.pipe").getFullPathName().toStdString();
    ASSERT_EQ (::mkfifo (elsewhere.c_str(), 0600), 0);
    const int listener = ::open (elsewhere.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (listener, 0);
    const int request = ::open (folder.getChildFile (InstanceLock::requestPipeName).getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (request, 0);
    const std::string line = std::string (InstanceLock::replyPipePrefix) + "1/../../elsewhere.pipe\tcrafted\n";
    ASSERT_EQ (::write (request, line.data(), line.size()), (ssize_t) line.size());
    ::close (request);
    held.lock.checkRequests();
    EXPECT_EQ (heard, juce::StringArray ("song.mid", "crafted"));
    char word[8];
    EXPECT_LE (::read (listener, word, sizeof (word)), 0) << "nothing written to a pipe outside the folder";
    ::close (listener);
}

// Whatever was left under the pipe's name (a link to a pipe elsewhere, a pipe open to
// all, a plain file) is not taken as the pipe: the holder makes its own, and what a link
// led to is left as it was.
TEST (InstanceLock, TheHolderMakesItsOwnPipeInPlaceOfWhatWasLeftThere)
{
    TestHelpers::ScratchFolder scratch;
    const auto elsewhere = (scratch / "elsewhere.pipe").getFullPathName().toStdString();
    ASSERT_EQ (::mkfifo (elsewhere.c_str(), 0600), 0);

    const struct
    {
        const char* what;
        std::function<bool (const std::string& path)> leave;
    } leftOvers[] = {
        {"a link to a pipe", [&] (const std::string& path) { return ::symlink (elsewhere.c_str(), path.c_str()) == 0; }},
        {"a pipe open to all", [] (const std::string& path) { return ::mkfifo (path.c_str(), 0600) == 0 && ::chmod (path.c_str(), 0666) == 0; }},
        {"a plain file", [] (const std::string& path) { return juce::File (path).replaceWithText ("left"); }},
    };
    for (const auto& leftOver : leftOvers)
    {
        SCOPED_TRACE (leftOver.what);
        const auto folder = scratch / leftOver.what;
        ASSERT_TRUE (folder.createDirectory());
        const auto pipe = folder.getChildFile (InstanceLock::requestPipeName).getFullPathName().toStdString();
        ASSERT_TRUE (leftOver.leave (pipe));

        InstanceLock holder (folder);
        ASSERT_EQ (holder.getState(), InstanceLock::State::held);
        struct stat info
        {
        };
        ASSERT_EQ (::lstat (pipe.c_str(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u);

        juce::StringArray heard;
        holder.onOtherStart = [&] (const juce::String& commandLine) { heard.add (commandLine); };
        EXPECT_EQ (askWhileTheHolderRuns (folder, "song.mid"), Answer::shown);
        EXPECT_EQ (heard, juce::StringArray ("song.mid"));
    }
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (elsewhere.c_str(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "what the link led to stays";
}

// A peer writing without end into the pipe is heard a few lines at a time, and a start
// that asks after it still gets through.
TEST (InstanceLock, AFloodOfRequestsIsHeardAFewAtATime)
{
    HeldLock held;
    const auto& folder = held.folder;
    auto& heard = held.heard;
    ASSERT_EQ (held.lock.getState(), InstanceLock::State::held);

    const auto pipe = folder.getChildFile (InstanceLock::requestPipeName).getFullPathName();
    const int flooder = ::open (pipe.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (flooder, 0);
    const std::string lines (8192, '\n');
    ASSERT_GT (::write (flooder, lines.data(), lines.size()), 0);

    held.lock.checkRequests();
    EXPECT_GE (heard.size(), 1);
    EXPECT_LE (heard.size(), InstanceLock::maxRequestsPerLook);

    for (int look = 0; look < 8; ++look)
        held.lock.checkRequests();
    ::close (flooder);
    heard.clear();
    ASSERT_EQ (askWhileTheHolderRuns (folder, "song.mid"), Answer::shown);
    EXPECT_EQ (heard, juce::StringArray ("song.mid"));
}

// Where no lock can be had (the folder's place holds a file), the state says so with a
// reason, and the application runs without it rather than not at all.
TEST (InstanceLock, NoLockWhereTheFolderCannotBeMade)
{
    TestHelpers::ScratchFolder scratch;
    const auto notAFolder = scratch / "Tessaro";
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));

    InstanceLock lock (notAFolder);
    EXPECT_EQ (lock.getState(), InstanceLock::State::unavailable);
    EXPECT_TRUE (lock.getProblem().contains (notAFolder.getFullPathName())) << lock.getProblem();
    EXPECT_EQ (InstanceLock::askHolderToShow (notAFolder, {}, 0), Answer::notAsked);
}

// On a disk that takes no writes no lock file can be made (or an old one written): the
// folder's own lock still lets exactly one start hold it, and a start that finds it
// taken does not run. A start of an earlier version, which locks only the file, keeps
// a later one off too, and that one leaves the folder unlocked.
TEST (InstanceLock, TheFolderItselfKeepsASecondStartOffWhereNoLockFileCanBeMade)
{
    const struct
    {
        const char* name;
        bool lockFileLeft;
    } disks[] = {{"no lock file yet", false}, {"a lock file left from before", true}};
    for (const auto& disk : disks)
    {
        SCOPED_TRACE (disk.name);
        TestHelpers::ScratchFolder scratch;
        const auto folder = scratch / "Tessaro";
        TestHelpers::ReadOnlyDisk readOnly (folder, [&] (const juce::File& f) {
            if (disk.lockFileLeft)
                f.getChildFile (InstanceLock::lockFileName).replaceWithText ("4711\n");
        });
        if (! readOnly.ready())
            GTEST_SKIP() << "no right to mount a disk here";

        InstanceLock first (folder);
        ASSERT_EQ (first.getState(), InstanceLock::State::held) << first.getProblem();
        EXPECT_EQ (first.getLockFileProblem().isEmpty(), disk.lockFileLeft) << first.getLockFileProblem();
        InstanceLock second (folder);
        EXPECT_EQ (second.getState(), InstanceLock::State::taken) << second.getProblem();
        EXPECT_EQ (InstanceLock::askHolderToShow (folder, "song.mid", 0, 0), Answer::notAsked) << "no pipe can be made there";
    }

    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "Tessaro";
    ASSERT_TRUE (folder.createDirectory());
    const int earlier = ::open (folder.getChildFile (InstanceLock::lockFileName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (earlier, 0);
    ASSERT_EQ (::flock (earlier, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ (InstanceLock (folder).getState(), InstanceLock::State::taken);
    ::close (earlier);
    EXPECT_EQ (InstanceLock (folder).getState(), InstanceLock::State::held);
}
