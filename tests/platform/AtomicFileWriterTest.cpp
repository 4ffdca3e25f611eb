#include "TestHelpers.h"
#include "platform/AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") + folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}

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

    const auto umaskNow = ::umask (0);
    ::umask (umaskNow);
    EXPECT_EQ (modeOf (target), 0666 & ~umaskNow);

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
    chmod (replaced.getFullPathName().toRawUTF8(), 0644);

    const juce::MemoryBlock bytes ("MThd", 4);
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

    const juce::String large = juce::String::repeatedString ("x", 64 * 1024);
    juce::Result result = juce::Result::ok();
    {
        TestHelpers::FileSizeLimit limit (4096);
        result = AtomicFileWriter::writeText (target, large);
    }

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesIn (scratch.get()), 1);
}

TEST (AtomicFileWriter, RefusesPathsItCannotWriteSafely)
{
    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "folder";
    folder.createDirectory();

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

TEST (AtomicFileWriter, ReplacesLinkItselfNeverItsTarget)
{
    TestHelpers::ScratchFolder scratch;
    const auto victim = scratch / "victim.txt";
    victim.replaceWithText ("precious");
    const auto link = scratch / "out.mid";
    ASSERT_TRUE (victim.createSymbolicLink (link, true));

    ASSERT_TRUE (AtomicFileWriter::writeText (link, "variant").wasOk());
    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ (link.loadFileAsString(), "variant");
}

TEST (AtomicFileWriter, EmptyContentMakesEmptyFile)
{
    TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "empty.txt";
    target.replaceWithText ("something");
    ASSERT_TRUE (AtomicFileWriter::writeBytes (target, nullptr, 0).wasOk());
    EXPECT_EQ (target.getSize(), 0);
}
