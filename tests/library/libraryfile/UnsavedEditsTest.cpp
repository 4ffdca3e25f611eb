#include "library/LibraryTestSupport.h"
#include "library/libraryfile/HeldCopyWriteGate.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/libraryfile/UnsavedEdits.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

// Kept edits are saved once the library takes writes; refused ones stay kept, and those
// of a file the library no longer holds are dropped rather than kept for ever.
TEST (UnsavedEdits, SavedWhenTakenKeptWhenRefusedDroppedWhenTheFileIsGone)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "library.db";
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ("/music"));
    MidiFileRecord row;
    row.filePath = "/music/a.mid";
    row.fileName = "a.mid";
    row.watchedFolderId = folderId;
    ASSERT_GT (db.addFile (row), 0);

    UnsavedEdits edits;
    edits.keepRating ("/music/a.mid", 2);
    edits.keepRating ("/music/a.mid", 3); // the newest wins
    edits.keepNotes ("/music/a.mid", "hook");
    edits.keepOctave ("/music/gone.mid", 1);
    edits.keepPlay ("/music/a.mid", 5000);
    edits.keepPlay ("/music/a.mid", 4000); // plays add up, the newest is the last played
    EXPECT_EQ (edits.size(), 4);

    MidiFileInfo shown;
    shown.filePath = "/music/a.mid";
    edits.applyTo (shown);
    EXPECT_EQ (shown.rating, 3);
    EXPECT_EQ (shown.description, "hook");
    EXPECT_EQ (shown.octaveOffset, 0);
    EXPECT_EQ (shown.playCount, 2);
    EXPECT_EQ (shown.lastPlayed, 5000);

    // While the file is away nothing is taken and everything stays kept.
    const auto aside = scratch / "aside.db";
    ASSERT_TRUE (file.moveFileTo (aside));
    EXPECT_EQ (edits.saveTo (db), 0);
    MidiFileInfo stillShown;
    stillShown.filePath = "/music/a.mid";
    edits.applyTo (stillShown);
    EXPECT_EQ (stillShown.rating, 3);

    ASSERT_TRUE (aside.moveFileTo (file));
    // Played once more after it came back: the kept, older plays do not move that back.
    ASSERT_TRUE (db.updatePlaybackTracking (db.getFileByPath ("/music/a.mid")->id));
    const auto playedSince = db.getFileByPath ("/music/a.mid")->lastPlayed;
    EXPECT_EQ (edits.saveTo (db), 3);
    EXPECT_TRUE (edits.isEmpty()) << "the edit of a file the library lacks is dropped, not kept for ever";
    const auto stored = db.getFileByPath ("/music/a.mid");
    EXPECT_EQ (stored->rating, 3);
    EXPECT_EQ (stored->description, "hook");
    EXPECT_EQ (stored->playCount, 3);
    EXPECT_EQ (stored->lastPlayed, playedSince);
}

// A new file written from a copy of the kept edits takes those; what was kept since (a
// field changed again, a play more) stays kept, so that it is saved once and only once.
TEST (UnsavedEdits, ThoseWrittenIntoANewFileGoAndThoseMadeSinceStay)
{
    UnsavedEdits edits;
    edits.keepRating ("/music/a.mid", 2);
    edits.keepNotes ("/music/a.mid", "hook");
    edits.keepOctave ("/music/b.mid", 1);
    edits.keepPlay ("/music/a.mid", 1000);
    edits.keepPlay ("/music/a.mid", 2000);
    const auto written = edits;

    edits.keepRating ("/music/a.mid", 4);  // changed since
    edits.keepPlay ("/music/a.mid", 3000); // played once more
    edits.keepNotes ("/music/c.mid", "new");
    edits.forgetWritten (written);

    MidiFileInfo a;
    a.filePath = "/music/a.mid";
    edits.applyTo (a);
    EXPECT_EQ (a.rating, 4);
    EXPECT_EQ (a.description, "") << "written as it is kept";
    EXPECT_EQ (a.playCount, 1) << "only the play since";
    MidiFileInfo b;
    b.filePath = "/music/b.mid";
    edits.applyTo (b);
    EXPECT_EQ (b.octaveOffset, 0);
    EXPECT_EQ (edits.size(), 3);

    const auto rest = edits;
    edits.forgetWritten (rest);
    EXPECT_TRUE (edits.isEmpty());
}

namespace
{
int ratingIn (SqliteDatabase& db, const juce::String& path)
{
    const auto row = db.getFileByPath (path);
    return row != nullptr ? row->rating : -1;
}
} // namespace

// With a copy kept beside the lost file, an edit returns before the copy is written (the
// copy's write and checkpoint wait on a busy disk); the writes keep their order, and
// letting the copy go (a quit, a new file, another copy) waits for every one queued.
TEST (UnsavedEdits, EditsReachTheKeptCopyOffTheCallersThreadInOrderAndNoneIsDropped)
{
    enum class End
    {
        letGo,     // mirrorInto (nullptr)
        otherCopy, // mirrorInto another copy
        editsGo    // the edits themselves go, with the writer
    };
    for (const auto end : {End::letGo, End::otherCopy, End::editsGo})
    {
        SCOPED_TRACE ((int) end);
        TestHelpers::ScratchFolder scratch;
        SqliteDatabase copy, other;
        LibraryFileLife::of (copy);
        ASSERT_TRUE (copy.openDatabase (scratch / "copy.db"));
        LibraryFileLife::of (other);
        ASSERT_TRUE (other.openDatabase (scratch / "other.db"));
        for (auto* db : {&copy, &other})
        {
            const int folderId = db->addWatchedFolder (LibraryTest::makeFolder ("/music"));
            for (const auto* name : {"a.mid", "b.mid"})
                ASSERT_GT (db->addFile (LibraryTest::makeRecord (juce::String ("/music/") + name, folderId)), 0);
        }

        auto edits = std::make_unique<UnsavedEdits>();
        std::optional<LibraryTest::WriteGate> gate;
        gate.emplace();
        edits->mirrorInto (&copy);
        edits->keepRating ("/music/a.mid", 1);
        ASSERT_TRUE (gate->waitUntilReached());
        // Held at the first write: the edits below are taken all the same.
        for (int stars = 2; stars <= 5; ++stars)
            edits->keepRating ("/music/a.mid", stars);
        edits->keepNotes ("/music/b.mid", "bridge");
        edits->keepRating ("/music/gone.mid", 2); // no row for it in the copy
        EXPECT_EQ (ratingIn (copy, "/music/a.mid"), 0) << "nothing is written on the caller's thread";
        EXPECT_FALSE (edits->waitForMirror (50));

        std::thread releaser ([&gate] {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            gate->release();
        });
        if (end == End::letGo)
            edits->mirrorInto (nullptr);
        else if (end == End::otherCopy)
            edits->mirrorInto (&other);
        else
            edits.reset();
        releaser.join();

        EXPECT_EQ (ratingIn (copy, "/music/a.mid"), 5) << "the last one made is the last one written";
        const auto b = copy.getFileByPath ("/music/b.mid");
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->description, "bridge");
        if (edits != nullptr)
        {
            EXPECT_FALSE (edits->mirroredAll()) << "the copy lacks the edit of a file it does not hold";
            edits->mirrorInto (nullptr);
        }
        gate.reset();
        EXPECT_EQ (ratingIn (other, "/music/a.mid"), 0);
    }
}
