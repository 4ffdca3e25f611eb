/*
 * Checks how stored layout rows become map points, how GalaxyMapLoader delivers them, and how
 * GalaxyGridCoordinator ties a grid result to the load and layout it came from. The first tests
 * call plain functions with fixed inputs. The loader and grid tests start background work on a
 * scratch library and pump messages until a callback or a database value shows the outcome. The
 * loader tests also expect the shared suspend count to be back at zero once loading is over.
 */
#include "GalaxyLibraryFixture.h"
#include "galaxy/GalaxyGridCoordinator.h"
#include "galaxy/GalaxyMapLoader.h"

#include <gtest/gtest.h>

#include <map>

// The sub-category comes from whole tokens of the file name, and a name without a known token
// falls back to drums:loop.
TEST (GalaxyMapPointsTest, DrumSubCategoriesMatchWholeTokens)
{
    // "kicker" and "hooh" contain "kick" and "oh" inside a longer token and so end as loop, while
    // "oh-open" has "oh" on its own and gives hihat. Hyphens, spaces and underscores all separate
    // tokens. The last name has nothing in front of its dot and is still matched.
    const std::pair<const char*, const char*> cases[] = {
        {"Funk-Groove-120bpm.mid", "drums:loop"},
        {"HH-closed.mid", "drums:hihat"},
        {"BD 01.wav.mid", "drums:kick"},
        {"808-kick-01.mid", "drums:kick"},
        {"Kick (Hard).mid", "drums:kick"},
        {"kicker.mid", "drums:loop"},
        {"oh-open.mid", "drums:hihat"},
        {"hooh.mid", "drums:loop"},
        {"Snare_Rim.mid", "drums:snare"},
        {"conga fill.mid", "drums:perc"},
        {".kick", "drums:kick"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (GalaxyMapPoints::drumSubCategory (name), expected) << name;
}

// The order of the rules matters here: a drum folder outranks the stored types, and the number of
// types and tracks can turn a file into a song.
TEST (GalaxyMapPointsTest, CategoryDecision)
{
    const std::vector<juce::String> prefixes{"/lib/Drums/"};
    // Duration and tempo stay fixed, so differing results come from the path, the types or the
    // track count.
    auto row = [] (const char* path, const char* types, int tracks = 1) {
        SqliteDatabase::GalaxyLayoutPoint p;
        p.filePath = path;
        p.midiClassification = types;
        p.trackCount = tracks;
        p.duration = 16;
        p.tempo = 120;
        return p;
    };
    // The first file is a drum by its stored type, the second by its folder although it is stored
    // as bass. In both cases the file name then picks the sub-category.
    EXPECT_EQ (GalaxyMapPoints::categoryOf (row ("/x/kick.mid", "drums"), prefixes), "drums:kick");
    EXPECT_EQ (GalaxyMapPoints::categoryOf (row ("/lib/Drums/snare.mid", "bass"), prefixes), "drums:snare");
    // Bass wins over melody although it is listed second. With a third type and six tracks the
    // same path becomes a song.
    EXPECT_EQ (GalaxyMapPoints::categoryOf (row ("/x/a.mid", "melody;bass"), prefixes), "bass");
    EXPECT_EQ (GalaxyMapPoints::categoryOf (row ("/x/a.mid", "melody;bass;chord", 6), prefixes), "song");
    EXPECT_EQ (GalaxyMapPoints::categoryOf (row ("/x/a.mid", ""), prefixes), "other");

    // A rating of 7 is brought down to 5, and a category without drum sub-categories gets -1 as
    // its drum index.
    auto rated = row ("/x/a.mid", "pad");
    rated.rating = 7;
    const auto point = GalaxyMapPoints::fromRow (rated, prefixes);
    EXPECT_EQ (point.rating, 5);
    EXPECT_EQ (point.categoryIndex, 4);
    EXPECT_EQ (point.drumSubIndex, -1);
    EXPECT_EQ (point.colour, 0xFF9B59B6u);

    // A drum point carries two colours: that of the drums category and that of its sub-category,
    // so the map can use either without another lookup.
    const auto drum = GalaxyMapPoints::fromRow (row ("/x/clap.mid", "drums"), prefixes);
    EXPECT_EQ (drum.categoryIndex, 0);
    EXPECT_EQ (drum.drumSubIndex, 3);
    EXPECT_EQ (drum.colour, 0xFFE74C3Cu);
    EXPECT_EQ (drum.subColour, 0xFFE91E90u);
}

namespace
{
/** A stored layout of version 1 with a point for each file, spread along x. */
bool storeLayoutOf (GalaxyLibrary& lib, const std::vector<int>& ids)
{
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        SqliteDatabase::GalaxyLayoutPoint p;
        p.fileId = ids[i];
        // Ten ids give x values of 0, 0.1 and so on up to 0.9. An empty list skips the loop, so
        // the division never sees a zero size.
        p.x = (float) i / (float) ids.size();
        p.layoutVersion = 1;
        rows.push_back (p);
    }
    return lib.db->storeGalaxyLayoutBatch (rows);
}
} // namespace

// Two loads overlap, and the generation number decides which of them may deliver its points.
TEST (GalaxyMapLoaderTest, OnlyTheNewestLoadDeliversAndEveryLoadReturnsItsCount)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (10);
    ASSERT_TRUE (storeLayoutOf (lib, ids));

    GalaxyMapLoader loader (lib.db.get(), lib.suspend, lib.destroyed);
    std::vector<int> delivered;
    juce::StringArray statuses;
    // The stored rows carry no grid coordinates, so the loader has to report that there are none.
    loader.onPointsLoaded = [&] (GalaxyMapLoader::Loaded& loaded) {
        delivered.push_back (loaded.generation);
        EXPECT_EQ (loaded.points.size(), 10u);
        EXPECT_FALSE (loaded.hasGridPositions);
    };
    loader.onStatusMessage = [&] (const juce::String& s) { statuses.add (s); };

    // No messages are pumped between the two calls, so the first load is already superseded when
    // results start to arrive.
    loader.startLoad();
    const int second = loader.startLoad();
    // A count of zero shows that both loads have given up their hold, the superseded one included.
    // The extra 50 ms wait on a condition that stays false gives a late delivery of the first load
    // the time to show up.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return lib.suspend->getCount() == 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (delivered, std::vector<int>{second});
    EXPECT_TRUE (statuses.contains ("Preparing 10 files..."));
    EXPECT_TRUE (statuses.contains ("Preparing Galaxy: 90% (9/10)"));
    EXPECT_FALSE (lib.heavyOpsSuspended.load());
}

TEST (GalaxyMapLoaderTest, ALayoutHeldInMemoryIsLoadedWithTheDetailsOfItsFiles)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (3);
    // The details are written straight to the file's row, not to the layout in memory, so they can
    // reach the point only if the loader reads that row.
    LibraryTest::RawDb (lib.file).exec ("UPDATE midi_files SET rating = 4, key = 'Am', tempo = 96 WHERE id = " + juce::String (ids[1]));

    GalaxyMapLoader loader (lib.db.get(), lib.suspend, lib.destroyed);
    // The library has no stored layout; the one in memory names a file that has since gone.
    loader.getUnstoredLayout = [&] {
        // The third id belongs to no file, so three layout points become two map points.
        return std::vector<GalaxyLayoutEngine::LayoutPoint>{{ids[0], 0.1f, 0.2f}, {ids[1], 0.3f, 0.4f}, {ids[2] + 100, 0.5f, 0.5f}};
    };
    std::vector<GalaxyMapPoint> points;
    bool empty = false;
    loader.onPointsLoaded = [&] (GalaxyMapLoader::Loaded& loaded) { points = loaded.points; };
    loader.onEmptyLayout = [&] { empty = true; };
    loader.startLoad();
    // Waiting for either callback lets a wrongly reported empty layout fail at the size check
    // below instead of running into the timeout.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! points.empty() || empty; }));

    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[1].fileId, ids[1]);
    EXPECT_FLOAT_EQ (points[1].x, 0.3f);
    EXPECT_FLOAT_EQ (points[1].y, 0.4f);
    EXPECT_EQ (points[1].rating, 4);
    EXPECT_EQ (points[1].key, "Am");
    EXPECT_EQ (points[1].tempo, 96);
    // Both files were added as melody, so they have to share a category.
    EXPECT_EQ (points[1].categoryIndex, points[0].categoryIndex);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return lib.suspend->getCount() == 0; }));
}

// There is neither a stored layout nor a getUnstoredLayout callback. The count is read without
// more pumping, so the hold must be released by the time the empty layout has been reported.
TEST (GalaxyMapLoaderTest, AnEmptyLayoutReportsSo)
{
    GalaxyLibrary lib;
    GalaxyMapLoader loader (lib.db.get(), lib.suspend, lib.destroyed);
    bool empty = false;
    loader.onEmptyLayout = [&] { empty = true; };
    loader.startLoad();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return empty; }));
    EXPECT_EQ (lib.suspend->getCount(), 0);
}

// A grid result is accepted by load generation and file order, and stored by layout version; the
// test breaks each of these in turn.
TEST (GalaxyGridCoordinatorTest, AResultFitsOnlyTheLayoutItWasComputedFor)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (3);
    std::vector<SqliteDatabase::GalaxyLayoutPoint> rows;
    for (auto id : ids)
    {
        SqliteDatabase::GalaxyLayoutPoint p;
        p.fileId = id;
        p.x = 0.1f * (float) id;
        p.y = 0.5f;
        p.layoutVersion = 1;
        rows.push_back (p);
    }
    ASSERT_TRUE (lib.db->storeGalaxyLayoutBatch (rows));
    SqliteDatabase::GalaxyLayoutMeta meta;
    meta.layoutVersion = 1;
    meta.method = "full_umap_v3";
    lib.db->storeGalaxyLayoutMeta (meta);

    GalaxyGridCoordinator grid (lib.db.get(), lib.destroyed);
    std::vector<GalaxyGridCoordinator::Result> results;
    grid.onGridReady = [&] (const GalaxyGridCoordinator::Result& r) { results.push_back (r); };

    // File ids and positions are parallel lists: entry i of both belongs to the same file.
    GalaxyGridCoordinator::Request request;
    request.loadGeneration = 4;
    request.layoutVersion = 1;
    request.fileIds = ids;
    for (const auto& p : rows)
        request.positions.push_back ({p.x, p.y});
    grid.start (request);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! results.empty(); }));

    const auto& result = results[0];
    // The same three files in another order are refused, because a result is applied by index and
    // would put files in each other's cells.
    EXPECT_TRUE (GalaxyGridCoordinator::belongsTo (result, 4, ids));
    EXPECT_FALSE (GalaxyGridCoordinator::belongsTo (result, 5, ids)); // a reload came in between
    EXPECT_FALSE (GalaxyGridCoordinator::belongsTo (result, 4, {ids[1], ids[0], ids[2]}));

    // Storing runs in the background, so the test waits for the grid size in the meta row. All
    // three layout rows must have their grid position by then.
    grid.store (result);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return lib.count ("SELECT earth_grid_size FROM galaxy_layout_meta") == 10; }));
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE earth_x > 0"), 3);

    // A result for a layout version that has since been replaced is not stored.
    LibraryTest::RawDb (lib.file).exec ("UPDATE galaxy_layout SET layout_version = 2, earth_x = NULL; UPDATE galaxy_layout_meta SET earth_grid_size = 0");
    // The same result is stored again, now against layout version 2 with its grid columns cleared,
    // so a single wrong write would be seen. Nothing is expected to change, which leaves no
    // condition to wait for but a fixed 200 ms.
    grid.store (result);
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (lib.count ("SELECT COUNT(*) FROM galaxy_layout WHERE earth_x IS NOT NULL"), 0);
}

TEST (GalaxyGridCoordinatorTest, OverlayEstimate)
{
    // 1300000 files shown as 65 seconds is a rate of 20000 files a second. At that rate 500 files
    // take a small fraction of a second, but the text still says 1.
    EXPECT_EQ (GalaxyGridCoordinator::overlayText (500), "Building Grid view (500 files, ~1 sec)...");
    EXPECT_EQ (GalaxyGridCoordinator::overlayText (1300000), "Building Grid view (1300000 files, ~1 min 5 sec)...");
}

// The map's points are built as the stored rows are read, and points of the same key or
// genre share one text: a long library's map held a string of its own for each.
TEST (GalaxyMapLoaderTest, PointsOfOneKeyOrGenreShareItsText)
{
    GalaxyLibrary lib;
    const auto ids = lib.addFilesWithVectors (12);
    LibraryTest::RawDb (lib.file).exec ("UPDATE midi_files SET key = CASE id % 2 WHEN 0 THEN 'Am' ELSE 'C' END, genre = 'Pop'");
    ASSERT_TRUE (storeLayoutOf (lib, ids));

    GalaxyMapLoader loader (lib.db.get(), lib.suspend, lib.destroyed);
    std::vector<GalaxyMapPoint> points;
    // Copying the points keeps the addresses comparable, because a copied juce::String shares the
    // text of its source.
    loader.onPointsLoaded = [&] (GalaxyMapLoader::Loaded& loaded) { points = loaded.points; };
    loader.startLoad();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! points.empty(); }));
    ASSERT_EQ (points.size(), ids.size());

    std::map<juce::String, const char*> textOfKey;
    for (const auto& point : points)
    {
        EXPECT_EQ (point.key, point.fileId % 2 == 0 ? "Am" : "C");
        const auto text = point.key.toRawUTF8();
        // emplace leaves an existing entry alone, so it yields the address first seen for this
        // key. Comparing two const char pointers with EXPECT_EQ compares addresses, not contents,
        // and so proves that the text is shared.
        EXPECT_EQ (textOfKey.emplace (point.key, text).first->second, text) << point.fileId;
        EXPECT_EQ (point.genre.toRawUTF8(), points.front().genre.toRawUTF8());
    }
    EXPECT_EQ (textOfKey.size(), 2u);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return lib.suspend->getCount() == 0; }));
}
