/*
 * Checks how a file's loop region is held by file id, saved by path and handed to the engine.
 * Regions are kept as fractions of the file, and seconds are worked out from whichever length
 * applies. The store writes to one fixed file, so the fixture deletes it before and after each
 * test. The rule test at the end calls only static functions and needs no fixture.
 */
#include "playback/FileLoopRegions.h"
#include "playback/PlaybackEngine.h"

#include <gtest/gtest.h>

namespace
{
class FileLoopRegionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        LoopRegionStore::getStoreFile().deleteFile();
    }
    void TearDown() override { LoopRegionStore::getStoreFile().deleteFile(); }
};
} // namespace

TEST_F (FileLoopRegionsTest, RegionRoundTripsThroughStoreAndEngine)
{
    const juce::String path = "/music/a.mid";
    {
        // This scope ends the first store, so the second one can know the region only from disk.
        LoopRegionStore store;
        FileLoopRegions regions (store);
        // The seconds and the fractions describe the same region of an 8 s file: 2 / 8 = 0.25 and
        // 4 / 8 = 0.5.
        regions.storeForFile (7, path, 2.0, 4.0, false, 0.25f, 0.5f);
        ASSERT_TRUE (store.saveNow());
    }

    LoopRegionStore reloaded;
    reloaded.load();
    FileLoopRegions regions (reloaded);
    // Loading the store does not fill the regions held by id; refreshFromStore does that for one
    // file.
    EXPECT_FALSE (regions.get (7).has_value());
    regions.refreshFromStore (7, path, 120, 4.0); // 4 bars at 120 BPM: 8 s
    auto r = regions.get (7);
    ASSERT_TRUE (r.has_value());
    EXPECT_FLOAT_EQ (r->startNormalized, 0.25f);
    // The seconds are rebuilt from the fractions and the 8 s length: 0.25 * 8 = 2 and 0.5 * 8 = 4.
    EXPECT_DOUBLE_EQ (r->startSeconds, 2.0);
    EXPECT_DOUBLE_EQ (r->endSeconds, 4.0);

    PlaybackEngine engine;
    engine.duration = 16.0; // the engine's own length wins over the library's
    regions.syncToEngine (&engine, true, 7, path, true);
    EXPECT_TRUE (engine.loopRegionEnabled.load());
    // The same fractions on the engine's 16 s give 4 and 8 s, twice the values held for the file.
    EXPECT_DOUBLE_EQ (engine.loopRegionStart.load(), 4.0);
    EXPECT_DOUBLE_EQ (engine.loopRegionEnd.load(), 8.0);

    regions.clearForFile (7, path);
    EXPECT_FALSE (reloaded.getRegion (path).has_value());
    // With no region left, syncing switches the engine's loop off; it does not leave the old one
    // running.
    regions.syncToEngine (&engine, true, 7, path, true);
    EXPECT_FALSE (engine.loopRegionEnabled.load());
}

TEST_F (FileLoopRegionsTest, EmptyOrWholeFileRegionsAreForgotten)
{
    LoopRegionStore store;
    FileLoopRegions regions (store);
    const juce::String path = "/music/b.mid";
    regions.storeForFile (1, path, 1.0, 2.0, false, 0.1f, 0.2f);
    // A region over the whole file removes the one stored just before, both by id and by path.
    regions.storeForFile (1, path, 0.0, 8.0, true, 0.0f, 1.0f);
    EXPECT_FALSE (regions.get (1).has_value());
    EXPECT_FALSE (store.getRegion (path).has_value());

    regions.storeForFile (1, path, 3.0, 3.0, false, 0.3f, 0.3f);
    EXPECT_FALSE (regions.get (1).has_value());
    // A negative id stands for no file, so nothing is saved under the path either.
    regions.storeForFile (-1, path, 1.0, 2.0, false, 0.1f, 0.2f);
    EXPECT_FALSE (store.getRegion (path).has_value());
}

TEST_F (FileLoopRegionsTest, PluginModeAndOtherPlayingFileLeaveTheEngineAlone)
{
    LoopRegionStore store;
    FileLoopRegions regions (store);
    regions.storeForFile (3, "/music/c.mid", 1.0, 2.0, false, 0.1f, 0.2f);
    PlaybackEngine engine;
    engine.duration = 10.0;

    // The false here is the plugin case: the region exists and the last argument is true, yet the
    // engine is not touched.
    regions.syncToEngine (&engine, false, 3, "/music/c.mid", true);
    EXPECT_FALSE (engine.loopRegionEnabled.load());

    engine.currentFilePath = "/music/other.mid";
    // The engine holds another file and the last argument is false, so the region is held back.
    // The call after it differs only in passing true, which applies the region despite the other
    // path.
    regions.syncToEngine (&engine, true, 3, "/music/c.mid", false);
    EXPECT_FALSE (engine.loopRegionEnabled.load());
    regions.syncToEngine (&engine, true, 3, "/music/c.mid", true);
    EXPECT_TRUE (engine.loopRegionEnabled.load());
}

TEST (FileLoopRegionsRules, SnapsToQuarterNotes)
{
    // One bar at 120 BPM has 4 quarters, so the grid step is 0.25. 0.3 * 4 = 1.2 rounds to 1 and
    // gives 0.25, while 0.375 * 4 = 1.5 rounds to 2 and gives 0.5.
    EXPECT_FLOAT_EQ (FileLoopRegions::snapToQuarterNotes (0.3f, 120.0, 1.0), 0.25f);  // 4 quarters
    EXPECT_FLOAT_EQ (FileLoopRegions::snapToQuarterNotes (0.375f, 120.0, 1.0), 0.5f); // half rounds up
    // Without a tempo there is no grid, so the value comes back unchanged.
    EXPECT_FLOAT_EQ (FileLoopRegions::snapToQuarterNotes (0.3f, 0.0, 1.0), 0.3f);
    // Two bars of four quarters at one second each.
    EXPECT_DOUBLE_EQ (FileLoopRegions::lengthSeconds (60.0, 2.0), 8.0);
}
