/*
 * Connects a raw plug-in client to the server and checks what reaches it when a VivarOraModal
 * plays the reference, the fitted preview or both. The fixture prepares a melody and a reference
 * whose pitches show whether a copy was fitted or left as written. Each start goes through
 * startAndRead, which returns the commands received and the notes of the shared copy. The modal
 * works on services owned by the fixture, so it has to be destroyed before they are.
 */
#include "chordfit/view/VivarOraModal.h"

#include "ChordFitTestFiles.h"
#include "chordfit/ChordFitFiles.h"
#include "playback/PluginLinkFixture.h"
#include "ui/DisplayGuard.h"

using namespace PluginLink;

namespace
{
class VivarOraModalPluginTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        output.setOutputMode (AudioOutputManager::Plugin);

        // Pitch 61 belongs to neither the C nor the G triad, so any 61 left in a copy means the
        // melody was not fitted.
        melody = write ("melody.mid", ChordFitTestFiles::beats (61, 2));
        // C then G major, with a passing D that the reference's own chords would move to C.
        auto chords = ChordFitTestFiles::triads ({0, 7});
        chords.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 960.0);
        chords.addEvent (juce::MidiMessage::noteOff (1, 62), 1200.0);
        reference = write ("chords.mid", chords);

        VivarOraModal::Services services;
        services.config = &config;
        services.engine = &engine;
        services.output = &output;
        services.ipcServer = &server;
        services.progress = &progress;
        modal = std::make_unique<VivarOraModal> (services);
        modal->openWithStoredChoice (melody.getFullPathName());
        modal->loadReferenceFile (reference.getFullPathName());
        // The tests do not switch the fit on themselves; they rely on the files and the card
        // chosen here.
        modal->selectCard (1);
    }

    void TearDown() override
    {
        // The modal holds pointers to the engine, output and server, so it goes before
        // Fixture::TearDown.
        modal.reset();
        for (const auto& f : {melody, reference})
        {
            // Loop regions are stored by full path and outlast the modal. Removing them and saving
            // at once keeps this test's region out of later runs.
            LoopRegionStore store;
            store.load();
            store.removeRegion (f.getFullPathName());
            store.saveNow();
        }
        Fixture::TearDown();
    }

    juce::File write (const juce::String& name, const juce::MidiMessageSequence& track)
    {
        return PlaybackTestSupport::writeMidiFile (scratch / name, track);
    }

    /** What the plug-in got for one start: its commands and the notes of its copy. */
    std::pair<std::vector<std::string>, std::vector<int>> startAndRead (RawClient& plugin, std::function<void()> start)
    {
        // Drops the commands of earlier starts, so the returned list belongs to this one alone.
        plugin.received.clear();
        start();
        // The copy is read after PLAY has arrived, because FILE_READY comes before it in the
        // sequence.
        waitForPlay (plugin);
        juce::MidiFile copy;
        ChordFitFiles::read (sharedCopy (plugin), copy);
        return {commands (plugin), noteOns (copy)};
    }

    juce::File melody, reference;
    std::unique_ptr<VivarOraModal> modal;
};

long countOf (const std::vector<int>& v, int pitch)
{
    return std::count (v.begin(), v.end(), pitch);
}
} // namespace

// Goes from reference to preview to both without stopping in between, so each later start also has
// to take over from the one still playing.
TEST_F (VivarOraModalPluginTest, ReferencePreviewAndBothReachThePluginInOrderWithTheirLoops)
{
    TESSARO_REQUIRE_DISPLAY();
    auto plugin = connectPlugin();
    {
        LoopRegionStore store;
        store.load();
        // Saved before the first start so the modal can find it. The region is set for the
        // reference alone, and the reference's start is the one expected to carry a SEEK.
        store.setRegion (reference.getFullPathName(), 0.25f, 0.75f);
        store.saveNow();
    }

    auto [refCommands, refNotes] = startAndRead (*plugin, [&] { modal->toggleReferencePlayback(); });
    EXPECT_EQ (refCommands, (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));
    EXPECT_EQ (countOf (refNotes, 62), 1) << "the reference reaches the plug-in as written";
    EXPECT_TRUE (modal->isReferencePlaying());

    auto [previewCommands, previewNotes] = startAndRead (*plugin, [&] { modal->togglePreviewPlayback(); });
    EXPECT_EQ (previewCommands, (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "PLAY"}));
    EXPECT_EQ (countOf (previewNotes, 61), 0) << "the preview is fitted on its way to the plug-in";

    auto [bothCommands, bothNotes] = startAndRead (*plugin, [&] { modal->toggleBothPlayback(); });
    EXPECT_EQ (bothCommands, (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "PLAY"}));
    EXPECT_EQ (countOf (bothNotes, 61), 0);
    // In the G bar the nearest chord note to 61 is 62, which gives four fitted beats. The passing
    // D of the reference adds one; a reference fitted to its own chords would have lost it.
    EXPECT_EQ (countOf (bothNotes, 62), 4 + 1) << "the fitted melody once and the reference as written";
    EXPECT_TRUE (modal->isBothPlaying());

    plugin->received.clear();
    modal->toggleBothPlayback();
    // STOP arrives over the connection some time after the call, so the client is polled until it
    // is there.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (STOP) > 0;
    }));
    EXPECT_FALSE (modal->isBothPlaying());
    EXPECT_FALSE (output.pluginPlaybackActive.load());
}
