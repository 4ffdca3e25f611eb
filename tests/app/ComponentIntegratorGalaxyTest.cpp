/*
 * Runs a ComponentIntegrator between real panels, a GalaxyRenderer and a SQLite library in a
 * scratch folder, and checks what the galaxy map loads, shows, stores and plays. A typical test
 * seeds rows or settings, wires the integrator, calls one of its methods or a callback it
 * installed in the renderer, and pumps the message loop until the answer lands. Where start-up
 * itself is tested, seeding comes before wiring, because the start-up check works from the library
 * and settings it finds. Results are read from the renderer, the library, the shared
 * configuration, or a second ConfigurationManager that loads the settings from disk.
 */
#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "config/ConfigurationManager.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/GalaxyTestData.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/LibraryTestSupport.h"
#include "library/store/SqliteDatabase.h"
#include "library/folders/WatchedFolderStore.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "platform/SystemOpener.h"
#include "playback/PlaybackEngine.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

namespace
{
/** Real panels and galaxy view over a scratch library that watches no folder, so that
    start-up scans nothing and only the rows a test adds exist. */
class ComponentIntegratorGalaxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (db.openDatabase (scratch.get().getChildFile ("db/Tessaro_Library.db")));
        left.database = &db;
        left.setupComponents();
        left.setSize (250, 500);
        center.setResultsTable (&table, &view);
        center.setGalaxyView (&galaxy);
        center.setSize (900, 600);
        galaxy.setSize (800, 500);
        // The integrator gets plain pointers to the panels, the settings and the library, so it is
        // built after they are set up and has to go before they do. Wiring is left to the tests,
        // which can still change rows and settings first.
        integrator = std::make_unique<ComponentIntegrator> (&left, &center, &right, &config, &db);

        // Rows need a watched folder; one that has gone offline is never scanned.
        const auto offline = scratch.get().getChildFile ("offline");
        // The directory exists just while it is registered. Its id stays in folderId for the rows
        // of addFile, and with the directory deleted start-up has nothing there to scan.
        offline.createDirectory();
        ASSERT_EQ (WatchedFolderStore (&db).add (offline, &folderId), WatchedFolderStore::AddResult::added);
        offline.deleteRecursively();
    }

    void TearDown() override
    {
        // The order matters: the integrator goes first, while the panels it points to are alive.
        // The galaxy is then detached by hand because it is declared after center and is therefore
        // destroyed before it; center would otherwise be left with a pointer to a dead component.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        integrator.reset();
        center.setGalaxyView (nullptr);
        center.setResultsTable (nullptr, nullptr);
        // A condition that stays false makes this a plain 50 ms run of the message loop, so that
        // messages already posted are delivered while the fixture's members still exist.
        TestHelpers::pumpUntil ([] { return false; }, 50);
        // The settings file lives in the run's home: leave none behind for the next test.
        ConfigurationManager::getConfigurationFile().deleteFile();
        ConfigurationManager::getBackupConfigurationFile().deleteFile();
    }

    /** A library row for a corpus file, with a fingerprint and, when vectorVersion > 0, a vector. */
    int addFile (const juce::String& corpusName, int vectorVersion)
    {
        const auto file = scratch.get().getChildFile ("files/" + corpusName);
        file.getParentDirectory().createDirectory();
        // The real file is copied, not just its row written, so that a worker asked for a missing
        // vector has music to read.
        EXPECT_TRUE (TestHelpers::fixture ("pop909/" + corpusName).copyFileTo (file));

        MidiFileRecord row;
        row.filePath = file.getFullPathName();
        row.fileName = file.getFileName();
        row.watchedFolderId = folderId;
        const auto id = db.addFile (row);
        EXPECT_GT (id, 0);

        SqliteDatabase::MidiFingerprint fingerprint;
        fingerprint.fileId = id;
        EXPECT_TRUE (db.storeFingerprint (fingerprint));

        // With version 0 the row stays without any vector, which is the state the migration has to
        // repair. With GalaxyFeatureVersion the file counts as up to date and no job is needed for
        // it.
        if (vectorVersion > 0)
        {
            SqliteDatabase::GalaxyVectorRecord vector;
            vector.fileId = id;
            vector.version = vectorVersion;
            // Each file gets the same 58 values; tests using this helper depend on a vector being
            // there and on its version, not on where it would place the file.
            vector.vector = std::vector<float> (58, 0.5f);
            vector.quality = 1;
            EXPECT_TRUE (db.storeGalaxyVector (vector));
        }
        return id;
    }

    /** Wires the integrator; its galaxy check runs once the first read of the library has
        landed, and answers from its worker: a stored view is restored with the answer. */
    void setUpIntegration()
    {
        integrator->setupIntegration();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->galaxyCheckAnswered; }));
    }

    // Waits up to 20 seconds for the count to return to 0. Work that raised the count and did not
    // lower it again, for example after a failed read, shows up here as a failed expectation.
    void settleSuspendCount()
    {
        EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->galaxyDbSuspend->getCount() == 0; }, 20000));
    }

    // Loads the settings into a new manager, so the answer comes from the file on disk. The
    // fixture's own config would show a version that was set in memory and not saved.
    static int storedMigrationVersion()
    {
        ConfigurationManager fresh;
        fresh.loadConfiguration();
        return fresh.getConfiguration().galaxyMigrationVersion;
    }

    // Declaration order is part of the set-up: left and right take config, and view takes table,
    // so those come first. Destruction runs backwards, so the integrator would go before
    // everything it points to, and the scratch folder outlives the database opened inside it.
    TestHelpers::ScratchFolder scratch;
    AppLookAndFeel laf;
    ConfigurationManager config;
    SqliteDatabase db;
    LeftPanel left{config};
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel center;
    RightPanel right{&config};
    GalaxyRenderer galaxy;
    std::unique_ptr<ComponentIntegrator> integrator;
    int folderId = -1;
};
} // namespace

TEST_F (ComponentIntegratorGalaxyTest, CurrentVectorsRecordTheVersionAndLoadTheMapWithoutAJob)
{
    TESSARO_REQUIRE_DISPLAY();
    addFile ("001.mid", GalaxyFeatureVersion);
    addFile ("002.mid", GalaxyFeatureVersion);

    // The galaxy's reads wait for the library's first read.
    integrator->setupIntegration();
    // Checked before the message loop has run: wiring alone must not report the migration as done.
    EXPECT_FALSE (integrator->galaxyMigrationDone.load());
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->galaxyMigrationDone.load(); }));
    EXPECT_FALSE (integrator->galaxyMigrationRunning.load());
    EXPECT_EQ (config.getConfiguration().galaxyMigrationVersion, GalaxyFeatureVersion);
    EXPECT_EQ (storedMigrationVersion(), GalaxyFeatureVersion);
    // A generation above 0 shows that a load of the map was started, although no vector had to be
    // computed.
    EXPECT_GT (integrator->galaxyLoadGeneration.load(), 0);
    settleSuspendCount();
}

TEST_F (ComponentIntegratorGalaxyTest, AnEmptyLayoutEndsTheLoadingText)
{
    TESSARO_REQUIRE_DISPLAY();
    // Too few files for a layout: the load finds none.
    addFile ("001.mid", GalaxyFeatureVersion);
    addFile ("002.mid", GalaxyFeatureVersion);

    setUpIntegration();
    integrator->loadGalaxyIntoRenderer();
    // The text is set within the call itself, before any message is pumped. It has to disappear
    // again even though no points arrive, or the map would seem to load for good.
    EXPECT_TRUE (galaxy.statusMessage.startsWith ("Loading Galaxy"));

    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return galaxy.statusMessage.isEmpty(); }, 20000));
    EXPECT_TRUE (galaxy.points.empty());
    settleSuspendCount();
}

TEST_F (ComponentIntegratorGalaxyTest, FilesWithoutCurrentVectorsGetThemOnAWorker)
{
    TESSARO_REQUIRE_DISPLAY();
    addFile ("001.mid", GalaxyFeatureVersion);
    // Two ways of being out of date: this row has no vector at all, while the next one gets a
    // vector below with version 0 and a single value. The migration must supply both, and leave
    // 001.mid as the one file already current.
    const auto stale = addFile ("002.mid", 0);
    const auto old = addFile ("003.mid", 0);
    {
        SqliteDatabase::GalaxyVectorRecord vector;
        vector.fileId = old;
        vector.version = 0;
        vector.vector = {1.0f};
        ASSERT_TRUE (db.storeGalaxyVector (vector));
    }

    setUpIntegration();

    // Either flag will do, because the worker may already have finished by the time the pump in
    // setUpIntegration returns.
    ASSERT_TRUE (integrator->galaxyMigrationRunning.load() || integrator->galaxyMigrationDone.load());
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->galaxyMigrationDone.load(); }, 30000));
    EXPECT_FALSE (integrator->galaxyMigrationRunning.load());
    settleSuspendCount();

    EXPECT_EQ (storedMigrationVersion(), GalaxyFeatureVersion);
    std::set<int> withVector;
    for (const auto& entry : db.getAllGalaxyVectors (0))
        withVector.insert (entry.first);
    EXPECT_EQ (withVector.count (stale), 1u);
    EXPECT_EQ (withVector.count (old), 1u);
}

TEST_F (ComponentIntegratorGalaxyTest, AFailedVectorReadGivesTheCountBackAndStartUpGoesOn)
{
    TESSARO_REQUIRE_DISPLAY();
    addFile ("001.mid", 0);

    sqlite3* other = nullptr;
    // A separate connection drops the table behind the pool's back, so the integrator's read of
    // the vectors fails with an SQL error instead of returning an empty result. The connection is
    // closed again before the integrator starts.
    ASSERT_EQ (sqlite3_open (scratch.get().getChildFile ("db/Tessaro_Library.db").getFullPathName().toRawUTF8(), &other),
               SQLITE_OK);
    EXPECT_EQ (sqlite3_exec (other, "DROP TABLE galaxy_vectors", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (other);

    setUpIntegration();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->galaxyMigrationRunning.load(); }));

    // Not taken for "nothing to do": the version stays, and the next start checks again.
    EXPECT_FALSE (integrator->galaxyMigrationDone.load());
    EXPECT_EQ (config.getConfiguration().galaxyMigrationVersion, 0);
    // The running timer shows that start-up carried on after the failed read instead of stopping
    // at it.
    EXPECT_TRUE (integrator->isTimerRunning());
    settleSuspendCount();
}

TEST_F (ComponentIntegratorGalaxyTest, StoredViewIsRestoredWithinItsLimits)
{
    TESSARO_REQUIRE_DISPLAY();
    // Zoom is held to 0.5 to 200 and each pan to -10 to 10, so a stored 0.1 / 12 / -12 comes back
    // as 0.5 / 10 / -10. Zoom 1 with both pans 0 counts as nothing stored and leaves the renderer
    // at 3 / -2. The last case has zero pans too, but its zoom of 2 makes it a real view, so the
    // zeros are applied.
    const struct
    {
        float zoom, panX, panY;
        float expectedZoom, expectedPanX, expectedPanY;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 3.0f, -2.0f}, // the default leaves the view as it is
        {0.1f, 12.0f, -12.0f, 0.5f, 10.0f, -10.0f},
        {300.0f, 0.25f, -4.0f, 200.0f, 0.25f, -4.0f},
        {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zoom) + " " + juce::String (c.panX) + " " + juce::String (c.panY));
        auto& stored = config.getConfiguration();
        stored.galaxyZoomLevel = c.zoom;
        stored.galaxyPanX = c.panX;
        stored.galaxyPanY = c.panY;
        // Each round starts from a view that differs from the stored ones, so a case that is
        // skipped can be told from one that is applied.
        galaxy.zoomLevel = 1.0f;
        galaxy.panX = 3.0f;
        galaxy.panY = -2.0f;
        // This test does not call setupIntegration, so the renderer that restoreGalaxyView works
        // on is handed over directly.
        integrator->galaxyRenderer = &galaxy;

        integrator->restoreGalaxyView();

        EXPECT_FLOAT_EQ (galaxy.zoomLevel, c.expectedZoom);
        EXPECT_FLOAT_EQ (galaxy.panX, c.expectedPanX);
        EXPECT_FLOAT_EQ (galaxy.panY, c.expectedPanY);
        // Restoring stores nothing back.
        EXPECT_FLOAT_EQ (config.getConfiguration().galaxyZoomLevel, c.zoom);
    }
}

TEST_F (ComponentIntegratorGalaxyTest, StartUpShowsTheStoredGalaxyViewAndGridMode)
{
    TESSARO_REQUIRE_DISPLAY();
    // Changed in memory only and before wiring: the integrator was given this same configuration
    // object and reads the view from it during start-up.
    auto& stored = config.getConfiguration();
    stored.galaxyViewActive = true;
    stored.galaxyViewMode = "grid";
    stored.galaxyZoomLevel = 4.0f;
    stored.galaxyPanX = 1.5f;

    setUpIntegration();

    EXPECT_TRUE (center.isGalaxyViewActive());
    EXPECT_EQ (galaxy.viewMode, GalaxyRenderer::ViewMode::Grid);
    EXPECT_FLOAT_EQ (galaxy.zoomLevel, 4.0f);
    EXPECT_FLOAT_EQ (galaxy.panX, 1.5f);
    settleSuspendCount();
}

TEST_F (ComponentIntegratorGalaxyTest, ViewChangesAreStoredOnDisk)
{
    TESSARO_REQUIRE_DISPLAY();
    setUpIntegration();
    settleSuspendCount();

    galaxy.setViewMode (GalaxyRenderer::ViewMode::Galaxy);
    // While the view still follows its points, the plain view is stored instead of these numbers,
    // so the flag has to be off for the zoom and pans to reach the disk.
    galaxy.viewFollowsPoints = false; // as a pan or zoom by the user leaves it
    galaxy.panX = 2.5f;
    galaxy.panY = -1.0f;
    galaxy.zoomLevel = 3.0f;
    // Setting the fields directly reports nothing. This change of mode is what stores the view,
    // and it takes the zoom and both pans along with the new mode.
    galaxy.setViewMode (GalaxyRenderer::ViewMode::Grid);

    ConfigurationManager fresh;
    fresh.loadConfiguration();
    EXPECT_EQ (fresh.getConfiguration().galaxyViewMode, "grid");
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyZoomLevel, 3.0f);
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyPanX, 2.5f);
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyPanY, -1.0f);
}

// With no view of the user's stored, the map frames its points; a framed view is stored
// as the plain one, so the next start frames whatever the library then holds.
TEST_F (ComponentIntegratorGalaxyTest, WithoutAStoredViewTheMapFramesItsPointsAndStoresNoFixedView)
{
    TESSARO_REQUIRE_DISPLAY();
    setUpIntegration();
    settleSuspendCount();
    EXPECT_TRUE (galaxy.viewFollowsPoints);

    galaxy.setSize (900, 600);
    GalaxyRenderer::PointData a, b;
    // The two points span only 0.01 to 0.2 across and 0.02 to 0.1 down, a small part of the map,
    // so framing them has to zoom in beyond 1. That zoom is the renderer's own and must not be
    // saved as the user's.
    a.fileId = 1, a.x = 0.01f, a.y = 0.02f;
    b.fileId = 2, b.x = 0.2f, b.y = 0.1f;
    galaxy.setPoints ({a, b});
    EXPECT_GT (galaxy.zoomLevel, 1.0f);
    galaxy.setViewMode (GalaxyRenderer::ViewMode::Grid); // stores the view

    ConfigurationManager fresh;
    fresh.loadConfiguration();
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyZoomLevel, 1.0f);
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyPanX, 0.0f);
    EXPECT_FLOAT_EQ (fresh.getConfiguration().galaxyPanY, 0.0f);

    // A stored view of the user's is kept, and not replaced by a frame.
    auto& stored = config.getConfiguration();
    stored.galaxyZoomLevel = 4.0f;
    stored.galaxyPanX = 0.5f;
    integrator->restoreGalaxyView();
    EXPECT_FALSE (galaxy.viewFollowsPoints);
    // The same points that were framed above are set again. With viewFollowsPoints off they no
    // longer move the view, and the zoom stays at the stored 4.
    galaxy.setPoints ({a, b});
    EXPECT_FLOAT_EQ (galaxy.zoomLevel, 4.0f);
}

TEST_F (ComponentIntegratorGalaxyTest, ShowGridShowsTheGridOnceItIsComputed)
{
    TESSARO_REQUIRE_DISPLAY();
    setUpIntegration();
    settleSuspendCount();

    GalaxyRenderer::PointData a, b;
    a.fileId = 1, a.x = 0.1f, a.y = 0.2f;
    b.fileId = 2, b.x = 0.7f, b.y = 0.4f;
    galaxy.setPoints ({a, b});
    ASSERT_EQ (galaxy.viewMode, GalaxyRenderer::ViewMode::Galaxy);

    // No point has a cell yet: the button asks for the grid, as one click does.
    ASSERT_TRUE (galaxy.onGridRequested != nullptr);
    galaxy.onGridRequested();
    // A point whose earthX and earthY are both 0 counts as having no cell. The wait ends as soon
    // as the first point has either value, and the mode must have switched to the grid by then
    // without a second request.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return galaxy.points[0].earthX != 0.0f || galaxy.points[0].earthY != 0.0f; }));
    EXPECT_EQ (galaxy.viewMode, GalaxyRenderer::ViewMode::Grid);
    settleSuspendCount();
}

TEST (ComponentIntegratorGalaxyMenu, InfoLineLeavesOutWhatIsUnknown)
{
    // Zero or empty means unknown and drops that part together with its separator. Bars are cut
    // down, not rounded: 3.9 gives "3 bars", and 0.5 still counts as known and gives "0 bars",
    // whereas a duration of 0.0 gives no bars at all.
    const struct
    {
        const char* key;
        int tempo;
        double duration;
        int notes;
        const char* expected;
    } cases[] = {
        {"C", 120, 3.9, 0, "C | 120 BPM | 3 bars"},
        {"Am", 0, 0.5, 0, "Am | 0 bars"},
        {"", 0, 0.0, 0, ""},
        {"", 90, 0.0, 12, "90 BPM | 12 notes"},
    };

    for (const auto& c : cases)
    {
        MidiFileRecord record;
        record.key = c.key;
        record.tempo = c.tempo;
        record.duration = c.duration;
        record.noteCount = c.notes;
        EXPECT_EQ (ComponentIntegrator::galaxyPointInfoLine (record), juce::String (c.expected));
    }
}

TEST_F (ComponentIntegratorGalaxyTest, PointMenuTogglesGenresAndClearsThem)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto id = addFile ("001.mid", GalaxyFeatureVersion);
    db.updateGenre (id, GenreUtils::addGenre (GenreUtils::addGenre ({}, "Rock"), "Pop"), "auto");
    const auto path = db.getFileById (id)->filePath;

    // Without a genre manager the menu ends with the delete item.
    juce::StringArray names;
    const auto menu = integrator->buildGalaxyPointMenu (id, *db.getFileById (id), names);
    // The iterator does not descend into submenus by default, so the last text it yields is that
    // of the last item at the top level.
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::String last;
    while (items.next())
        last = items.getItem().text;
    EXPECT_EQ (last, "Delete File...");
    EXPECT_TRUE (names.isEmpty());

    const juce::StringArray genres{"rock", "Jazz"};
    // Results from 200 up are positions in the list of names: 200 is "rock" and 201 is "Jazz". The
    // file already has "Rock", so 200 takes it away and leaves "Pop"; 201 then adds the missing
    // "Jazz". Either toggle marks the genre as set by hand.
    integrator->handleGalaxyPointMenuResult (200, id, path, genres); // names compare ignoring case
    EXPECT_EQ (GenreUtils::splitGenres (db.getFileById (id)->genre), juce::StringArray{"Pop"});
    EXPECT_EQ (db.getFileById (id)->genreSource, "manual");

    integrator->handleGalaxyPointMenuResult (201, id, path, genres);
    EXPECT_TRUE (GenreUtils::hasGenre (db.getFileById (id)->genre, "Jazz"));
    EXPECT_TRUE (GenreUtils::hasGenre (db.getFileById (id)->genre, "Pop"));

    integrator->handleGalaxyPointMenuResult (202, id, path, genres); // beyond the names: nothing
    EXPECT_TRUE (GenreUtils::hasGenre (db.getFileById (id)->genre, "Jazz"));

    // 199, just below the first name, clears every genre and sets the source back to "auto", so
    // the file no longer counts as tagged by hand.
    integrator->handleGalaxyPointMenuResult (199, id, path, genres);
    EXPECT_TRUE (db.getFileById (id)->genre.isEmpty());
    EXPECT_EQ (db.getFileById (id)->genreSource, "auto");
}

TEST_F (ComponentIntegratorGalaxyTest, PointMenuSaysWhenTheLibraryRefusesAGenreAndRevealsWithoutAShell)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto id = addFile ("001.mid", GalaxyFeatureVersion);
    const auto path = db.getFileById (id)->filePath;
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    const auto onWriter = [&] (const char* sql) {
        auto writer = db.getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    onWriter ("PRAGMA query_only = ON");
    const juce::StringArray genres{"Jazz"};
    for (const int item : {200, 199}) // a genre, then clearing them
    {
        notices.clear();
        integrator->handleGalaxyPointMenuResult (item, id, path, genres);
        ASSERT_EQ (notices.size(), 1) << item;
        EXPECT_TRUE (notices[0].contains ("genre") && notices[0].contains ("001.mid") && notices[0].contains ("readonly")) << notices[0];
    }
    onWriter ("PRAGMA query_only = OFF");
    EXPECT_EQ (db.getFileById (id)->genre, "");

    // The file manager opens through the one opener, never through a shell.
    RecordingSystemOpener opener;
    // The replacement is global and points to a local object, so it is taken back right after the
    // one call and before opener goes out of scope.
    SystemOpener::setInstanceForTesting (&opener);
    integrator->handleGalaxyPointMenuResult (2, id, path, genres);
    SystemOpener::setInstanceForTesting (nullptr);
    EXPECT_EQ (opener.opened, juce::StringArray ("reveal:" + path));
}

TEST_F (ComponentIntegratorGalaxyTest, WarmUpResultShowsItsCountUnlessItsGenerationIsOld)
{
    // A result holding a single entry, so the count expected in the list at the end is 1.
    const ComponentIntegrator::CachedCollection warmed{{0}, integrator->globalFileList.layout()};
    // Looks the entry up anew on each call. It has to return a reference, so a missing entry is
    // reported by throwing; the ASSERT macros work only in functions returning void.
    auto favourites = [this]() -> SmartCollectionsComponent::SmartCollection& {
        for (auto& entry : left.smartCollections->collections)
            if (entry.name == "Favorites")
                return entry;
        throw std::runtime_error ("no Favorites entry");
    };
    favourites().needsUpdate = true;
    integrator->collectionScanIndex = 2;
    integrator->idleCountJobRunning = true;
    const auto generation = integrator->collectionCacheGeneration.load();

    // A result one generation behind is dropped: nothing is cached, the collection still needs its
    // count and the index stays at 2, so the same collection gets another turn. Only the running
    // flag is cleared, since otherwise no further job could start.
    integrator->storeCollectionWarmUpResult ("Favorites", warmed, generation - 1);
    EXPECT_EQ (integrator->collectionCache.count ("Favorites"), 0u);
    EXPECT_TRUE (favourites().needsUpdate);
    EXPECT_EQ (integrator->collectionScanIndex, 2);
    EXPECT_FALSE (integrator->idleCountJobRunning.load());

    integrator->idleCountJobRunning = true;
    integrator->storeCollectionWarmUpResult ("Favorites", warmed, generation);
    EXPECT_EQ (integrator->collectionCache.count ("Favorites"), 1u);
    EXPECT_EQ (integrator->collectionScanIndex, 3);
    // The warmed count shows in the list without a click on the collection.
    EXPECT_FALSE (favourites().needsUpdate);
    EXPECT_EQ (favourites().count, 1);
    EXPECT_FALSE (integrator->idleCountJobRunning.load());
}

TEST_F (ComponentIntegratorGalaxyTest, TooltipCarriesTheRecordAndMarksFilesInDrumFolders)
{
    TESSARO_REQUIRE_DISPLAY();
    setUpIntegration();

    // Only the row is stored, with no file on disk; the tooltip is answered from the library's
    // record alone.
    const auto addRow = [this] (const juce::String& folder, const juce::String& classification) {
        MidiFileRecord row;
        row.filePath = scratch.get().getChildFile (folder + "/beat.mid").getFullPathName();
        row.fileName = "beat.mid";
        row.watchedFolderId = folderId;
        row.key = "Am";
        row.tempo = 96;
        row.duration = 8.0;
        row.noteCount = 120;
        row.rating = 4;
        row.midiClassification = classification;
        return db.addFile (row);
    };

    // "kit" is marked as a drum folder; "kit 2" only shares its name's beginning.
    ASSERT_TRUE (WatchedFolderStore (&db).setSubfolderDrumMark (folderId, scratch.get().getChildFile ("kit").getFullPathName(), true));
    // Three cases for the mark: a "Melody" inside the folder is shown as "drums", one already
    // "drums" in a subfolder does not get the word twice, and the sibling keeps "Melody", which a
    // bare comparison of path beginnings would get wrong.
    const auto inKit = addRow ("kit", "Melody");
    const auto alreadyDrums = addRow ("kit/more", "drums");
    const auto sibling = addRow ("kit 2", "Melody");

    ASSERT_TRUE (galaxy.getTooltipInfo != nullptr);
    const auto tip = galaxy.getTooltipInfo (inKit);
    EXPECT_EQ (tip.fileName, "beat.mid");
    EXPECT_EQ (tip.key, "Am");
    EXPECT_EQ (tip.tempo, 96);
    EXPECT_DOUBLE_EQ (tip.bars, 8.0);
    EXPECT_EQ (tip.noteCount, 120);
    EXPECT_EQ (tip.rating, 4);
    EXPECT_EQ (tip.classification, "drums");
    EXPECT_TRUE (tip.filePath.endsWith ("kit/beat.mid"));

    EXPECT_EQ (galaxy.getTooltipInfo (alreadyDrums).classification, "drums");
    EXPECT_EQ (galaxy.getTooltipInfo (sibling).classification, "Melody");
    // An id without a row gives an empty tooltip rather than an error.
    EXPECT_TRUE (galaxy.getTooltipInfo (987654).fileName.isEmpty());
}

TEST_F (ComponentIntegratorGalaxyTest, APointPlaysItsFileAtTheFilesOctave)
{
    TESSARO_REQUIRE_DISPLAY();
    const int id = addFile ("001.mid", 1);
    auto record = db.getFileById (id);
    ASSERT_NE (record, nullptr);
    record->octaveOffset = -1;
    ASSERT_TRUE (db.updateFile (*record));

    PlaybackEngine engine;
    // The old shift of 24 must be replaced, not added to: an octave offset of -1 is 12 semitones
    // down, so the expected value is -12, not 12.
    engine.setTransposition (24); // what the file played before was shifted by
    integrator->setPlaybackEngine (&engine);
    juce::StringArray played;
    integrator->onPlayFile = [&] (const juce::String& path) {
        played.add (path);
        return true;
    };
    setUpIntegration();

    ASSERT_TRUE (galaxy.onPointClicked != nullptr);
    galaxy.onPointClicked (id);

    EXPECT_EQ (played, juce::StringArray (record->filePath));
    EXPECT_EQ (engine.getTransposition(), -12);
    // The engine lives in this test's body and is gone before TearDown resets the integrator, so
    // the integrator has to let go of it here.
    integrator->setPlaybackEngine (nullptr);
    settleSuspendCount();
}

// A library that takes no writes cannot store the layout; each reload of the empty map
// asked for it again, and it was computed again and again while the application ran.
TEST_F (ComponentIntegratorGalaxyTest, AReadOnlyLibraryHasItsLayoutComputedOnceAndShown)
{
    TESSARO_REQUIRE_DISPLAY();
    for (const auto& [index, vector] : GalaxyTestData::clusteredVectors (60, 4, 1))
    {
        MidiFileRecord row;
        row.fileName = "f" + juce::String (index) + ".mid";
        row.filePath = scratch.get().getChildFile ("files/" + row.fileName).getFullPathName();
        row.watchedFolderId = folderId;
        SqliteDatabase::GalaxyVectorRecord stored;
        // The rows have current vectors but no files on disk, so the only work left for start-up
        // is the layout.
        stored.fileId = db.addFile (row);
        stored.version = GalaxyFeatureVersion;
        stored.vector = vector;
        stored.quality = 1;
        ASSERT_TRUE (db.storeGalaxyVector (stored));
    }
    {
        // The inner block gives the writer back before the integrator is wired, while the
        // connection itself keeps refusing writes.
        auto writer = db.getConnectionPool().getWriteConnection();
        ASSERT_TRUE (writer);
        ASSERT_EQ (sqlite3_exec (writer, "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // Capturing starts before wiring, so the count further down covers the start-up computation as
    // well as the later reload.
    LibraryTest::LogCapture log;
    setUpIntegration();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return galaxy.points.size() == 60; }, 60000)) << "the layout is shown from memory";
    // Version 0 shows that no layout reached the library, so the 60 points on the map can only
    // have come from memory.
    EXPECT_EQ (db.getGalaxyLayoutVersion(), 0);

    // Another reload shows the same layout; nothing is computed again.
    integrator->loadGalaxyIntoRenderer();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return galaxy.statusMessage.isEmpty(); }));
    EXPECT_EQ (galaxy.points.size(), 60u);
    EXPECT_FALSE (integrator->getLayoutEngine()->isComputing());
    EXPECT_EQ (log.count ("[Galaxy] UMAP starting"), 1);
    settleSuspendCount();
    {
        // The pool keeps this connection, so it is made writable again before the fixture is taken
        // down.
        auto writer = db.getConnectionPool().getWriteConnection();
        sqlite3_exec (writer, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
    }
}
