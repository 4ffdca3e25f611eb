/*
 * Checks how loop regions, kept as fractions of a file's length per path, survive in one JSON file
 * that several stores may write. Edits mark a store dirty; it saves on request, after a delay or
 * when destroyed, and each save merges with what the file then holds. The tests reread the result
 * through a fresh store, so they judge the file and not the memory of the store that wrote it.
 * Others plant damaged or odd files first, apply stored regions to an engine, or take edits back
 * from a journal. They share the one real store file, so each test starts and ends by clearing it.
 */
#include "TestHelpers.h"
#include "platform/AppPaths.h"
#include "library/journal/UserFieldJournal.h"
#include "playback/LoopRegionStore.h"
#include "playback/LoopRegionSync.h"
#include "playback/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace
{
class LoopRegionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The delayed save is awaited by pumping messages, so the message manager has to exist
        // before a store is made.
        juce::MessageManager::getInstance();
        clear();
    }
    void TearDown() override { clear(); }

    // The pattern ends in a wildcard so that copies kept aside go too; one left over would upset
    // the tests that expect exactly one.
    static void clear()
    {
        const auto file = LoopRegionStore::getStoreFile();
        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "loop_regions.json*"))
            f.deleteFile();
    }

    static juce::File file() { return LoopRegionStore::getStoreFile(); }

    // A failed ASSERT leaves just this helper, not the test that called it; the caller runs on
    // with the failure recorded.
    static void writeRaw (const juce::String& text)
    {
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text));
    }

    static juce::Array<juce::File> keptAside()
    {
        return file().getParentDirectory().findChildFiles (juce::File::findFiles, false, "loop_regions.json.corrupt-*");
    }
};

TEST_F (LoopRegionStoreTest, StoreFileLivesInTheApplicationDataFolder)
{
    EXPECT_EQ (file().getFileName(), "loop_regions.json");
    EXPECT_EQ (file().getParentDirectory(), AppPaths::getAppDataFolder());
}

TEST_F (LoopRegionStoreTest, RoundTripThroughTheFile)
{
    {
        LoopRegionStore store;
        store.setRegion ("/music/a b/one.mid", 0.25f, 0.75f);
        store.setRegion ("/music/two.MID", 0.0f, 0.99f);
        EXPECT_TRUE (store.isDirty());
        ASSERT_TRUE (store.saveNow());
        EXPECT_FALSE (store.isDirty());
    }

    const auto json = juce::JSON::parse (file().loadFileAsString());
    ASSERT_TRUE (json.isObject());
    const auto* one = json["/music/a b/one.mid"].getArray();
    ASSERT_NE (one, nullptr);
    // An entry is start, end and the time of last use in whole seconds since the epoch. The five
    // seconds allowed below cover the time between the edit and this check.
    ASSERT_EQ (one->size(), 3);
    EXPECT_DOUBLE_EQ ((double) one->getReference (0), 0.25);
    EXPECT_DOUBLE_EQ ((double) one->getReference (1), 0.75);
    EXPECT_NEAR ((double) one->getReference (2), (double) (juce::Time::currentTimeMillis() / 1000), 5.0);
    EXPECT_TRUE (file().loadFileAsString().contains ("\r\n"));

    LoopRegionStore reread;
    reread.load();
    EXPECT_EQ (reread.size(), 2);
    const auto two = reread.getRegion ("/music/two.MID");
    ASSERT_TRUE (two.has_value());
    EXPECT_FLOAT_EQ (two->start, 0.0f);
    EXPECT_FLOAT_EQ (two->end, 0.99f);
    EXPECT_FALSE (reread.getRegion ("/music/two.mid").has_value()); // paths compare exactly
}

TEST_F (LoopRegionStoreTest, SetRegionClampsAndErasesWholeFileRegions)
{
    struct Case
    {
        float start, end;
        bool stored;
        float expectStart, expectEnd;
    };
    // The first case is so close to the whole file that it counts as one and is not stored, while
    // 0 to 0.99 is. -1 to 2 is clamped to 0 to 1 and so is a whole file as well. For 0.6 to 0.4
    // the end is raised to the start, giving 0.6 to 0.6, and 1.5 is cut to 1.0.
    const Case cases[] = {
        {0.0005f, 0.9995f, false, 0, 0},
        {0.0f, 0.99f, true, 0.0f, 0.99f},
        {-1.0f, 2.0f, false, 0, 0},
        {0.6f, 0.4f, true, 0.6f, 0.6f},
        {0.2f, 1.5f, true, 0.2f, 1.0f},
    };

    for (const auto& c : cases)
    {
        LoopRegionStore store;
        // A region is there beforehand, so a case that stores nothing proves that the old one was
        // erased and not merely that none was added.
        store.setRegion ("/f.mid", 0.1f, 0.2f);
        store.setRegion ("/f.mid", c.start, c.end);
        const auto region = store.getRegion ("/f.mid");
        ASSERT_EQ (region.has_value(), c.stored) << c.start << ".." << c.end;
        if (region)
        {
            EXPECT_FLOAT_EQ (region->start, c.expectStart);
            EXPECT_FLOAT_EQ (region->end, c.expectEnd);
        }
    }

    // Erasing an absent entry marks nothing.
    LoopRegionStore empty;
    empty.setRegion ("/g.mid", 0.0f, 1.0f);
    empty.removeRegion ("/g.mid");
    EXPECT_FALSE (empty.isDirty());
}

// A file that came back under another path takes its region along, saved like any other
// change; a region already set at the new path is the newer one and stays.
TEST_F (LoopRegionStoreTest, AMovedFileTakesItsRegionAlong)
{
    {
        LoopRegionStore store;
        store.setRegion ("/old/a.mid", 0.25f, 0.5f);
        store.setRegion ("/old/b.mid", 0.1f, 0.2f);
        store.setRegion ("/new/b.mid", 0.7f, 0.9f);
        store.moveRegion ("/old/a.mid", "/new/a.mid");
        // The target is taken: its 0.7 stays, yet the entry at the old path goes all the same.
        store.moveRegion ("/old/b.mid", "/new/b.mid");
        store.moveRegion ("/nothing.mid", "/new/c.mid");
        ASSERT_TRUE (store.saveNow());
    }

    LoopRegionStore reloaded;
    reloaded.load();
    EXPECT_FALSE (reloaded.getRegion ("/old/a.mid").has_value());
    EXPECT_FALSE (reloaded.getRegion ("/old/b.mid").has_value());
    ASSERT_TRUE (reloaded.getRegion ("/new/a.mid").has_value());
    EXPECT_FLOAT_EQ (reloaded.getRegion ("/new/a.mid")->start, 0.25f);
    EXPECT_FLOAT_EQ (reloaded.getRegion ("/new/b.mid")->start, 0.7f);
    EXPECT_FALSE (reloaded.getRegion ("/new/c.mid").has_value());
    // Three regions were set; /old/a.mid changed its path and /old/b.mid was dropped, which leaves
    // two. The move from an unknown path added none.
    EXPECT_EQ (reloaded.size(), 2);
}

// A new byte twin of a file that is away gets a copy of its region; the twin keeps its
// own, and a region already set at the new path stays.
TEST_F (LoopRegionStoreTest, ACopiedFileGetsACopyOfTheRegion)
{
    {
        LoopRegionStore store;
        store.setRegion ("/EXT/a.mid", 0.25f, 0.5f);
        store.setRegion ("/EXT/b.mid", 0.1f, 0.2f);
        store.setRegion ("/EXT1/b.mid", 0.7f, 0.9f);
        store.copyRegion ("/EXT/a.mid", "/EXT1/a.mid");
        store.copyRegion ("/EXT/b.mid", "/EXT1/b.mid");
        store.copyRegion ("/nothing.mid", "/EXT1/c.mid");
        ASSERT_TRUE (store.saveNow());
    }

    LoopRegionStore reloaded;
    reloaded.load();
    for (const auto* path : {"/EXT/a.mid", "/EXT1/a.mid"})
    {
        ASSERT_TRUE (reloaded.getRegion (path).has_value()) << path;
        EXPECT_FLOAT_EQ (reloaded.getRegion (path)->start, 0.25f) << path;
    }
    EXPECT_FLOAT_EQ (reloaded.getRegion ("/EXT/b.mid")->start, 0.1f);
    EXPECT_FLOAT_EQ (reloaded.getRegion ("/EXT1/b.mid")->start, 0.7f);
    EXPECT_FALSE (reloaded.getRegion ("/EXT1/c.mid").has_value());
    // The three regions set plus the one copy that found both a source and a free target.
    EXPECT_EQ (reloaded.size(), 4);
}

TEST_F (LoopRegionStoreTest, ReadingSkipsMalformedEntriesOneByOne)
{
    writeRaw (R"({ "/equal.mid": [0.5, 0.5], "/reversed.mid": [0.8, 0.2], "/two.mid": [0.2, 0.4],
                   "/wide.mid": [-0.5, 1.5, 100], "/short.mid": [0.1], "/text.mid": "x",
                   "/big.mid": [0.1, 0.3, 1.7e9] })");

    LoopRegionStore store;
    store.load();
    // Left are /two.mid, /wide.mid and /big.mid. Equal or reversed bounds, a single number and a
    // text each cost their own entry and not the rest of the file.
    EXPECT_EQ (store.size(), 3);
    // An entry without a third number is still valid and reads as last used at 0.
    EXPECT_EQ (store.getRegion ("/two.mid")->lastUsed, 0);
    const auto wide = store.getRegion ("/wide.mid");
    ASSERT_TRUE (wide.has_value());
    EXPECT_FLOAT_EQ (wide->start, 0.0f);
    EXPECT_FLOAT_EQ (wide->end, 1.0f);
    EXPECT_EQ (wide->lastUsed, 100);
    // The time may be written as a floating-point number, here 1.7e9, and arrives as whole
    // seconds.
    EXPECT_EQ (store.getRegion ("/big.mid")->lastUsed, 1700000000);

    // A store saved with the loaded content round-trips the same entries.
    store.setRegion ("/new.mid", 0.3f, 0.4f);
    ASSERT_TRUE (store.saveNow());
    LoopRegionStore reread;
    reread.load();
    EXPECT_EQ (reread.size(), 4);
    EXPECT_EQ (reread.getRegion ("/wide.mid")->lastUsed, 100);
}

TEST_F (LoopRegionStoreTest, SaveKeepsTheFiveHundredMostRecentlyUsed)
{
    juce::String text = "{";
    // Entries 0 to 500 get the times 1000 to 1500, so there is one more than a save keeps and
    // their order of age is known.
    for (int i = 0; i < 501; ++i)
        text << (i > 0 ? "," : "") << "\"/f" << i << ".mid\": [0.1, 0.2, " << (1000 + i) << "]";
    writeRaw (text + "}");

    LoopRegionStore store;
    store.load();
    ASSERT_EQ (store.size(), 501);
    store.setRegion ("/f0.mid", 0.3f, 0.4f); // now the most recent
    ASSERT_TRUE (store.saveNow());
    // The trimming reaches the map in memory too, not just the file.
    EXPECT_EQ (store.size(), 500);

    LoopRegionStore reread;
    reread.load();
    EXPECT_EQ (reread.size(), 500);
    EXPECT_TRUE (reread.getRegion ("/f0.mid").has_value());
    // /f0.mid had the lowest time, 1000, but the edit stamped it with the current time. That makes
    // /f1.mid with 1001 the oldest.
    EXPECT_FALSE (reread.getRegion ("/f1.mid").has_value()); // the oldest goes
    EXPECT_TRUE (reread.getRegion ("/f2.mid").has_value());
    EXPECT_TRUE (reread.getRegion ("/f500.mid").has_value());
}

TEST_F (LoopRegionStoreTest, TwoStoresSavingAlternatelyLoseNothing)
{
    // Both load before either has saved, so neither map knows the other's region. Nothing is lost
    // only because saveNow reads the file again and merges it.
    LoopRegionStore panel, modal;
    panel.load();
    modal.load();

    panel.setRegion ("/a.mid", 0.1f, 0.2f);
    ASSERT_TRUE (panel.saveNow());
    modal.setRegion ("/b.mid", 0.3f, 0.4f);
    ASSERT_TRUE (modal.saveNow()); // used to overwrite /a.mid
    panel.setRegion ("/c.mid", 0.5f, 0.6f);
    ASSERT_TRUE (panel.saveNow()); // used to overwrite /b.mid

    LoopRegionStore reread;
    reread.load();
    EXPECT_EQ (reread.size(), 3);
    for (auto path : {"/a.mid", "/b.mid", "/c.mid"})
        EXPECT_TRUE (reread.getRegion (path).has_value()) << path;

    // The merge also brings the other instance's regions into the saving store.
    EXPECT_TRUE (panel.getRegion ("/b.mid").has_value());
}

TEST_F (LoopRegionStoreTest, MergeLetsTheNewerEntryWinAndKeepsRemovals)
{
    writeRaw (R"({ "/old.mid": [0.1, 0.2, 100], "/gone.mid": [0.1, 0.2, 100], "/kept.mid": [0.1, 0.2, 100] })");

    LoopRegionStore stale, fresh;
    stale.load();
    fresh.load();

    // Another instance changed /old.mid more recently and removed /kept.mid's sibling.
    fresh.setRegion ("/old.mid", 0.5f, 0.6f);
    fresh.removeRegion ("/gone.mid");
    ASSERT_TRUE (fresh.saveNow());

    // The stale store only adds its own region; its loaded copies must not win.
    stale.setRegion ("/mine.mid", 0.7f, 0.8f);
    // /gone.mid is still in this store's map but no longer in the file. The merge has to tell an
    // entry that was merely loaded from one edited here; a plain union of both would bring the
    // removed region back.
    ASSERT_TRUE (stale.saveNow());

    LoopRegionStore reread;
    reread.load();
    EXPECT_FLOAT_EQ (reread.getRegion ("/old.mid")->start, 0.5f);
    EXPECT_FALSE (reread.getRegion ("/gone.mid").has_value());
    EXPECT_TRUE (reread.getRegion ("/kept.mid").has_value());
    EXPECT_TRUE (reread.getRegion ("/mine.mid").has_value());

    // A removal here is not undone by the older entry on disk.
    stale.removeRegion ("/kept.mid");
    ASSERT_TRUE (stale.saveNow());
    // This store still holds /kept.mid from its first load, so the check also needs load to
    // replace the map instead of adding to it.
    reread.load();
    EXPECT_FALSE (reread.getRegion ("/kept.mid").has_value());
}

TEST_F (LoopRegionStoreTest, DamagedFileIsKeptAsideAndNeverResetsTheMap)
{
    LoopRegionStore store;
    store.setRegion ("/a.mid", 0.1f, 0.2f);
    ASSERT_TRUE (store.saveNow());

    writeRaw ("{ \"/a.mid\": [0.1, 0.2, 5], \"/b.mid\": [0.3"); // cut short

    // A failed read leaves the loaded regions as they were.
    store.load();
    EXPECT_TRUE (store.getRegion ("/a.mid").has_value());

    store.setRegion ("/c.mid", 0.5f, 0.6f);
    ASSERT_TRUE (store.saveNow());

    const auto aside = keptAside();
    // One copy, although both a load and a save came after the damage: the file is moved aside
    // once. The unfinished /b.mid can still be found in it.
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].loadFileAsString().contains ("/b.mid"));

    LoopRegionStore reread;
    reread.load();
    // /a.mid had not changed since its last save, yet it is in the new file: with no readable file
    // to merge with, the save writes the whole map.
    EXPECT_TRUE (reread.getRegion ("/a.mid").has_value());
    EXPECT_TRUE (reread.getRegion ("/c.mid").has_value());
}

TEST_F (LoopRegionStoreTest, HostileFileIsKeptAsideAtLoadWithoutStallingIt)
{
    juce::String manyEntries ("{");
    // With the last entry added below this makes 6001, against the 500 a save keeps.
    for (int i = 0; i < 6000; ++i)
        manyEntries << "\"/f" << i << ".mid\": [0.1, 0.2, 1],";
    manyEntries << "\"/last.mid\": [0.1, 0.2, 1]}";

    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        {"nested far past the parser's stack", juce::String::repeatedString ("[", 300000)},
        {"far more entries than the store writes", manyEntries},
        {"far larger than the store writes", "{\"/a.mid\": [0.1, 0.2, 1]" + juce::String::repeatedString (" ", 17 * 1024 * 1024) + "}"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous round's store still had /mine.mid unsaved and writes it when destroyed, so
        // the file has to be cleared in each round.
        clear();
        writeRaw (c.text);

        LoopRegionStore store;
        // An unsaved edit made before the load; refusing the file must not cost it.
        store.setRegion ("/mine.mid", 0.1f, 0.2f);
        store.load();

        EXPECT_TRUE (store.getRegion ("/mine.mid").has_value());
        EXPECT_FALSE (file().exists());
        const auto aside = keptAside();
        ASSERT_EQ (aside.size(), 1);
        // The same number of bytes shows that the file was moved whole, not cut or written anew.
        EXPECT_EQ (aside[0].getSize(), (juce::int64) c.text.getNumBytesAsUTF8());
    }
}

TEST_F (LoopRegionStoreTest, WhatIsNoRegularFileIsKeptAsideUnread)
{
    // Neither may be opened to see what is in it: a read of /dev/zero reaches no end, and opening
    // a pipe for reading blocks until somebody writes.
    const struct
    {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a link to an endless device", [] { return juce::File ("/dev/zero").createSymbolicLink (file(), false); }},
        {"a pipe nobody writes", [] { return ::mkfifo (file().getFullPathName().toRawUTF8(), 0600) == 0; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clear();
        // Unlike writeRaw, neither the link nor the pipe creates the folder it goes into.
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (c.make());

        LoopRegionStore store;
        store.setRegion ("/mine.mid", 0.1f, 0.2f);
        store.load();
        EXPECT_TRUE (store.getRegion ("/mine.mid").has_value());
        EXPECT_EQ (keptAside().size(), 1);

        // The next save writes a regular file of its own.
        ASSERT_TRUE (store.saveNow());
        // A save that wrote through a remaining link would send the regions to the device and
        // leave nothing to reread.
        EXPECT_FALSE (file().isSymbolicLink());
        LoopRegionStore reread;
        reread.load();
        EXPECT_TRUE (reread.getRegion ("/mine.mid").has_value());
    }
}

TEST_F (LoopRegionStoreTest, CutShortWriteKeepsTheOldFileAndStaysDirty)
{
    {
        LoopRegionStore store;
        store.setRegion ("/a.mid", 0.1f, 0.2f);
        ASSERT_TRUE (store.saveNow());
    }
    const auto before = file().loadFileAsString();

    LoopRegionStore store;
    store.load();
    for (int i = 0; i < 200; ++i)
        store.setRegion ("/many/file" + juce::String (i) + ".mid", 0.1f, 0.2f);

    {
        // Room for the old content and 64 bytes more, far too little for 200 further entries, so
        // the write fails part of the way. The limit ends with the block, and the same store can
        // then save.
        TestHelpers::FileSizeLimit limit ((rlim_t) before.length() + 64);
        EXPECT_FALSE (store.saveNow());
    }

    // The old text is intact to the last character, which a write straight into the file could not
    // give once it had failed.
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_TRUE (store.isDirty());
    EXPECT_TRUE (store.saveNow());

    LoopRegionStore reread;
    reread.load();
    // The one region of the first save and the 200 added since; the failed attempt lost none of
    // them.
    EXPECT_EQ (reread.size(), 201);
}

TEST_F (LoopRegionStoreTest, ChangesAreWrittenOnceAfterTheDelayOrOnDestruction)
{
    {
        // Three edits in a row leave no file yet; the one delayed write then holds the last of
        // them, the end at 0.4.
        LoopRegionStore store;
        store.setRegion ("/a.mid", 0.1f, 0.2f);
        store.setRegion ("/a.mid", 0.1f, 0.3f);
        store.setRegion ("/a.mid", 0.1f, 0.4f);
        EXPECT_FALSE (file().exists());
        ASSERT_TRUE (TestHelpers::pumpUntil ([] { return LoopRegionStore::getStoreFile().exists(); }, 10000));
        EXPECT_FALSE (store.isDirty());
    }

    {
        LoopRegionStore store;
        store.load();
        // No save is requested and no messages are pumped, so this region can reach the file
        // through the destructor alone.
        store.setRegion ("/b.mid", 0.5f, 0.6f);
    }

    LoopRegionStore reread;
    reread.load();
    EXPECT_FLOAT_EQ (reread.getRegion ("/a.mid")->end, 0.4f);
    EXPECT_TRUE (reread.getRegion ("/b.mid").has_value());
}

TEST_F (LoopRegionStoreTest, SyncAppliesStoredRegionsToTheEngine)
{
    {
        // The store is destroyed before the sync runs, which puts the region on disk. The sync
        // calls are given a path and no store.
        LoopRegionStore store;
        store.setRegion ("/looped.mid", 0.25f, 0.5f);
    }

    PlaybackEngine engine;
    // The fractions become seconds through the duration: 0.25 of 8 s is 2 s and 0.5 is 4 s.
    engine.duration.store (8.0);
    LoopRegionSync::applyStoredRegionToPlaybackEngine (&engine, "/looped.mid");
    EXPECT_TRUE (engine.loopRegionEnabled.load());
    EXPECT_DOUBLE_EQ (engine.loopRegionStart.load(), 2.0);
    EXPECT_DOUBLE_EQ (engine.loopRegionEnd.load(), 4.0);

    LoopRegionSync::applyStoredRegionToPlaybackEngine (&engine, "/plain.mid");
    // A path without a region turns the loop off, so the previous file's loop does not carry over.
    EXPECT_FALSE (engine.loopRegionEnabled.load());

    // Nothing loaded: the loop stays as it was.
    engine.setLoopRegion (1.0, 3.0);
    engine.duration.store (0.0);
    LoopRegionSync::applyStoredRegionToPlaybackEngine (&engine, "/looped.mid");
    EXPECT_DOUBLE_EQ (engine.loopRegionStart.load(), 1.0);

    engine.duration.store (8.0);
    // The first path has no region, so the second one's is used: 0.25 of 8 s is 2 s again.
    LoopRegionSync::applyPreferredRegionToPlaybackEngine (&engine, "/plain.mid", "/looped.mid");
    EXPECT_DOUBLE_EQ (engine.loopRegionStart.load(), 2.0);
    EXPECT_EQ (LoopRegionSync::choosePath ("/looped.mid", "/plain.mid"), "/looped.mid");
    EXPECT_EQ (LoopRegionSync::choosePath ("", "/plain.mid"), "/plain.mid");

    const auto none = LoopRegionSync::pluginRegionFor ("/plain.mid");
    EXPECT_FALSE (none.enabled);
    EXPECT_FLOAT_EQ (none.start, 0.0f);
    EXPECT_FLOAT_EQ (none.end, 1.0f);
    const auto some = LoopRegionSync::pluginRegionFor ("/looped.mid");
    EXPECT_TRUE (some.enabled);
    EXPECT_FLOAT_EQ (some.end, 0.5f);
}
} // namespace

// A region set or removed is in the journal at once, before the store's own save two
// seconds later: a store that never saved (the process ended) takes it back from there.
TEST_F (LoopRegionStoreTest, ARegionNeverSavedComesBackFromTheJournal)
{
    TestHelpers::ScratchFolder scratch;
    UserFieldJournal journal (scratch / "user-fields.journal");
    LoopRegionStore::journalEditsIn (&journal);
    juce::String saved;
    {
        LoopRegionStore store;
        store.setRegion ("/music/kept.mid", 0.25f, 0.5f);
        store.setRegion ("/music/removed.mid", 0.1f, 0.2f);
        ASSERT_TRUE (store.saveNow());
        // Taken before the last two edits, because the store's destructor writes those as well.
        // Putting this text back later stages a process that ended before its save.
        saved = file().loadFileAsString();
        store.removeRegion ("/music/removed.mid");
        store.setRegion ("/music/kept.mid", 0.3f, 0.6f);
        // The setting is static while the journal is a local of this test, so it is withdrawn
        // before the journal goes.
        LoopRegionStore::journalEditsIn (nullptr);
        // The journal's other fields, most of it in a long library, are no regions.
        journal.setRating ("/music/kept.mid", 4);
        journal.setNotes ("/music/removed.mid", "no region");
    }
    // Ended before its save: the file holds the first regions only.
    writeRaw (saved);

    LoopRegionStore next;
    next.load();
    // Two paths change: /music/kept.mid gets its later bounds and /music/removed.mid goes.
    EXPECT_EQ (next.takeBackFrom (journal), 2);
    ASSERT_TRUE (next.getRegion ("/music/kept.mid").has_value());
    EXPECT_FLOAT_EQ (next.getRegion ("/music/kept.mid")->start, 0.3f);
    EXPECT_FALSE (next.getRegion ("/music/removed.mid").has_value());
    // The count is of changes made, so taking back the same journal twice does nothing the second
    // time.
    EXPECT_EQ (next.takeBackFrom (journal), 0);
}
