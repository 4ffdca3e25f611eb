/*
 * Checks how a presenter turns a selected MIDI file into a picture or a placeholder text on a
 * canvas, and playback progress into that canvas's indicator. The fixture supplies the canvas, the
 * coordinator and the request manager that share this work. A selection goes in through
 * setMidiFile, and the picture arrives later through the message loop, so the tests pump until the
 * canvas or the cache shows the result. The id of the last request tells the outcomes apart: above
 * 0 for new work, -1 for an answer from the cache, 0 for no file. The last test adds a real engine
 * and compares playhead positions with drawn notes.
 */
#include <gtest/gtest.h>

#include "../ThumbnailTestFiles.h"
#include "MusicFixtures.h"
#include "TestHelpers.h"
#include "library/drives/AwayPlaces.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/PlaybackTestSupport.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/view/ThumbnailPresenter.h"
#include "ui/PixelHelpers.h"

namespace
{
// Member order matters here: requests holds a pointer to generator, which is declared earlier and
// so is destroyed later. Each test creates its presenter after the fixture, so the presenter goes
// before the canvas, coordinator and requests it points to.
struct PresenterFixture
{
    PresenterFixture()
    {
        canvas.setSize (200, 100);
        requests.setGenerator (&generator);
        // The two songs are built from different arguments, run (4) and run (8), so one file can
        // stand for a changed version of the other. The stream closes at the end of each pass,
        // which puts the whole file on disk before a test reads it.
        for (int i = 0; i < 2; ++i)
        {
            files.push_back (scratch / ("song" + juce::String (i) + ".mid"));
            juce::FileOutputStream out (files.back());
            ThumbnailTestFiles::run (4 + 4 * i).writeTo (out);
        }
    }

    TestHelpers::ScratchFolder scratch;
    std::vector<juce::File> files;
    ThumbnailGenerator generator;
    ThumbnailRequestManager requests;
    ProgressCoordinator coordinator;
    ThumbnailCanvas canvas;
};
} // namespace

TEST (ThumbnailPresenter, DrawsTheNotesOfTheTransformsItIsGiven)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);

    // A song with a piano note and two drum-channel notes; the map moves the kick only.
    const auto song = ThumbnailTestFiles::build (480, {{0, 0, true, 60},
                                                       {0, 480, false, 60},
                                                       {0, 0, true, 36, 100, 10},
                                                       {0, 240, false, 36, 100, 10},
                                                       {0, 240, true, 38, 100, 10},
                                                       {0, 480, false, 38, 100, 10}});
    const auto path = f.scratch / "drums.mid";
    {
        // The inner scope closes the stream, so the file is complete before the presenter asks for
        // it.
        juce::FileOutputStream out (path);
        ASSERT_TRUE (song.writeTo (out));
    }

    OutputTransforms::Settings mapped;
    mapped.drumMappingEnabled = true;
    mapped.drumMap = {{36, {84}}};

    // This generator is separate from the fixture's, so the expected pictures come straight from
    // the song and owe nothing to the request queue or its cache.
    ThumbnailGenerator reference;
    const auto expected = reference.generateTransformed (song, 200, 100, mapped);
    const auto plain = reference.generateImageFromMidiData (song, 200, 100);
    // If both pictures were equal, the later comparison would pass even with the mapping ignored,
    // so the test stops here in that case.
    ASSERT_FALSE (PixelHelpers::sameImages (expected, plain)) << "the fixture must show the mapping";

    presenter.setMidiFile (3, path.getFullPathName(), {}, 200, 100, mapped);
    EXPECT_GT (presenter.getLastRequest().id, 0);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
    EXPECT_TRUE (PixelHelpers::sameImages (f.canvas.getImage(), expected)) << "the panel ignores the drum mapping";

    // Another map is another picture, never the one cached for the first.
    f.canvas.setImage ({});
    // The canvas has just been emptied because the old picture would satisfy the next wait at
    // once, and the comparison would then look at the wrong image. Path, file id and size stay the
    // same, so the map alone has to cause the new request.
    auto remapped = mapped;
    remapped.drumMap = {{36, {24}}};
    presenter.setMidiFile (3, path.getFullPathName(), {}, 200, 100, remapped);
    EXPECT_GT (presenter.getLastRequest().id, 0);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
    EXPECT_TRUE (PixelHelpers::sameImages (f.canvas.getImage(), reference.generateTransformed (song, 200, 100, remapped)));

    // No transforms: the file's own notes.
    f.canvas.setImage ({});
    presenter.setMidiFile (3, path.getFullPathName(), {}, 200, 100, {});
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
    EXPECT_TRUE (PixelHelpers::sameImages (f.canvas.getImage(), plain));
}

TEST (ThumbnailPresenter, ShowsTheLatestSelectionOnly)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);

    presenter.setMidiFile (1, f.files[0].getFullPathName(), {}, 200, 100);
    // This is a copy, so its cancelled flag can still be read after the presenter has replaced its
    // last request with the second one.
    const auto first = presenter.getLastRequest();
    EXPECT_GT (first.id, 0);
    presenter.setMidiFile (2, f.files[1].getFullPathName(), {}, 200, 100);
    EXPECT_TRUE (first.cancelled->load()) << "the old request is cancelled";

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
    // The condition is never true, so the message loop runs until the time limit. A late result of
    // the first request gets its chance to arrive before the cache is counted.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (f.requests.getNumCachedImages(), 1) << "the cancelled picture is neither shown nor cached";
    EXPECT_EQ (f.canvas.getImage().getWidth(), 200);

    // The same file again is answered from the cache, still asynchronously.
    f.canvas.setImage ({});
    // The size differs a little from the 200 x 100 drawn before, and the cached picture still
    // answers the request.
    presenter.setMidiFile (2, f.files[1].getFullPathName(), {}, 210, 90);
    EXPECT_EQ (presenter.getLastRequest().id, -1);
    // The canvas is still empty straight after the call, even on a cache hit; the picture appears
    // only once the message loop runs.
    EXPECT_FALSE (f.canvas.getImage().isValid());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));

    // No file: the canvas shows its placeholder and no indicator.
    f.canvas.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    f.canvas.setLoopRegion (0.2f, 0.4f, true);
    // The playhead and the loop were switched on just before, so finding them off afterwards shows
    // that this call cleared them.
    presenter.setMidiFile (0, {}, {}, 200, 100);
    EXPECT_FALSE (f.canvas.getImage().isValid());
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::None);
    EXPECT_FALSE (f.canvas.isLoopActive());
    EXPECT_EQ (presenter.getLastRequest().id, 0);
}

TEST (ThumbnailPresenter, AFileSavedAgainIsDrawnAgain)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);
    const auto path = f.files[0].getFullPathName();
    // The third argument takes part in recognising a cached picture: the same path and size with
    // another string here leads to a new request, and repeating the string gives a cache hit.
    presenter.setMidiFile (1, path, "1000/60", 200, 100);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));

    ASSERT_TRUE (f.files[1].copyFileTo (f.files[0]));
    presenter.setMidiFile (1, path, "2000/75", 200, 100);
    EXPECT_GT (presenter.getLastRequest().id, 0) << "not the picture of what the file held before";
    // The wait is on the cache count because the canvas may still hold the first picture, which
    // would end a wait for a valid image too early. The count of 2 also shows that the earlier
    // entry stays.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.requests.getNumCachedImages() == 2; }));

    presenter.setMidiFile (1, path, "2000/75", 200, 100);
    EXPECT_EQ (presenter.getLastRequest().id, -1);
}

TEST (ThumbnailPresenter, AnUnreadableFileNeverShowsThePictureOfTheFileBefore)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);
    presenter.setMidiFile (1, f.files[0].getFullPathName(), {}, 200, 100);
    // A picture has to be on the canvas first, or its absence after the unreadable file would
    // prove nothing.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));

    const auto broken = f.scratch / "broken.mid";
    ASSERT_TRUE (broken.replaceWithText ("this is not midi"));
    presenter.setMidiFile (2, broken.getFullPathName(), {}, 200, 100);

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! f.canvas.getImage().isValid(); }))
        << "the canvas still shows the notes of the file selected before";
    // The one entry is the picture of the first song.
    EXPECT_EQ (f.requests.getNumCachedImages(), 1) << "nothing is cached for the unreadable file";
}

// A row kept while its folder or drive is away names a file that is not there: the
// canvas says so, and tells it from a file there that cannot be drawn.
TEST (ThumbnailPresenter, SaysWhyThereIsNoPicture)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);
    const auto broken = f.scratch / "broken.mid";
    ASSERT_TRUE (broken.replaceWithText ("this is not midi"));

    // A file at a place another drive holds is that drive's, not the row's.
    const auto anotherDrives = f.files[1].getFullPathName();
    OfflineFolderLook::Result look;
    look.folders[anotherDrives].kind = OfflineFolderLook::Kind::anotherDrive;
    // The kept look is shared beyond this test's own objects, so it is replaced with an empty one
    // at the end; otherwise later tests would find this path still marked.
    AwayPlaces::keep (look);

    const struct
    {
        juce::String path;
        const char* shown;
    } cases[] = {{(f.scratch / "away").getChildFile ("song.mid").getFullPathName(), "File offline"},
                 {anotherDrives, "File offline"},
                 {broken.getFullPathName(), "No preview"}};
    int id = 1;
    // Each case starts from a drawn song, so the canvas has a picture that must go away. The ids
    // run 1 and 2, 3 and 4, 5 and 6, which makes every selection a new one.
    for (const auto& c : cases)
    {
        presenter.setMidiFile (id, f.files[0].getFullPathName(), {}, 200, 100);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
        presenter.setMidiFile (++id, c.path, {}, 200, 100);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getPlaceholderText() == c.shown; })) << c.path << ": " << f.canvas.getPlaceholderText();
        EXPECT_FALSE (f.canvas.getImage().isValid());
        ++id;
    }
    AwayPlaces::keep ({});
    presenter.setMidiFile (0, {}, {}, 200, 100);
    EXPECT_EQ (f.canvas.getPlaceholderText(), "No file selected");
}

TEST (ThumbnailPresenter, ProgressMovesTheCanvasIndicatorForItsFileOnly)
{
    PresenterFixture f;
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);
    // There is no wait for the picture: the indicator depends on the file id given here, not on a
    // finished drawing.
    presenter.setMidiFile (4, f.files[0].getFullPathName(), {}, 200, 100);

    ProgressCoordinator::ProgressData data;
    data.fileId = 4;
    // Progress beyond the end is limited, so 1.5 reaches the canvas as 1.0.
    data.progress = 1.5f;
    data.loopEnabled = true;
    data.loopStart = 0.1f;
    data.loopEnd = 0.6f;
    presenter.progressUpdated (data);
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::Playhead);
    EXPECT_EQ (f.canvas.getPlaybackProgress(), 1.0f);
    EXPECT_TRUE (f.canvas.isLoopActive());
    EXPECT_FLOAT_EQ (f.canvas.getLoopEnd(), 0.6f);

    // The loop and progress values stay set, yet the pulse wins over the playhead.
    data.isPulsating = true;
    data.pulsatePosition = 0.3f;
    data.pulsateAlpha = 0.8f;
    presenter.progressUpdated (data);
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::Pulse);
    EXPECT_FLOAT_EQ (f.canvas.getPulseAlpha(), 0.8f);

    // A change to a mode that still plays leaves the indicator alone; the change to None further
    // down removes it.
    presenter.playbackStateChanged (PlaybackMode::Plugin);
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::Pulse);

    // Progress of file 9 does not concern the selected file 4: the indicator is hidden and its
    // position goes back to 0, rather than staying where it was.
    data.fileId = 9;
    presenter.progressUpdated (data);
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::None);
    EXPECT_EQ (f.canvas.getPlaybackProgress(), 0.0f);

    // The indicator is brought back first, so that its removal can be put down to the state change
    // alone.
    data.fileId = 4;
    presenter.progressUpdated (data);
    presenter.playbackStateChanged (PlaybackMode::None);
    EXPECT_EQ (f.canvas.getProgressMode(), ThumbnailCanvas::ProgressMode::None);
}

TEST (ThumbnailPresenter, EveryNoteSoundsWithThePlayheadOverItsBar)
{
    // A song whose tempo changes, drawn and played: as the internal synthesizer starts each
    // note, the playhead of the right panel's canvas and of the table's row stands on that
    // note's bar (the canvas 200 pixels wide, the row's stored picture 150).
    namespace Song = MusicFixtures::TempoChangingSong;
    using namespace PlaybackTestSupport;
    PresenterFixture f;
    const auto path = f.scratch / "tempo.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (path, Song::file()));

    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    ASSERT_TRUE (engine.loadFileFromPath (path.getFullPathName()));
    ASSERT_NEAR (engine.duration.load(), Song::secondsAt (Song::endTick), 1.0e-3);

    EnginePlaybackHost host (engine, &output, nullptr);
    f.coordinator.setPlaybackEngine (&host);
    ThumbnailPresenter presenter (&f.canvas, &f.coordinator, &f.requests);
    presenter.setMidiFile (3, path.getFullPathName(), {}, 200, 100, {});
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.canvas.getImage().isValid(); }));
    ThumbnailIntegrator table;
    table.setPlaybackEngine (&engine);

    ThumbnailGenerator drawn;
    ASSERT_TRUE (drawn.extractFromMidiFile (Song::file()));
    // A bar covers its left edge but not its right one: with x 50 and width 10 on 200 pixels,
    // fraction 0.25 (pixel 50) is on it and 0.3 (pixel 60) is not. The first bar of the pitch
    // decides the answer, so the check relies on a song that uses each pitch once.
    const auto onBar = [] (const std::vector<ThumbnailPixelNote>& bars, int pitch, float fraction, int width) {
        for (const auto& bar : bars)
            if (bar.noteNumber == pitch)
                return fraction * (float) width >= (float) bar.x && fraction * (float) width < (float) (bar.x + bar.width);
        return false;
    };
    const auto panelBars = drawn.getNotesForThumbnail (200, 100);
    const auto rowBars = drawn.getNotesForThumbnail (ThumbnailManager::storedWidth, ThumbnailManager::storedHeight);
    // The bars are worth comparing with only if they belong to the picture on the canvas, so both
    // pictures must match before playback starts.
    ASSERT_TRUE (PixelHelpers::sameImages (f.canvas.getImage(), drawn.createThumbnailImage (200, 100, -1)));

    engine.play();
    // The id 3 is the one given to setMidiFile above; with another id the presenter would hide the
    // playhead.
    f.coordinator.switchToInternalSynthMode (3, path.getFullPathName(), engine.duration.load());

    // Each note is looked at once the engine has told its position after the note began.
    size_t heard = 0;
    int pending = -1;
    double timerAtOnset = 0.0;
    output.render (engine.duration.load() - 0.05, &engine, [&] (const juce::AudioBuffer<float>&, juce::int64) {
        // A waiting note is checked before new notes are looked for, so a note found in this call
        // waits for a later one. The changed timer tick shows that the engine has had its turn
        // since the note was seen.
        if (pending >= 0 && output.nextTimerTick != timerAtOnset)
        {
            f.coordinator.tickForTesting();
            EXPECT_TRUE (onBar (panelBars, pending, f.canvas.getPlaybackProgress(), 200))
                << "right panel, pitch " << pending << " at " << f.canvas.getPlaybackProgress();
            const auto row = table.getPlaybackProgressByPath (path.getFullPathName());
            EXPECT_TRUE (onBar (rowBars, pending, row, ThumbnailManager::storedWidth)) << "table, pitch " << pending << " at " << row;
            pending = -1;
        }
        // The list of notes grows as the synthesizer starts them. If several start between two
        // calls, the last one is followed.
        if (output.synth()->notes.size() > heard)
        {
            heard = output.synth()->notes.size();
            pending = output.synth()->notes.back();
            timerAtOnset = output.nextTimerTick;
        }
    });
    // Without this count the test could pass with no note played and so no position compared.
    EXPECT_EQ (heard, (size_t) Song::notes);

    // The coordinator belongs to the fixture, which was declared first and outlives the host, so
    // it must let go of the host before the host is destroyed.
    engine.stop();
    f.coordinator.setPlaybackEngine (nullptr);
    table.setPlaybackEngine (nullptr);
    engine.setAudioOutputManager (nullptr);
}
