#include "library/LibraryTestSupport.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/libraryfile/LibraryFileWatch.h"

#include <gtest/gtest.h>

// The window hears of a loss once, and of the file's return once.
TEST (LibraryFileWatch, TellsOfALossOnceAndOfTheReturn)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "library.db";
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));

    LibraryFileWatch watch (db, 60000);
    std::vector<LibraryFileState> lost;
    int back = 0;
    watch.onLost = [&] (LibraryFileState state) { lost.push_back (state); };
    watch.onBack = [&] { ++back; };

    watch.check();
    EXPECT_TRUE (lost.empty());

    const auto aside = scratch / "aside.db";
    ASSERT_TRUE (file.moveFileTo (aside));
    watch.check();
    watch.check();
    ASSERT_EQ (lost.size(), 1u);
    EXPECT_EQ (lost[0], LibraryFileState::gone);
    EXPECT_TRUE (watch.isLost());
    EXPECT_EQ (back, 0);

    ASSERT_TRUE (aside.moveFileTo (file));
    watch.check();
    watch.check();
    EXPECT_EQ (back, 1);
    EXPECT_FALSE (watch.isLost());
    EXPECT_EQ (lost.size(), 1u);
}

// While the file stays lost the window hears of each change of what is at the path: a
// backup copied back over an emptied library is a file put there, to be used as it is.
TEST (LibraryFileWatch, TellsWhatIsAtThePathNowWhileTheFileStaysLost)
{
    using State = LibraryFileState;
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "library.db";
    const auto backup = scratch / "backup.db";
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
    ASSERT_GT (db.addFile (LibraryTest::userRecord ((scratch / "Music").getFullPathName() + "/song.mid", folderId)), 0);
    db.checkpointWAL();
    ASSERT_TRUE (file.copyFileTo (backup));

    LibraryFileWatch watch (db, 60000);
    std::vector<State> lost;
    int back = 0;
    watch.onLost = [&] (State state) { lost.push_back (state); };
    watch.onBack = [&] { ++back; };

    // Written in place, as ": >", truncate and cp do: the inode stays.
    const auto putInPlace = [&] (const juce::MemoryBlock& bytes) {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        if (! bytes.isEmpty())
        {
            ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
        }
    };
    juce::MemoryBlock whole;
    ASSERT_TRUE (backup.loadFileAsData (whole));

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        State told;
    } steps[] = {
        {"cut to half", juce::MemoryBlock (whole.getData(), whole.getSize() / 2), State::cutShort},
        {"emptied", {}, State::emptied},
        {"the backup copied back", whole, State::replaced},
        {"a few words typed over it", juce::MemoryBlock ("notes", 5), State::replaced},
        {"emptied again", {}, State::emptied},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        putInPlace (step.bytes);
        watch.check();
        watch.check();
        ASSERT_FALSE (lost.empty());
        EXPECT_EQ (lost.back(), step.told);
        EXPECT_EQ (watch.getReportedState(), step.told);
        EXPECT_TRUE (watch.isLost());
    }
    // Told once per change; two steps alike in state are one loss.
    EXPECT_EQ (lost, (std::vector<State>{State::cutShort, State::emptied, State::replaced, State::emptied}));
    EXPECT_EQ (back, 0);

    putInPlace (whole);
    watch.check();
    ASSERT_TRUE (LibraryFileLife::of (db).useLibraryFileAtPath()) << db.getLastError().describe();
    watch.check();
    EXPECT_EQ (back, 1);
    EXPECT_FALSE (watch.isLost());
    EXPECT_EQ (db.getTotalFileCount(), 1);
}
