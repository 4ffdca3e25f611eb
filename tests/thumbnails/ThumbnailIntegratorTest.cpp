/*
 * Drives a ThumbnailIntegrator through its playback, progress, table and store calls and checks
 * what it reports and which repaints it asks for. No audio runs: the tests set fields such as the
 * engine's duration and file path, then call the integrator's callbacks themselves. Progress can
 * be asked for by file id, by a key hashed from the path, or by the path itself, and -1 means
 * nothing is playing there, which differs from 0 at the start of a file. Objects the integrator
 * points to are unhooked or declared so that they outlive it.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "playback/AudioOutputManager.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailPng.h"

namespace
{
// Takes the table's place: a test sets the visible range through the public fields. Whole-table
// repaints are counted apart from row repaints, which keep their paths in call order, so a test
// can tell a cheap repaint from a costly one.
struct FakeTable : ThumbnailTableHost
{
    int getFirstVisibleRow() const override { return first; }
    int getLastVisibleRow() const override { return last; }
    void repaintThumbnailTable() override { ++repaints; }
    void repaintPlaybackRows (const juce::String& path) override { rowRepaints.add (path); }
    int first = 0;
    int last = 0;
    int repaints = 0;
    juce::StringArray rowRepaints;
};

/** An integrator wired to an engine whose output manager decides local or plug-in output. */
struct ProgressFixture
{
    // The mode is set before the engine and the integrator are connected, so both start out with
    // the output kind under test.
    explicit ProgressFixture (AudioOutputManager::OutputMode mode)
    {
        output.setOutputMode (mode);
        engine.setAudioOutputManager (&output);
        integrator.setPlaybackEngine (&engine);
        integrator.setSearchTable (&table);
    }

    // Undoes the wiring while all members are still alive: the integrator lets go of the engine
    // first, then the engine of the output.
    ~ProgressFixture()
    {
        integrator.setPlaybackEngine (nullptr);
        engine.setAudioOutputManager (nullptr);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // integrator goes before the table it still points to, and the engine before the output.
    AudioOutputManager output;
    PlaybackEngine engine;
    FakeTable table;
    ThumbnailIntegrator integrator;
};

const juce::String songPath = "/music/Main/song.mid";
} // namespace

TEST (ThumbnailIntegratorPlayback, PathKeyIsTheStringHashWithoutItsSignBit)
{
    // 31 * h + c over the code points, in wrapping 32-bit arithmetic.
    juce::uint32 hash = 0;
    for (const auto c : songPath)
        hash = 31u * hash + (juce::uint32) c;
    // Masking off the top bit keeps a key from ever being negative, so it cannot be mistaken for
    // the ids -1 (no file) and -2 (plug-in playback) that later tests expect.
    EXPECT_EQ (ThumbnailIntegrator::pathKey (songPath), (int) (hash & 0x7fffffffu));
    // One character only: 31 * 0 + 97, the code of 'a'.
    EXPECT_EQ (ThumbnailIntegrator::pathKey ("a"), 97);
    EXPECT_GE (ThumbnailIntegrator::pathKey ("a rather long path that overflows the hash /x/y/z.mid"), 0);
}

TEST (ThumbnailIntegratorPlayback, PositionBecomesAFractionOfTheFile)
{
    // A local output reports seconds, also in its first second; the plug-ins a fraction.
    struct Case
    {
        AudioOutputManager::OutputMode mode;
        double length;
        double position;
        float fraction;
    };
    const auto local = AudioOutputManager::InternalSynth, plugin = AudioOutputManager::Plugin;
    // Position 0.5 tells the modes apart: locally it is half a second of 60, about 0.0083, while
    // from a plug-in it is already half the file. A plug-in position of 30 over a length of 60
    // still gives 0.5, as seconds would. A length of 0 gives 0 instead of a division by zero, and
    // results stay within 0 to 1: 90 of 60 becomes 1, and -3 becomes 0.
    const Case cases[] = {{local, 60.0, 0.5, 0.5f / 60.0f}, {local, 60.0, 30.0, 0.5f}, {local, 0.0, 30.0, 0.0f}, {local, 60.0, 90.0, 1.0f}, {local, 60.0, -3.0, 0.0f}, {plugin, 60.0, 0.5, 0.5f}, {plugin, 60.0, 30.0, 0.5f}, {plugin, 0.0, 30.0, 0.0f}};

    for (const auto& c : cases)
    {
        // A new fixture for each case, so no position or file id carries over from the one before.
        ProgressFixture f (c.mode);
        f.engine.duration = c.length;
        f.integrator.fileChanged (7);
        f.integrator.positionChanged (c.position, 0.0);
        EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgress (7), c.fraction)
            << (c.mode == local ? "local, " : "plug-in, ") << c.length << " s at " << c.position;
    }
}

// Plays one file locally, known both by id 7 and by its path, and expects a single position step
// to be visible through every way of asking: 15 s of 60 is 0.25.
TEST (ThumbnailIntegratorPlayback, LocalPlaybackIsKeptByIdAndPathKey)
{
    ProgressFixture f (AudioOutputManager::InternalSynth);
    struct Rendered : ThumbnailIntegrator::Listener
    {
        void thumbnailRendered (int key, double) override { keys.push_back (key); }
        std::vector<int> keys;
    } rendered;
    f.integrator.addListener (&rendered);

    f.engine.duration = 60.0;
    f.integrator.setCurrentPlayingFile (songPath);
    f.integrator.fileChanged (7);
    // Setting the file may repaint the whole table, so the count is taken here and only the
    // position step below is measured against it.
    const int repaintsBefore = f.table.repaints;
    f.table.rowRepaints.clear();
    f.integrator.positionChanged (15.0, 0.0);

    // The engine reports at its frame rate: only the playing file's rows are drawn again.
    EXPECT_EQ (f.table.repaints, repaintsBefore);
    EXPECT_EQ (f.table.rowRepaints, juce::StringArray (songPath));
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgress (7), 0.25f);
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgress (ThumbnailIntegrator::pathKey (songPath)), 0.25f);
    // Another id must not pick up the playing file's progress; the unknown and the empty path
    // below get the same -1.
    EXPECT_EQ (f.integrator.getPlaybackProgress (8), -1.0f);
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgressByPath (songPath), 0.25f);
    EXPECT_EQ (f.integrator.getPlaybackProgressByPath ("/other.mid"), -1.0f);
    EXPECT_EQ (f.integrator.getPlaybackProgressByPath ({}), -1.0f);
    // The listener was added before the file was set, so this covers the whole sequence: one
    // announcement, made with the path key and not with id 7.
    EXPECT_EQ (rendered.keys, std::vector<int>{ThumbnailIntegrator::pathKey (songPath)});

    // Stopping a local output forgets the file.
    f.integrator.playbackStopped();
    EXPECT_EQ (f.integrator.getPlaybackProgress (7), -1.0f);
    EXPECT_EQ (f.integrator.getCurrentFileId(), -1);
    EXPECT_TRUE (f.integrator.getCurrentFilePath().isEmpty());
    // The listener is declared after the fixture and is destroyed before it, so the integrator
    // must drop its pointer here.
    f.integrator.removeListener (&rendered);
}

// In plug-in mode the path identifies the file, as no row id is known. The state also has to
// outlast the end of playback, unlike the local case above, where stopping forgets the file.
TEST (ThumbnailIntegratorPlayback, PluginPlaybackKeepsItsStateUntilCleared)
{
    ProgressFixture f (AudioOutputManager::Plugin);
    // No length is known here. The integrator then reports a length of 1, on which a position of
    // 0.4 is also a progress of 0.4.
    f.integrator.setPluginPlayingFile (songPath, 0.0);
    EXPECT_EQ (f.integrator.getCurrentFileId(), -2);
    EXPECT_EQ (f.integrator.getCurrentFileLength(), 1.0);

    // While the plug-in plays, a row's play button does not take the path over.
    f.integrator.setCurrentPlayingFile ("/music/other.mid");
    EXPECT_EQ (f.integrator.getCurrentFilePath(), songPath);

    const int key = ThumbnailIntegrator::pathKey (songPath);
    f.integrator.positionChanged (0.4, 0.0);
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgress (key), 0.4f);
    // Row id 3 was never tied to the plug-in's file; only the path and its key lead to the
    // progress.
    EXPECT_EQ (f.integrator.getPlaybackProgress (3), -1.0f);
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgressByPath (songPath), 0.4f);

    // The end of playback alone clears nothing in this mode; the explicit clear below does.
    f.integrator.playbackFinished();
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgress (key), 0.4f);

    f.integrator.clearPluginPlayback();
    EXPECT_EQ (f.integrator.getPlaybackProgress (key), -1.0f);
    EXPECT_EQ (f.integrator.getCurrentFileId(), -1);

    // Without an engine nothing is playing.
    f.integrator.setPlaybackEngine (nullptr);
    EXPECT_EQ (f.integrator.getPlaybackProgress (key), -1.0f);
}

// Feeds progress in as the coordinator publishes it, without fileChanged or positionChanged, so
// the values must come from what is kept per path.
TEST (ThumbnailIntegratorPlayback, PublishedProgressFillsThePathTablesUntilPlaybackEnds)
{
    ProgressFixture f (AudioOutputManager::Plugin);
    ProgressCoordinator::ProgressData data;
    data.filePath = songPath;
    data.progress = 0.3f;
    data.loopEnabled = true;
    data.loopStart = 0.25f;
    data.loopEnd = 0.5f;
    f.integrator.progressUpdated (data);

    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgressByPath (songPath), 0.3f);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE (f.integrator.getLoopRegionByPath (songPath).has_value());
    EXPECT_EQ (*f.integrator.getLoopRegionByPath (songPath), std::make_pair (0.25f, 0.5f));

    data.loopEnd = 0.0f; // a loop ending at 0 is not shown
    f.integrator.progressUpdated (data);
    EXPECT_FALSE (f.integrator.getLoopRegionByPath (songPath).has_value());

    // A change to a mode that still plays leaves the progress alone; only the change to None
    // empties it.
    f.integrator.playbackStateChanged (PlaybackMode::Plugin);
    EXPECT_FLOAT_EQ (f.integrator.getPlaybackProgressByPath (songPath), 0.3f);
    f.integrator.playbackStateChanged (PlaybackMode::None);
    EXPECT_EQ (f.integrator.getPlaybackProgressByPath (songPath), -1.0f);
}

TEST (ThumbnailIntegratorPlayback, AProgressStepRepaintsOnlyTheRowsOfThePlayingFiles)
{
    // Every frame of playback steps the progress: the whole table would be painted
    // again at the frame rate, under any window over it as well.
    ProgressFixture f (AudioOutputManager::Drumkit);
    ProgressCoordinator::ProgressData data;
    data.filePath = songPath;
    // Two steps of the same file must give two row repaints, one per step, with the path listed
    // once each time.
    for (float p : {0.1f, 0.2f})
    {
        data.progress = p;
        f.integrator.progressUpdated (data);
    }
    EXPECT_EQ (f.table.rowRepaints, (juce::StringArray{songPath, songPath}));

    // Another file: its rows and those of the one before, whose playhead goes.
    f.table.rowRepaints.clear();
    data.filePath = "/music/Main/other.mid";
    f.integrator.progressUpdated (data);
    // The comparison includes the order: the rows of the file left behind come first, then those
    // of the new one.
    EXPECT_EQ (f.table.rowRepaints, (juce::StringArray{songPath, data.filePath}));
    // An exact zero instead of a difference: neither the wiring in the fixture nor the change of
    // file may repaint the whole table.
    EXPECT_EQ (f.table.repaints, 0);
}

// Starts playback from a removable volume and expects on-demand rendering to pause for as long as
// it lasts, with the callback told once about each change and not once per start.
TEST (ThumbnailIntegratorPlayback, PlayingFromAnExternalVolumePausesOnDemandRenderingOnce)
{
    ProgressFixture f (AudioOutputManager::InternalSynth);
    TestHelpers::ScratchFolder scratch;
    OnDemandThumbnailManager onDemand (scratch / "store");
    f.integrator.setOnDemandManager (&onDemand);
    std::vector<bool> suspensions;
    f.integrator.onHeavyWorkSuspended = [&] (bool s) { suspensions.push_back (s); };

    f.engine.currentFilePath = "/media/USB/song.mid";
    f.engine.duration = 0.0;
    f.integrator.playbackStarted(); // no length: ignored
    EXPECT_FALSE (onDemand.isPaused());

    f.engine.duration = 12.0;
    f.integrator.playbackStarted();
    // Started again while already paused: the list of suspensions below must still hold a single
    // true.
    f.integrator.playbackStarted();
    EXPECT_TRUE (onDemand.isPaused());
    EXPECT_TRUE (f.integrator.isOnDemandPausedForVolume());
    EXPECT_EQ (suspensions, std::vector<bool>{true});
    // The path was never handed to the integrator; it took it from the engine when playback
    // started.
    EXPECT_EQ (f.integrator.getCurrentFilePath(), "/media/USB/song.mid");

    f.integrator.playbackStopped();
    EXPECT_FALSE (onDemand.isPaused());
    EXPECT_EQ (suspensions, (std::vector<bool>{true, false}));

    // A local file never pauses it, nor does macOS's volume folder, which is no volume here.
    for (const auto* path : {"/music/song.mid", "/Volumes/USB/song.mid"})
    {
        f.engine.currentFilePath = path;
        f.integrator.playbackStarted();
        EXPECT_FALSE (onDemand.isPaused()) << path;
        f.integrator.playbackStopped();
    }
    // The on-demand manager is destroyed before the fixture, so the integrator must not keep its
    // pointer.
    f.integrator.setOnDemandManager (nullptr);
}

TEST (ThumbnailIntegratorPlayback, FollowsTheTablesVisibleRows)
{
    ThumbnailIntegrator integrator;
    FakeTable table;
    integrator.setSearchTable (&table);
    // Only the number of rows matters here: all 50 share the key 1, and 50 is the total expected
    // below.
    integrator.setRowKeys (std::vector<int> (50, 1));
    table.first = 3;
    table.last = 12;
    // The table already has a range to offer, so the 0 checked next comes from the missing
    // initialize() and not from an empty table.
    integrator.onTableResized();
    EXPECT_EQ (integrator.getLastVisibleRow(), 0) << "not initialised: nothing happens";

    ASSERT_TRUE (integrator.initialize());
    struct Viewports : ThumbnailIntegrator::Listener
    {
        void viewportChanged (int first, int last) override { seen.push_back ({first, last}); }
        std::vector<std::pair<int, int>> seen;
    } viewports;
    integrator.addListener (&viewports);

    integrator.onTableResized();
    integrator.onTableResized(); // unchanged: ignored
    // Two resizes with the same range make one notification. Both ends are passed on as the table
    // gave them, without the prefetch rows.
    EXPECT_EQ (viewports.seen, (std::vector<std::pair<int, int>>{{3, 12}}));
    EXPECT_EQ (integrator.getVisibleRowTotal(), 50);
    EXPECT_EQ (integrator.getViewportTracker().getConfig().prefetchRows, 5);
    EXPECT_GT (integrator.getStatistics().lastViewportChangeMs, 0);

    // The tracker reports the debounced range back.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return integrator.getViewportTracker().hasViewport(); }));
    EXPECT_EQ (integrator.getViewportTracker().getVisibleRange().last, 12);
    integrator.removeListener (&viewports);
}

// A file changed on disk loses its stored and cached images; other files keep theirs.
TEST (ThumbnailIntegratorStore, FilesChangedOnDiskLoseTheirStoredAndCachedImagesOnly)
{
    // Each id gets a picture in three places: the memory cache, the manager's folder and the
    // on-demand store. Forgetting id 1 must empty all three, while id 2 shows that nothing else is
    // touched.
    TestHelpers::ScratchFolder scratch;
    FakeTable table;
    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    integrator.setSearchTable (&table);
    OnDemandThumbnailManager onDemand (scratch / "store");
    integrator.setOnDemandManager (&onDemand);

    const juce::Image image (juce::Image::ARGB, 8, 4, true);
    const auto png = ThumbnailPng::encode (image, "song.mid");
    for (const int id : {1, 2})
    {
        integrator.getCache().put (id, image);
        for (const auto& file : {integrator.getManager().getThumbnailFile (id), onDemand.getThumbnailFile (id)})
        {
            // getThumbnailFile only works out a path, so the group folder has to be made before
            // writing.
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize()));
        }
    }
    const int repaintsBefore = table.repaints;

    // Id 99 was never stored and must be passed over without disturbing the removal of id 1.
    integrator.forgetThumbnails ({1, 99});

    EXPECT_FALSE (integrator.getCache().contains (1));
    EXPECT_FALSE (integrator.getManager().getThumbnailFile (1).exists());
    EXPECT_FALSE (onDemand.getThumbnailFile (1).exists());
    EXPECT_TRUE (integrator.getCache().contains (2));
    EXPECT_TRUE (integrator.getManager().getThumbnailFile (2).existsAsFile());
    EXPECT_TRUE (onDemand.getThumbnailFile (2).existsAsFile());
    EXPECT_GT (table.repaints, repaintsBefore);

    // The manager's folder belongs to the application's data and is shared with other tests of the
    // run, so the remaining picture is removed by hand.
    integrator.getManager().getThumbnailFile (2).deleteFile();
    integrator.setOnDemandManager (nullptr);
    integrator.setSearchTable (nullptr);
}
