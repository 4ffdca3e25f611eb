/*
 * Plays mapping previews from DrumMappingModal through a connected plug-in or, when none is
 * connected, through the engine. The fixture opens the modal on a small kit and gives the engine a
 * different mapping that belongs to the application. The tests follow the commands that reach the
 * plug-in and check that this mapping is in place again once a preview ends.
 */
#include "drummap/view/DrumMappingModal.h"

#include "midi/MidiFileUtils.h"
#include "playback/PluginLinkFixture.h"
#include "ui/DisplayGuard.h"

using namespace PluginLink;

namespace
{
class DrumMappingModalPluginTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        library.getFolder();
        library.fileFor ("kit.csv").replaceWithText ("36,C1,Kick,38,D1,Snare,\n");
        modal = std::make_unique<DrumMappingModal> (library);
        modal->playbackEngine = &engine;
        modal->audioOutputManager = &output;
        modal->ipcServer = &server;
        ASSERT_TRUE (modal->loadMapping ("kit.csv"));
        modal->setSourceMidiFile (song.getFullPathName()); // 36 and 42 taking turns
        // Set after the modal is ready, as the state each preview has to give back. The flag is
        // the octave equivalence, which must come back too.
        engine.setDrumMapping (application, true);
    }

    void TearDown() override
    {
        // The modal holds plain pointers to the engine, the output and the server, so it has to go
        // before the base class takes those down.
        modal.reset();
        Fixture::TearDown();
    }

    TestHelpers::ScratchFolder mappings;
    DrumMappingLibrary library{mappings / "drum_mappings", mappings / "Presets"};
    // Differs from the kit on purpose: the kit sends 36 to 38, this sends 42 to 44, so the notes
    // show which of the two was used.
    const DrumMappingParser::PlaybackMap application{{42, {44}}};
    std::unique_ptr<DrumMappingModal> modal;
};
} // namespace

TEST_F (DrumMappingModalPluginTest, TheMappedPreviewReachesThePluginInOrderAndItsCopyGoesAtTheEnd)
{
    TESSARO_REQUIRE_DISPLAY();
    output.setOutputMode (AudioOutputManager::Plugin);
    auto plugin = connectPlugin();
    {
        // The loop region has to be saved before the preview starts, as the LOOP command is
        // expected among those sent.
        LoopRegionStore store;
        store.load();
        store.setRegion (song.getFullPathName(), 0.25f, 0.75f);
        store.saveNow();
    }

    modal->previewMapped();
    waitForPlay (*plugin);
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));
    juce::MidiFile copy;
    ASSERT_TRUE (loadMidiFileRobust (sharedCopy (*plugin), copy));
    // The four 36s became 38 through the kit, and 42 has no row and stays. With the application's
    // mapping the 42s would have been 44.
    EXPECT_EQ (noteOns (copy), (std::vector<int>{38, 38, 38, 38, 42, 42, 42, 42})) << "the rows, not the application's mapping";
    EXPECT_EQ (modal->getActivePluginSlot(), DrumMappingModal::PluginPreviewSlot::Target);
    EXPECT_TRUE (output.pluginPlaybackActive.load());
    EXPECT_EQ (engine.getDrumMapping(), application);

    // Emptied so that the first command seen next belongs to the second preview.
    plugin->received.clear();
    modal->previewSource(); // the other preview stops this one first
    waitForPlay (*plugin);
    EXPECT_EQ (commands (*plugin).front(), "STOP");
    EXPECT_EQ (modal->getActivePluginSlot(), DrumMappingModal::PluginPreviewSlot::Source);

    plugin->received.clear();
    modal->stopPreview();
    // The STOP arrives some time after the call, so the plug-in is polled until it shows up.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (STOP) > 0;
    }));
    EXPECT_FALSE (modal->isPreviewPlaying (DrumMappingModal::PluginPreviewSlot::Source));
    EXPECT_FALSE (output.pluginPlaybackActive.load());
    EXPECT_EQ (engine.getDrumMapping(), application);
}

TEST_F (DrumMappingModalPluginTest, AnEnginePreviewPlaysWithoutTheApplicationsMappingAndGivesItBack)
{
    output.setOutputMode (AudioOutputManager::Plugin); // no plug-in connected: the engine plays
    modal->previewMapped();
    EXPECT_TRUE (modal->isPreviewPlaying (DrumMappingModal::PluginPreviewSlot::Target));
    // The active slot stands for plug-in playback only, so it stays None although the target
    // preview is playing.
    EXPECT_EQ (modal->getActivePluginSlot(), DrumMappingModal::PluginPreviewSlot::None);
    // The application's mapping is taken out while the preview runs, or it would change the notes
    // being heard.
    EXPECT_TRUE (engine.getDrumMapping().empty());
    modal->stopPreview();
    EXPECT_EQ (engine.getDrumMapping(), application);
    EXPECT_TRUE (engine.getDrumMappingOctaveEquivalence());

    modal->previewSource();
    EXPECT_TRUE (engine.getDrumMapping().empty());
    // Here stopPreview() is not called, so the destructor has to give the mapping back. The second
    // reset in TearDown() then does nothing.
    modal.reset(); // closing while it plays
    EXPECT_EQ (engine.getDrumMapping(), application);
}
