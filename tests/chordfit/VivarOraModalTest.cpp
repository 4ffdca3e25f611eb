/*
 * Drives the modal window without a user: a test opens it through the fixture, calls the methods
 * that clicks and drops would reach, and reads back texts, gutter buttons and the stored
 * configuration. What is heard comes from an offline output that notes each pitch the engine
 * sends, so fitted and unfitted playback can be told apart by number. The modal, the engine and
 * the output are joined through one services struct, and the configuration carries choices from
 * one window to the next. Warnings go into a list instead of a dialog, which lets a test check
 * both their wording and their count.
 */
#include "chordfit/view/VivarOraModal.h"

#include "ChordFitTestFiles.h"
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "library/drives/AwayPlaces.h"
#include "playback/LoopRegionStore.h"
#include "playback/PlaybackTestSupport.h"
#include "ui/DisplayGuard.h"

#include <gtest/gtest.h>

using namespace ChordFitTestFiles;

namespace
{
// Members are destroyed in reverse order, so the engine goes before the output it was connected
// to, and the scratch folder goes last, after all that may use files in it.
class VivarOraModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default configuration is stored first, so a choice left by an earlier test cannot
        // decide how the window opens.
        config.saveConfiguration (ConfigurationManager::Configuration());
        PlaybackTestSupport::connectOffline (output, engine);
        services.config = &config;
        services.engine = &engine;
        services.output = &output;
    }

    // The engine drops its pointer to the output here, while both still exist. A modal made in a
    // test body is already gone by then, since locals end before TearDown runs.
    void TearDown() override { engine.setAudioOutputManager (nullptr); }

    // The stream flushes when it goes out of scope, so the file is complete once the caller has
    // it. A JUCE file stream starts at the end of an existing file, so use a new name for each
    // write in a test: a second write to the same name would append to the first.
    juce::File write (const juce::String& name, const juce::MidiMessageSequence& track)
    {
        const auto file = scratch / name;
        juce::FileOutputStream out (file);
        fileOf (track).writeTo (out, 1);
        return file;
    }

    // The warning hook is set before the stored choice is opened, so a warning raised during
    // opening lands in the list too. The hook captures the fixture, so the window must not outlive
    // the test.
    std::unique_ptr<VivarOraModal> open (const juce::String& selected = {})
    {
        auto modal = std::make_unique<VivarOraModal> (services);
        modal->showWarning = [this] (const juce::String& title, const juce::String& text) {
            warnings.add (title + ": " + text);
        };
        modal->openWithStoredChoice (selected);
        return modal;
    }

    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    PlaybackTestSupport::RecordingOutput output;
    PlaybackEngine engine;
    VivarOraModal::Services services;
    juce::StringArray warnings;
};
} // namespace

TEST_F (VivarOraModalTest, OpensOffWithNothingStoredAndListsADroppedReferenceBarByBar)
{
    TESSARO_REQUIRE_DISPLAY();
    auto modal = open();
    EXPECT_EQ (modal->getSelectedCard(), 0);
    EXPECT_EQ (modal->getEnableButtonText(), "Enable");
    EXPECT_TRUE (modal->getReferenceGutter().getButtons().empty());
    EXPECT_TRUE (modal->getPreviewGutter().getButtons().empty());

    // The numbers are roots in semitones above C, one triad to a bar: 0, 9, 5, 7 give C, A, F, G,
    // as the rows below show.
    const auto reference = write ("chords.mid", triads ({0, 9, 5, 7}));
    EXPECT_TRUE (modal->isInterestedInFileDrag ({reference.getFullPathName()}));
    EXPECT_FALSE (modal->isInterestedInFileDrag ({(scratch / "notes.txt").getFullPathName()}));
    // Of several dropped files the first becomes the reference. The second name is not even
    // written to disk, and the recent list must hold the first alone.
    modal->filesDropped ({reference.getFullPathName(), (scratch / "other.mid").getFullPathName()}, 0, 0);

    EXPECT_EQ (modal->getChordRowTexts().joinIntoString ("|"), "Bar 1: C|Bar 2: A|Bar 3: F|Bar 4: G");
    EXPECT_EQ (modal->getReferenceInfoText(), "Key: ? | Duration: 4 bars");
    EXPECT_EQ (config.getConfiguration().vivarOraRecentFiles, juce::StringArray (reference.getFullPathName()));
    EXPECT_EQ (modal->getReferenceGutter().getButtons().size(), 3u);
}

TEST_F (VivarOraModalTest, CardsSwitchChordFitForWhatTheEnginePlaysAndPersist)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto melody = write ("melody.mid", beats (61, 2));
    auto modal = open (melody.getFullPathName());
    modal->loadReferenceFile (write ("chords.mid", triads ({0, 7, 0, 7})).getFullPathName());
    EXPECT_TRUE (modal->getPreviewInfoText().startsWith ("Original Key: ?"));

    // Card 0 means off; choosing another card enables the fit and stores its mapping mode in one
    // step. The two-bar melody is repeated to cover the four reference bars, hence "2 -> 4 bars
    // (looped)".
    modal->selectCard (1);
    EXPECT_EQ (modal->getEnableButtonText(), "Disable");
    EXPECT_TRUE (config.getConfiguration().vivarOraEnabled);
    EXPECT_EQ (config.getConfiguration().vivarOraMappingMode, "nearest");
    EXPECT_EQ (modal->getPreviewInfoText(), "Original Key: ? | Duration: 2 -> 4 bars (looped) | Mode: Nearest");

    // A file played anywhere in the application is fitted now: C# sounds as C, then D.
    ASSERT_TRUE (engine.loadFileFromPath (melody.getFullPathName()));
    engine.setLoop (false);
    engine.play();
    output.render (3.9, &engine);
    engine.stop();
    // Two bars of four beats, all written as 61. Over C the nearest chord tone is 60, one step
    // away, where 64 is three. Over G it is 62, one step away, where 59 is two.
    EXPECT_EQ (output.synth()->notes, (std::vector<int>{60, 60, 60, 60, 62, 62, 62, 62}));

    modal->selectCard (0);
    EXPECT_FALSE (config.getConfiguration().vivarOraEnabled);
    EXPECT_FALSE (engine.getTransformSettings().chordFitEnabled);

    // A second window reads the stored choice.
    modal->selectCard (3);
    // The first window is destroyed before the second opens, so card 3 can only come from what was
    // stored.
    modal.reset();
    auto reopened = open (melody.getFullPathName());
    EXPECT_EQ (reopened->getSelectedCard(), 3);
    EXPECT_EQ (reopened->getEnableButtonText(), "Disable");
}

TEST_F (VivarOraModalTest, TheEnableButtonShowsTheSwitchATileTurnedOnAndTurnsItOff)
{
    TESSARO_REQUIRE_DISPLAY();
    auto modal = open();
    // A tile turns the fit on before any reference is there to fit with.
    modal->selectCard (2);
    EXPECT_TRUE (config.getConfiguration().vivarOraEnabled);
    EXPECT_EQ (modal->getEnableButtonText(), "Disable");

    modal->toggleEnabled();
    EXPECT_FALSE (config.getConfiguration().vivarOraEnabled);
    EXPECT_EQ (modal->getEnableButtonText(), "Enable");
    EXPECT_EQ (modal->getSelectedCard(), 0) << "the tiles show it off too";

    // Switching on again brings back card 2, not a default card: the mode outlives the switch
    // being off, though the tiles show card 0 in between.
    modal->toggleEnabled();
    EXPECT_TRUE (config.getConfiguration().vivarOraEnabled);
    EXPECT_EQ (modal->getEnableButtonText(), "Disable");
    EXPECT_EQ (modal->getSelectedCard(), 2);
}

TEST_F (VivarOraModalTest, AFailedReferenceLeavesTheLoadedOneShownAndSaysWhy)
{
    TESSARO_REQUIRE_DISPLAY();
    auto modal = open();
    modal->loadReferenceFile (write ("chords.mid", triads ({0, 7})).getFullPathName());
    modal->selectCard (2);
    const auto rows = modal->getChordRowTexts();
    const auto info = modal->getReferenceInfoText();

    // Single repeated notes hold no chord, so detection fails after the file itself has been read.
    // The rows and the info text were copied beforehand because the failed load must leave them
    // unchanged.
    modal->loadReferenceFile (write ("melody.mid", beats (60, 2)).getFullPathName());

    EXPECT_EQ (warnings, juce::StringArray ("Chord Detection: No chords could be detected in this file.\nPlease try a "
                                            "file with clear harmonic content."));
    EXPECT_EQ (modal->getChordRowTexts(), rows);
    EXPECT_EQ (modal->getReferenceInfoText(), info);
    EXPECT_EQ (modal->getEnableButtonText(), "Disable");
    EXPECT_TRUE (engine.getTransformSettings().chordFitEnabled) << "playback keeps fitting to the old reference";
}

TEST_F (VivarOraModalTest, ReferencePlaysUnfittedAndPlayBothPlaysTheFittedMelodyOnce)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto melody = write ("melody.mid", beats (61, 2));
    auto modal = open (melody.getFullPathName());
    // A passing D in the C bar: fitted to its own chords the reference would play C there.
    auto chords = triads ({0, 7});
    // The sequence keeps its events in time order, so the added note sounds inside the first bar,
    // between the C and G triads. That is why 62 stands fourth in the expected list.
    chords.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 960.0);
    chords.addEvent (juce::MidiMessage::noteOff (1, 62), 1200.0);
    modal->loadReferenceFile (write ("chords.mid", chords).getFullPathName());
    modal->selectCard (1);

    modal->toggleReferencePlayback();
    ASSERT_TRUE (modal->isReferencePlaying());
    EXPECT_EQ (modal->getReferenceGutter().getButtons()[2].config.id, "stop");
    output.render (3.9, &engine);
    auto heard = output.synth()->notes;
    EXPECT_EQ (heard, (std::vector<int>{60, 64, 67, 62, 67, 71, 74})) << "the reference as written, not fitted to itself";

    // Playing both takes over from the reference playback still running, without a stop in
    // between, so the two states must not be true together.
    modal->toggleBothPlayback();
    ASSERT_TRUE (modal->isBothPlaying());
    EXPECT_FALSE (modal->isReferencePlaying());
    // The recorder keeps adding to one list, so the notes of the reference pass are cleared before
    // anything is counted.
    output.synth()->notes.clear();
    output.render (3.9, &engine);
    heard = output.synth()->notes;
    EXPECT_EQ (std::count (heard.begin(), heard.end(), 61), 0) << "the melody is fitted";
    EXPECT_EQ (std::count (heard.begin(), heard.end(), 64), 1) << "the reference plays once, unfitted";
    // The melody's eight 61s become four 60s over C and four 62s over G. The unfitted passing D
    // adds one more 62, which makes five.
    EXPECT_EQ (std::count (heard.begin(), heard.end(), 62), 4 + 1) << "four fitted melody notes and the passing D";

    modal->toggleBothPlayback();
    EXPECT_FALSE (modal->isBothPlaying());
    // Playing the reference as written needs the fit bypassed on the shared engine. Left on after
    // the stop, the bypass would reach every later playback through that engine.
    EXPECT_FALSE (engine.isChordFitBypassed()) << "the main window's playback is fitted again";
}

TEST_F (VivarOraModalTest, ALoopDrawnOnThePreviewIsStoredSnappedAndOfferedForDragging)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto melody = write ("melody.mid", beats (61, 4)); // 16 quarter notes
    auto modal = open (melody.getFullPathName());
    EXPECT_EQ (modal->getPreviewGutter().getButtons()[0].config.id, "drag");
    EXPECT_EQ (modal->getPreviewGutter().getButtons()[0].config.tooltip, "Drag preview MIDI file");

    auto& canvas = modal->getPreviewThumbnail();
    // A fatal check, because calling an empty std::function on the next line would throw.
    ASSERT_TRUE (canvas.snapPosition != nullptr);
    // Sixteen quarters span the width 0 to 1. 0.26 is beat 4.16 and goes down to 4, which is 0.25;
    // 0.74 is beat 11.84 and goes up to 12, which is 0.75. Snapping goes to the nearest line, not
    // the one before.
    const auto start = canvas.snapPosition (0.26f), end = canvas.snapPosition (0.74f);
    EXPECT_FLOAT_EQ (start, 0.25f);
    EXPECT_FLOAT_EQ (end, 0.75f);
    canvas.onLoopRegionChanged (start, end);

    // The region is looked up by the melody's path through a static method, so it belongs to the
    // file and not to this window.
    const auto stored = VivarOraModal::storedLoopRegion (melody.getFullPathName());
    ASSERT_TRUE (stored.has_value());
    EXPECT_FLOAT_EQ (stored->first, 0.25f);
    EXPECT_EQ (modal->getPreviewGutter().getButtons()[0].config.id, "drag_loop");
    EXPECT_EQ (modal->getPreviewGutter().getButtons()[0].config.tooltip, "Drag preview loop region");

    canvas.onLoopRegionCleared();
    EXPECT_FALSE (VivarOraModal::storedLoopRegion (melody.getFullPathName()).has_value());
    EXPECT_EQ (modal->getPreviewGutter().getButtons()[0].config.id, "drag");
}

TEST_F (VivarOraModalTest, TheFittedCopyDroppedBackOnTheWindowLeavesTheReferenceAsItWas)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto melody = write ("melody.mid", beats (61, 2));
    auto modal = open (melody.getFullPathName());
    const auto reference = write ("chords.mid", triads ({0, 7, 0, 7}));
    modal->loadReferenceFile (reference.getFullPathName());
    modal->selectCard (1);

    const auto fitted = modal->fileToDragOut (false);
    ASSERT_TRUE (fitted.existsAsFile());
    ASSERT_NE (fitted, melody) << "the fitted copy is a file of its own";
    // The window refuses its own fitted copy twice: while it hovers, and again when the drop is
    // forced through. Taking it would replace the reference with a melody already fitted to that
    // reference.
    EXPECT_FALSE (modal->isInterestedInFileDrag ({fitted.getFullPathName()}));
    modal->filesDropped ({fitted.getFullPathName()}, 0, 0);

    EXPECT_EQ (config.getConfiguration().vivarOraRecentFiles, juce::StringArray (reference.getFullPathName()));
    EXPECT_EQ (config.getConfiguration().vivarOraReferenceFile, reference.getFullPathName());

    // A real file dropped the same way still becomes the reference.
    const auto other = write ("other.mid", triads ({5, 7}));
    modal->filesDropped ({other.getFullPathName()}, 0, 0);
    EXPECT_EQ (config.getConfiguration().vivarOraRecentFiles[0], other.getFullPathName());
}

// A window opened before the selected file's drive was swapped for another plays, merges
// and drags nothing of that drive's file at the file's path: each act says why.
TEST_F (VivarOraModalTest, EachActOnAFileWhoseDriveWasSwappedSinceIsRefused)
{
    TESSARO_REQUIRE_DISPLAY();
    // The folder has to exist before the write, since a file stream does not create missing parent
    // folders.
    ASSERT_TRUE ((scratch / "STICK").createDirectory());
    const auto melody = write ("STICK/melody.mid", beats (61, 2));
    auto modal = open (melody.getFullPathName());
    modal->loadReferenceFile (write ("chords.mid", triads ({0, 7})).getFullPathName());
    modal->selectCard (1);

    OfflineFolderLook::Result look;
    look.folders[(scratch / "STICK").getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    // The look is handed over after the window has opened and the melody is selected, so each act
    // has to ask again at the moment it runs. The reference lies outside STICK; playing both is
    // refused on account of the melody.
    AwayPlaces::keep (look);
    const juce::String why ("File Unavailable: \"melody.mid\" is offline, another drive is mounted at its place");
    modal->togglePreviewPlayback();
    EXPECT_FALSE (modal->isPreviewPlaying());
    modal->toggleBothPlayback();
    EXPECT_FALSE (modal->isBothPlaying());
    EXPECT_EQ (modal->fileToDragOut (false), juce::File());
    // One warning for each refused act, in the order of the calls: two for playing and one for
    // dragging.
    const juce::StringArray said{why + ": nothing was played", why + ": nothing was played", why + ": nothing was dragged"};
    EXPECT_EQ (warnings, said);

    // The kept look is set through a static call and not through the fixture, so it is emptied
    // here. The same window then plays the file again without being reopened.
    AwayPlaces::keep ({});
    modal->togglePreviewPlayback();
    EXPECT_TRUE (modal->isPreviewPlaying());
    modal->togglePreviewPlayback();
}
