/*
 * Runs the layout updater against a library database and a real layout engine. A request compares
 * the stored vectors with the stored layout and then reloads what is there, places a few new files
 * among the old ones, or computes a full layout as a new version. The result arrives through the
 * message loop, is stored, and triggers a map reload. Heavy database work is suspended meanwhile,
 * and several tests check that the suspension is given back on early exits and errors as well.
 * Triggers and direct SQL bring about states that normal use would not.
 */
#include "GalaxyLibraryFixture.h"
#include "galaxy/GalaxyLayoutUpdater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
// Connects an updater to its own engine and counts its callbacks. The engine is declared before
// the updater because the updater receives its address; members are built in this order and
// destroyed in reverse, so the engine outlives the updater.
struct Updater
{
    explicit Updater (GalaxyLibrary& lib)
        : updater (lib.db.get(), &engine, lib.suspend, lib.destroyed)
    {
        updater.reloadMap = [this] { ++reloads; };
        updater.onUpToDate = [this] { ++upToDate; };
        updater.setComputingOverlay = [this] (bool visible, const juce::String& text) {
            overlayVisible = visible;
            overlayText = text;
        };
    }

    /** Runs one update and waits until its store (if any) has happened. */
    void update (bool forceFull)
    {
        // Read before the request, because a current layout may be reloaded without any
        // computation. A request that reloads nothing would wait for the full timeout, so such
        // tests call computeGalaxyLayout themselves.
        const int before = reloads;
        updater.computeGalaxyLayout (forceFull);
        TestHelpers::pumpUntil ([&] { return reloads > before && ! engine.isComputing(); }, 60000);
        TestHelpers::pumpUntil ([] { return false; }, 20);
    }

    GalaxyLayoutEngine engine;
    GalaxyLayoutUpdater updater;
    int reloads = 0;
    int upToDate = 0;
    bool overlayVisible = false;
    juce::String overlayText;
};

juce::String meta (GalaxyLibrary& lib, int version)
{
    // Joins the four columns into one string so that a test compares a whole row at once.
    return lib.text ("SELECT method || '|' || vector_count || '|' || interpolated_count || '|' || trigger_reason "
                     "FROM galaxy_layout_meta WHERE layout_version = " +
                     juce::String (version));
}
} // namespace

TEST (GalaxyLayoutUpdaterTest, TooFewVectorsDoNothing)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (49);
    LibraryTest::LogCapture log;
    Updater u (lib);
    // 49 is one below the least number of vectors, and the request ends before the engine is used.
    u.updater.computeGalaxyLayout (false);
    EXPECT_FALSE (u.engine.isComputing());
    EXPECT_EQ (u.reloads, 0);
    EXPECT_EQ (log.count ("[Galaxy] Not enough vectors (49) for layout computation, need at least 50"), 1);
    EXPECT_EQ (lib.suspend->getCount(), 0);
    EXPECT_FALSE (lib.heavyOpsSuspended.load());
}

TEST (GalaxyLayoutUpdaterTest, FullLayoutThenPlacementThenNewVersion)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (60);
    Updater u (lib);

    u.update (false);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 60);
    // The reason is "migration" when there was no earlier layout; later changes are stored with
    // "threshold".
    EXPECT_EQ (meta (lib, 1), "full_umap_v3|60|0|migration");
    EXPECT_FALSE (u.overlayVisible);
    EXPECT_EQ (u.reloads, 1);

    // 63 / 20 = 3: three new files are placed into version 1.
    lib.addFilesWithVectors (3, 1, 2);
    u.update (false);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 63);
    // Placement keeps the version and rewrites its row: both counts are now the 3 placed points,
    // while the layout itself has 63.
    EXPECT_EQ (meta (lib, 1), "knn_interpolation_v3|3|3|threshold");

    // Nothing missing: the layout is only reloaded, and the owner hears it was current.
    EXPECT_EQ (u.upToDate, 0);
    u.update (false);
    EXPECT_EQ (u.reloads, 3);
    EXPECT_EQ (u.upToDate, 1);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 1);

    // 67 / 20 = 3 < 4: a full layout as version 2, and version 1 goes.
    lib.addFilesWithVectors (4, 1, 3);
    u.update (false);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 2"), 67);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 0);
    EXPECT_EQ (meta (lib, 2), "full_umap_v3|67|0|threshold");
    // A computed layout does not count as up to date, so this stays at 1.
    EXPECT_EQ (u.upToDate, 1);
    EXPECT_EQ (lib.suspend->getCount(), 0);
    EXPECT_FALSE (lib.heavyOpsSuspended.load());
}

TEST (GalaxyLayoutUpdaterTest, StalePointsGoAndAForeignMethodForcesAFullLayout)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (60);
    Updater u (lib);
    u.update (false);

    // A vector that disappears takes its point along, without a new layout or a new version.
    LibraryTest::RawDb (lib.file).exec ("DELETE FROM galaxy_vectors WHERE file_id = " + juce::String (ids[0]));
    u.update (false);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 59);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 1);

    // Positions made by another method cannot be mixed with new ones, so the stored name alone
    // forces version 2 although no file is missing.
    LibraryTest::RawDb (lib.file).exec ("UPDATE galaxy_layout_meta SET method = 'full_umap_v2'");
    u.update (false);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 2);
}

TEST (GalaxyLayoutUpdaterTest, AFailedPlacementStoresNothing)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (60);
    Updater u (lib);
    u.update (false);
    const auto placedBefore = lib.count ("SELECT COUNT(*) FROM galaxy_layout");

    // Two new files stay within the limit, 62 / 20 = 3, so they are placed and no full layout
    // starts.
    lib.addFilesWithVectors (2, 1, 5);
    u.updater.computeGalaxyLayout (false);
    // The placement runs on its thread; its own result waits for the message loop.
    while (u.engine.isComputing())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The engine's layout is already filled before the completion is delivered. A handler that
    // read it instead of the completion's points would store these two.
    ASSERT_EQ (u.engine.getLayout().size(), 2u) << "the two new points were placed";
    const auto handler = u.engine.onComplete;

    // The engine still holds the previous computation; a failure must not store it again.
    const int reloadsBefore = u.reloads;
    handler ({false, {}});
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout"), placedBefore);
    EXPECT_EQ (meta (lib, 1), "full_umap_v3|60|0|migration");
    EXPECT_EQ (u.reloads, reloadsBefore + 1);
    // Lets the real completion arrive while the objects it refers to still exist.
    TestHelpers::pumpUntil ([&] { return ! u.engine.isComputing() && u.reloads > reloadsBefore + 1; });
}

TEST (GalaxyLayoutUpdaterTest, AnIncompleteStoreKeepsThePreviousVersion)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (60);
    Updater u (lib);
    u.update (false);

    // RAISE(ABORT) undoes only the failing insert and leaves the transaction open, so withdrawing
    // the other points is up to the code that stores them.
    LibraryTest::RawDb (lib.file).exec ("CREATE TRIGGER refuse BEFORE INSERT ON galaxy_layout WHEN NEW.file_id = " + juce::String (ids[30]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    u.update (true);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 60);
    // Neither points nor a metadata row may remain, or the unfinished version 2 would pass for the
    // current layout.
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 2"), 0);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout_meta WHERE layout_version = 2"), 0);
    EXPECT_EQ (lib.suspend->getCount(), 0);
}

// A read-only library stores no layout: each reload of an empty map would otherwise ask
// for it again, and it was computed again and again without end.
TEST (GalaxyLayoutUpdaterTest, ALayoutTheLibraryCannotStoreIsComputedOnceAndKeptInMemory)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (60);
    LibraryTest::RawDb (lib.file).exec ("CREATE TRIGGER refuse BEFORE INSERT ON galaxy_layout BEGIN SELECT RAISE(ABORT, 'readonly'); END");
    LibraryTest::LogCapture log;
    Updater u (lib);

    u.update (false);
    // Version 0 means that no layout is stored; the computed points are held by the updater.
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 0);
    ASSERT_EQ (u.updater.getUnstoredLayout().size(), 60u);
    EXPECT_EQ (u.reloads, 1);

    // Every later request shows the kept layout; nothing is computed again.
    for (int i = 0; i < 3; ++i)
    {
        u.update (false);
        EXPECT_FALSE (u.engine.isComputing());
    }
    EXPECT_EQ (log.count ("[Galaxy] Full UMAP recompute"), 1);
    // One reload from the computation and one from each of the three requests. The last three also
    // report the layout as up to date.
    EXPECT_EQ (u.reloads, 4);
    EXPECT_EQ (u.upToDate, 3);
    EXPECT_EQ (u.updater.getUnstoredLayout().size(), 60u);

    // A file that lost its vector leaves the kept layout too.
    LibraryTest::RawDb (lib.file).exec ("DELETE FROM galaxy_vectors WHERE file_id = " + juce::String (ids[0]));
    u.update (false);
    // The kept layout is trimmed like a stored one: the point goes and nothing is computed.
    EXPECT_EQ (u.updater.getUnstoredLayout().size(), 59u);
    EXPECT_EQ (log.count ("[Galaxy] Full UMAP recompute"), 1);

    // Once the library takes the layout again, a new file brings a stored one.
    LibraryTest::RawDb (lib.file).exec ("DROP TRIGGER refuse");
    lib.addFilesWithVectors (1, 1, 9);
    u.update (false);
    // 59 remaining files and the new one make 60. Nothing had been stored before, so this becomes
    // version 1, and the copy in memory is dropped.
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE layout_version = 1"), 60);
    EXPECT_TRUE (u.updater.getUnstoredLayout().empty());
    EXPECT_EQ (lib.suspend->getCount(), 0);
}

TEST (GalaxyLayoutUpdaterTest, DatabaseErrorsAreCaughtAndTheCountReturned)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (60);
    // Closing the database makes the request fail after the library was filled, so the error path
    // has to end the suspension.
    lib.db->closeDatabase();
    Updater u (lib);
    u.updater.computeGalaxyLayout (false);
    EXPECT_EQ (lib.suspend->getCount(), 0);
    EXPECT_FALSE (lib.heavyOpsSuspended.load());
    EXPECT_FALSE (u.engine.isComputing());
}

TEST (GalaxyLayoutUpdaterTest, HandlersDoNothingOnceTheOwnerIsGone)
{
    GalaxyLibrary lib;
    lib.addFilesWithVectors (60);
    Updater u (lib);
    u.updater.computeGalaxyLayout (false);
    // Set after the computation has started: the handlers must check the flag when they run, not
    // when they are installed.
    lib.destroyed->store (true);
    TestHelpers::pumpUntil ([&] { return ! u.engine.isComputing(); }, 60000);
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (u.reloads, 0);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 0);
}

TEST (GalaxyLayoutUpdaterTest, RemainingTimeText)
{
    // 100 epochs in 100 s make 1 s per epoch, so the 75 epochs left take 1 min 15 sec.
    EXPECT_EQ (GalaxyLayoutUpdater::remainingTimeText (100, 175, 100.0), "1 min 15 sec");
    EXPECT_EQ (GalaxyLayoutUpdater::remainingTimeText (100, 159, 100.0), "59 sec");
    // With no epoch done there is no rate to extrapolate from, and the text falls back to 0.
    EXPECT_EQ (GalaxyLayoutUpdater::remainingTimeText (0, 500, 3.0), "0 sec");
}

TEST (GalaxyLayoutUpdaterTest, SuspendCountFollowsItsHolders)
{
    std::atomic<bool> flag{false};
    auto state = std::make_shared<GalaxyDbSuspendState> (&flag);
    state->acquire();
    state->acquire();
    state->release();
    // Two holders acquired and one released, so the flag stays set until the last one lets go.
    EXPECT_TRUE (flag.load());
    state->release();
    EXPECT_FALSE (flag.load());
    state->release(); // below 0 changes nothing
    EXPECT_EQ (state->getCount(), 0);
    {
        GalaxyDbSuspendGuard guard (state);
        EXPECT_TRUE (flag.load());
        // Gives the hold back before the scope ends; the count must still be 0 once the destructor
        // has run.
        guard.release();
        EXPECT_FALSE (flag.load());
    }
    EXPECT_EQ (state->getCount(), 0);
}

TEST (GalaxyLayoutUpdaterTest, FewerThanFiftyAnchorsFallBackToAFullLayout)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (60);
    Updater u (lib);
    u.update (false);

    // Twelve stored vectors of the wrong length cannot serve as anchors: 48 remain.
    LibraryTest::RawDb (lib.file).exec ("UPDATE galaxy_vectors SET vector = substr(vector, 1, 100) WHERE file_id <= " + juce::String (ids[11]));
    // Three new files alone would be placed, 63 / 20 = 3; it is the 48 anchors, fewer than 50,
    // that force the full layout.
    lib.addFilesWithVectors (3, 1, 4);
    LibraryTest::LogCapture log;
    u.update (false);
    EXPECT_EQ (log.count ("[Galaxy] Too few anchors (48), falling back to full UMAP"), 1);
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 2);
    // The full layout covers all 63 files, including the twelve with shortened vectors.
    EXPECT_EQ (meta (lib, 2), "full_umap_v3|63|0|threshold");
}
