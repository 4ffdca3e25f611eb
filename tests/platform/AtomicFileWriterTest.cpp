/*
 * These tests check what AtomicFileWriter leaves on disk after a write: content, permissions,
 * links and stray temporary files. Each works in a scratch folder, puts something at the target
 * path, writes, then looks at the path again with the small helpers below. Two ways of treating
 * links are told apart: writeText puts a file in place of a link to a regular file, while
 * writeTextThroughLinks keeps the link and replaces the file it leads to. A refused or failed
 * write must report an error and leave what was there before.
 */
#include "TestHelpers.h"
#include "platform/AtomicFileWriter.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Counts in two passes, visible files and folders first, then files whose names begin with a dot,
// so a temporary file left under a hidden name shows up in the total. Hidden folders are not
// counted.
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}

// Follows links, so for a link this is the mode of the file it leads to. The mask drops the type
// bits but keeps set-user-ID, set-group-ID and sticky. If stat fails, the zeroed struct gives 0.
mode_t modeOf (const juce::File& file)
{
    struct stat info
    {};
    stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}
} // namespace

TEST (AtomicFileWriter, WritesNewFileAndReplacesOldOne)
{
    TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "config.json";

    ASSERT_TRUE (AtomicFileWriter::writeText (target, "first").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "first");

    // A umask can only be read by setting another one, so it is set to 0 and put straight back. A
    // new file should get what the umask leaves of 0666: with 022 that is 0644.
    const auto umaskNow = ::umask (0);
    ::umask (umaskNow);
    EXPECT_EQ (modeOf (target), 0666 & ~umaskNow);

    // Narrower than the usual mode of a new file, so a replacement that took the default instead
    // of the old mode would be noticed.
    chmod (target.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (AtomicFileWriter::writeText (target, juce::String::fromUTF8 ("second \xc3\xa9")).wasOk());
    EXPECT_EQ (target.loadFileAsString(), juce::String::fromUTF8 ("second \xc3\xa9"));
    EXPECT_EQ (modeOf (target), (mode_t) 0600) << "a replaced file keeps its permissions";
    EXPECT_EQ (filesIn (scratch.get()), 1) << "no temporary file is left behind";
}

TEST (AtomicFileWriter, OwnerOnlyCopiesAreReadableByTheOwnerAlone)
{
    TestHelpers::ScratchFolder scratch;
    const auto umaskNow = ::umask (0); // the widest a umask allows
    const auto fresh = scratch / "fresh.mid";
    const auto replaced = scratch / "replaced.mid";
    replaced.replaceWithText ("old");
    // Readable by all beforehand, so keeping the old mode, as an ordinary write does, would fail
    // the check for 0600 below.
    chmod (replaced.getFullPathName().toRawUTF8(), 0644);

    const juce::MemoryBlock bytes ("MThd", 4);
    // Both results are kept and asserted only once the umask is back: a failing ASSERT returns at
    // once and would leave the whole process with a umask of 0.
    const auto wroteFresh = AtomicFileWriter::writeBlock (fresh, bytes, AtomicFileWriter::Access::ownerOnly);
    const auto wroteReplaced = AtomicFileWriter::writeBlock (replaced, bytes, AtomicFileWriter::Access::ownerOnly);
    ::umask (umaskNow);

    ASSERT_TRUE (wroteFresh.wasOk());
    ASSERT_TRUE (wroteReplaced.wasOk());
    EXPECT_EQ (modeOf (fresh), (mode_t) 0600);
    EXPECT_EQ (modeOf (replaced), (mode_t) 0600) << "never the wider mode of the file it replaces";
    EXPECT_EQ (replaced.getSize(), 4);
}

TEST (AtomicFileWriter, CutShortWriteKeepsOldFileAndReportsFailure)
{
    TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "settings.json";
    ASSERT_TRUE (AtomicFileWriter::writeText (target, "old content").wasOk());

    // 65,536 bytes of text against a limit of 4096, so the write fails part of the way and not at
    // the start.
    const juce::String large = juce::String::repeatedString ("x", 64 * 1024);
    juce::Result result = juce::Result::ok();
    {
        // The inner block ends the limit before the checks, so it covers the one write and nothing
        // after it.
        TestHelpers::FileSizeLimit limit (4096);
        result = AtomicFileWriter::writeText (target, large);
    }

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "old content");
    // The old file is the only entry, so the half-written copy has been removed as well.
    EXPECT_EQ (filesIn (scratch.get()), 1);
}

TEST (AtomicFileWriter, RefusesPathsItCannotWriteSafely)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "folder";
    folder.createDirectory();

    // Targets that must fail before any content lands: one that is a folder, one whose parent does
    // not exist, and one with no path at all.
    struct Case
    {
        const char* what;
        juce::File target;
    };

    const Case cases[] = {
        {"a folder", folder},
        {"a missing folder", (scratch / "missing").getChildFile ("file.mid")},
        {"an empty path", juce::File()},
    };

    for (const auto& c : cases)
        EXPECT_TRUE (AtomicFileWriter::writeText (c.target, "x").failed()) << c.what;

    EXPECT_TRUE (folder.isDirectory());
}

namespace
{
/** What is at the path, links not followed: the type bits and the device numbers. */
struct NodeKind
{
    mode_t type = 0;
    dev_t device = 0;

    bool operator== (const NodeKind& other) const { return type == other.type && device == other.device; }
};

// Gives the zero NodeKind when nothing is at the path, which equals no existing node, since each
// existing one has a type. The device numbers tell one device node from another of the same type.
NodeKind nodeAt (const juce::File& file)
{
    struct stat info
    {};
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return {(mode_t) (info.st_mode & S_IFMT), info.st_rdev};
}

// Binding a local socket is what makes its node in the file system. False means the path was too
// long or a call failed.
bool makeSocket (const juce::File& file)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    // The path must be shorter than the array so that a zero from the initialised struct still
    // ends it: with the 108 bytes Linux has, 107 is the longest that fits.
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::copy (path.begin(), path.end(), address.sun_path);
    const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    if (fd >= 0)
        close (fd); // the node stays after the socket is closed
    return bound;
}
} // namespace

// Renaming a file over a pipe, socket or device node would silently take it away, so the writer
// has to look at the target's kind first and name it in the error.
TEST (AtomicFileWriter, RefusesToReplaceWhatIsNoRegularFile)
{
    TestHelpers::ScratchFolder scratch;

    struct Case
    {
        const char* what;
        juce::String name;
        // Puts the node at the given path and returns whether that worked, so a failed setup is
        // not mistaken for a refusal.
        std::function<bool (const juce::File&)> make;
        const char* says;
    };

    std::vector<Case> cases = {
        {"a named pipe", "pipe.mid", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }, "named pipe"},
        {"a socket", "socket.mid", makeSocket, "socket"},
        {"a folder", "folder.mid", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "folder"},
        {"a link to a named pipe", "link.mid", [&scratch] (const juce::File& f) {
             // The link is judged by what it leads to: this one is refused, while a link to a
             // regular file is replaced in the next test.
             const auto pipe = scratch / "linked-pipe";
             return mkfifo (pipe.getFullPathName().toRawUTF8(), 0644) == 0 && pipe.createSymbolicLink (f, true);
         },
         "named pipe"},
    };

    // A device node with the numbers of /dev/null, made only here and only when allowed.
    if (geteuid() == 0)
        cases.push_back ({"a device node", "null.mid", [] (const juce::File& f) {
                              return mknod (f.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
                          },
                          "device"});

    for (const auto& c : cases)
    {
        const auto target = scratch / c.name;
        ASSERT_TRUE (c.make (target)) << c.what;
        // Taken with lstat, so in the link case the link itself must survive, not only the pipe
        // behind it.
        const auto before = nodeAt (target);

        const auto result = AtomicFileWriter::writeText (target, "MThd");

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.says)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains ("not a regular file")) << result.getErrorMessage();
        EXPECT_TRUE (nodeAt (target) == before) << c.what << " is still what it was";
        // The pattern matches hidden names with ".tmp-" in them: a refusal must leave no such file
        // beside the target.
        EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles, ".*.tmp-*"), 0) << c.what;
    }
}

TEST (AtomicFileWriter, ReplacesLinkItselfNeverItsTarget)
{
    TestHelpers::ScratchFolder scratch;
    const auto victim = scratch / "victim.txt";
    victim.replaceWithText ("precious");
    const auto link = scratch / "out.mid";
    ASSERT_TRUE (victim.createSymbolicLink (link, true));

    // The new file takes the link's name, so the text never reaches the file the link pointed to.
    ASSERT_TRUE (AtomicFileWriter::writeText (link, "variant").wasOk());
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ (link.loadFileAsString(), "variant");
}

TEST (AtomicFileWriter, WritingThroughLinksReplacesTheFileTheyLeadToAndKeepsThem)
{
    TestHelpers::ScratchFolder scratch;
    const auto home = scratch / "home";
    const auto elsewhere = scratch / "dotfiles";
    ASSERT_TRUE (home.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto real = elsewhere.getChildFile ("settings.json");
    const auto link = home.getChildFile ("config.json");

    const struct
    {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a link by its full path", [&] { return real.createSymbolicLink (link, true); }},
        {"a relative link to a second link", [&] {
             // A relative link is read from the folder that holds it, not from the working folder.
             // From home, "../dotfiles/hop" leads to hop, whose own text is then read from
             // dotfiles and ends at settings.json there.
             return ::symlink ("../dotfiles/settings.json", elsewhere.getChildFile ("hop").getFullPathName().toRawUTF8()) == 0 && ::symlink ("../dotfiles/hop", link.getFullPathName().toRawUTF8()) == 0;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (real.replaceWithText ("old"));
        // An unusual mode, so the later check shows that the real file's permissions were carried
        // over and not set afresh.
        ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
        ASSERT_TRUE (c.make());
        // The text stored in the link, not the resolved path: a link remade with a full path would
        // lead to the same file and still fail the comparison.
        const auto linkText = link.getNativeLinkedTarget();

        ASSERT_TRUE (AtomicFileWriter::writeTextThroughLinks (link, "new").wasOk());

        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getNativeLinkedTarget(), linkText);
        EXPECT_EQ (real.loadFileAsString(), "new");
        EXPECT_EQ (modeOf (real), (mode_t) 0640);
        // Both folders are searched, the link's and the real file's, as a leftover could lie in
        // either.
        EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, ".*.tmp-*"), 0);
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles, ".*.tmp-*"), 0);

        // Both cases use the same link path, so it must be free before the next one. The hop
        // exists only in the second case, and deleting it when absent does no harm.
        link.deleteFile();
        elsewhere.getChildFile ("hop").deleteFile();
    }

    // What is no link is written as ever, and a new file is made where nothing stood.
    ASSERT_TRUE (AtomicFileWriter::writeTextThroughLinks (link, "plain").wasOk());
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ (link.loadFileAsString(), "plain");
    // Still the text of the last round in the loop: with the link gone, nothing ties the two files
    // together.
    EXPECT_EQ (real.loadFileAsString(), "new");
}

// With no regular file at the end of the links there is nothing to replace, and the writer neither
// creates the missing target nor puts a file in place of the link.
TEST (AtomicFileWriter, WritingThroughALinkThatLeadsToNoFileFailsAndKeepsIt)
{
    TestHelpers::ScratchFolder scratch;
    const auto link = scratch / "config.json";

    const struct
    {
        const char* what;
        std::function<bool()> make;
        const char* says;
    } cases[] = {
        {"a link to nothing", [&] { return (scratch / "gone.json").createSymbolicLink (link, true); }, "does not exist"},
        {"links in a loop", [&] {
             // config.json leads to other and other back to config.json, so following them has to
             // stop with an error of its own.
             return ::symlink ("other", link.getFullPathName().toRawUTF8()) == 0 && ::symlink ("config.json", (scratch / "other").getFullPathName().toRawUTF8()) == 0;
         },
         "loop"},
        {"a link to a folder", [&] {
             return (scratch / "folder").createDirectory().wasOk() && (scratch / "folder").createSymbolicLink (link, true);
         },
         "folder"},
        {"a link to a named pipe", [&] {
             return mkfifo ((scratch / "pipe").getFullPathName().toRawUTF8(), 0644) == 0 && (scratch / "pipe").createSymbolicLink (link, true);
         },
         "named pipe"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        const auto linkText = link.getNativeLinkedTarget();
        // Counted after the setup, so the folder, pipe or second link made for the case is already
        // included.
        const auto before = filesIn (scratch.get());

        const auto result = AtomicFileWriter::writeTextThroughLinks (link, "settings");

        EXPECT_TRUE (result.failed());
        // The error names the path the caller gave, not the one the links lead to.
        EXPECT_TRUE (result.getErrorMessage().contains (link.getFullPathName())) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.says)) << result.getErrorMessage();
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getNativeLinkedTarget(), linkText);
        EXPECT_EQ (filesIn (scratch.get()), before) << "nothing made, nothing removed";

        // unlink removes a link without touching its target, and fails without harm on names this
        // case did not make. It cannot remove a folder, which is why the folder is deleted
        // separately.
        for (const auto* name : {"config.json", "other", "folder", "pipe"})
            ::unlink ((scratch / name).getFullPathName().toRawUTF8());
        (scratch / "folder").deleteRecursively();
    }
}

TEST (AtomicFileWriter, EmptyContentMakesEmptyFile)
{
    TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "empty.txt";
    target.replaceWithText ("something");
    // A null pointer is accepted when the length is 0, and the earlier text is replaced rather
    // than kept.
    ASSERT_TRUE (AtomicFileWriter::writeBytes (target, nullptr, 0).wasOk());
    EXPECT_EQ (target.getSize(), 0);
}
