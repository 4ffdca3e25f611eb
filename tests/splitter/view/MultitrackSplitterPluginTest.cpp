/*
 * Plays the splitter's source and parts through a fake plug-in connected to a real server and
 * checks which messages arrive and in what order. SetUp wires one splitter to the engine, output,
 * server and settings of the base fixture, with plug-in output chosen. Starting is not immediate:
 * the play call returns first, the file follows after a pause, and the tests pump messages until
 * the PLAY arrives. Loops are compared as fractions of the file, and the last test turns to the
 * keyboard keys for output, seeking and starting.
 */
#include "../SplitterTestFiles.h"
#include "link/IpcProtocol.h"
#include "playback/PluginLinkFixture.h"
#include "splitter/view/MultitrackSplitterModal.h"
#include "ui/DisplayGuard.h"

using namespace PluginLink;

namespace
{
class MultitrackSplitterPluginTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        output.setOutputMode (AudioOutputManager::Plugin);
        // Bass on channel 2, a chord on 3.
        file = SplitterTestFiles::write (SplitterTestFiles::multiTrack ({{{2, 36, 0, 480}, {2, 43, 960, 480}},
                                                                         {{3, 60, 0, 1920}, {3, 64, 0, 1920}}}),
                                         scratch / "parts.mid");
        // Loop regions are stored under the file's path and survive a test run, so an old one is
        // removed before the splitter is built and could read it.
        forgetRegion();
        MultitrackSplitterModal::Services services;
        services.playbackEngine = &engine;
        services.audioOutputManager = &output;
        services.ipcServer = &server;
        services.configManager = &config;
        splitter = std::make_unique<MultitrackSplitterModal> (file.getFullPathName(), services);
    }

    void TearDown() override
    {
        // The splitter goes first because it was given pointers to the fixture's engine, output
        // and server, which the base TearDown runs after.
        splitter.reset();
        forgetRegion();
        Fixture::TearDown();
    }

    void forgetRegion()
    {
        LoopRegionStore store;
        store.load();
        store.removeRegion (file.getFullPathName());
        // Written at once, so that the removal is on disk for whoever loads the store next.
        store.saveNow();
    }

    /** The commands and the loop a plug-in got for one start. */
    std::vector<std::string> startAndRead (RawClient& plugin, std::function<void()> start)
    {
        // Clears earlier messages, so the result holds what this one start sent.
        plugin.received.clear();
        start();
        waitForPlay (plugin);
        return commands (plugin);
    }

    /** Each loop region sent, as fractions of the file. */
    static std::vector<std::pair<double, double>> loops (const RawClient& plugin)
    {
        std::vector<std::pair<double, double>> out;
        // The size is checked before the payload is read as a struct, so a short message is left
        // out instead of being read past its end.
        for (auto& m : plugin.received)
            if (m.type == LOOP_REGION && m.payload.size() >= IpcProtocol::LoopRegionPayload::size)
            {
                const auto p = IpcProtocol::LoopRegionPayload::readFrom (reinterpret_cast<const uint8_t*> (m.payload.data()));
                // Beats over the file's length in beats: beats 2 to 4 of a four-beat file give 0.5
                // and 1.0.
                out.emplace_back (p.startBeats / p.fileLengthBeats, p.endBeats / p.fileLengthBeats);
            }
        return out;
    }

    juce::File file;
    std::unique_ptr<MultitrackSplitterModal> splitter;
};
} // namespace

TEST_F (MultitrackSplitterPluginTest, SourceAndPartsReachThePluginInOrderWithTheirLoops)
{
    TESSARO_REQUIRE_DISPLAY();
    auto plugin = connectPlugin();
    // The region is set before the start, so it travels with the file and is in place when PLAY
    // arrives.
    splitter->setSourceLoopRegion (0.5f, 1.0f);

    plugin->received.clear();
    splitter->handlePlayOriginal();
    // The file waits for the plug-ins to take the stop; the window is not held meanwhile.
    EXPECT_EQ (splitter->getPlayingIndex(), -2);
    waitForPlay (*plugin);
    // Loop and position come before PLAY, so playback begins at the loop's start and not at the
    // beginning of the file.
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));
    ASSERT_EQ (loops (*plugin).size(), 1u);
    EXPECT_NEAR (loops (*plugin)[0].first, 0.5, 1e-6);
    EXPECT_EQ (splitter->getPlayingIndex(), -1);
    EXPECT_TRUE (output.pluginPlaybackActive.load());
    juce::MidiFile copy;
    {
        juce::FileInputStream in (sharedCopy (*plugin));
        ASSERT_TRUE (in.openedOk() && copy.readFrom (in));
    }
    // The source goes out whole, bass and chord together, although it plays in a loop; the region
    // is sent beside the file and does not cut it.
    EXPECT_EQ (noteOns (copy), (std::vector<int>{36, 43, 60, 64}));

    // A part with its own loop starts at it; one without plays the source's.
    splitter->setPartLoopRegion (1, std::pair (0.25f, 0.75f));
    EXPECT_EQ (startAndRead (*plugin, [&] { splitter->handlePlayChannel (1); }),
               (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));
    EXPECT_EQ (splitter->getPlayingIndex(), 1);
    ASSERT_EQ (loops (*plugin).size(), 1u);
    EXPECT_NEAR (loops (*plugin)[0].first, 0.25, 1e-6);
    EXPECT_NEAR (loops (*plugin)[0].second, 0.75, 1e-6);

    // Giving the playing part's loop up reaches the plug-in at once.
    plugin->received.clear();
    // The part goes on playing, so the new region has to arrive as a message of its own without
    // another start.
    splitter->setPartLoopRegion (1, std::nullopt);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (LOOP_REGION) > 0;
    }));
    EXPECT_EQ (startAndRead (*plugin, [&] { splitter->handlePlayChannel (0); }),
               (std::vector<std::string>{"STOP", "STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));
    // Part 0 has no loop of its own and is sent with the source's 0.5 to 1.0.
    ASSERT_EQ (loops (*plugin).size(), 1u);
    EXPECT_NEAR (loops (*plugin)[0].first, 0.5, 1e-6);
    EXPECT_NEAR (loops (*plugin)[0].second, 1.0, 1e-6);

    plugin->received.clear();
    splitter->handleStopPlayback();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (STOP) > 0;
    }));
    EXPECT_EQ (splitter->getPlayingIndex(), -2);
    EXPECT_FALSE (output.pluginPlaybackActive.load());
}

TEST_F (MultitrackSplitterPluginTest, AStopDuringThePauseCancelsTheSend)
{
    TESSARO_REQUIRE_DISPLAY();
    auto plugin = connectPlugin();
    plugin->received.clear();
    splitter->handlePlayChannel (0);
    splitter->handleStopPlayback();
    splitter->handlePlayChannel (1); // only this one reaches the plug-in
    waitForPlay (*plugin);
    // Each of the two starts sends two STOPs and the stop between them one, which makes five.
    // There is no SEEK because no loop is set and the part plays from its beginning.
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "STOP", "STOP", "STOP", "STOP", "FILE_READY", "LOOP", "PLAY"}));
    // The first start's file was still waiting when the stop came; had it gone out as well, there
    // would be two PLAYs.
    EXPECT_EQ (plugin->count (PLAY), 1);
    EXPECT_EQ (splitter->getPlayingIndex(), 1);
}

TEST_F (MultitrackSplitterPluginTest, LettersChooseTheOutputWithANoticeAndArrowsSeekWhatPlays)
{
    TESSARO_REQUIRE_DISPLAY();
    int changes = 0;
    splitter->onOutputModeChanged = [&changes] { ++changes; };
    juce::Component top; // the dialog the window lies in
    top.addAndMakeVisible (*splitter);
    struct Case
    {
        juce::KeyPress key;
        // What keyPressed must return: an unused key gives false, so it can go on to other
        // components.
        bool used;
        AudioOutputManager::OutputMode mode;
        juce::String notice;
        bool instrumentCells;
    };
    // The cases run in order on one splitter. The first two leave the output as it was, and a
    // capital with shift works like the small letter.
    const Case cases[] = {
        {juce::KeyPress ('a', {}, 'a'), false, AudioOutputManager::Plugin, {}, false}, // no plug-in connected
        {juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's'), false, AudioOutputManager::Plugin, {}, false},
        {juce::KeyPress ('s', {}, 's'), true, AudioOutputManager::InternalSynth, "Internal Synth", false},
        {juce::KeyPress ('D', juce::ModifierKeys::shiftModifier, 'D'), true, AudioOutputManager::SystemSynth, "System Synth", true},
        {juce::KeyPress ('f', {}, 'f'), true, AudioOutputManager::Drumkit, "Drumkit Samples", false},
    };
    int expectedChanges = 0;
    for (const auto& c : cases)
    {
        // Keys come to the window from anywhere in its dialog.
        EXPECT_EQ (splitter->keyPressed (c.key, &top), c.used) << c.key.getTextDescription();
        EXPECT_EQ (output.getOutputMode(), c.mode) << c.key.getTextDescription();
        EXPECT_EQ (splitter->getToastText(), c.notice) << c.key.getTextDescription();
        EXPECT_EQ (splitter->getMixer().isShowingInstrumentControls(), c.instrumentCells) << c.key.getTextDescription();
        // A notice and a change callback belong together, so the three used keys must give exactly
        // three calls.
        expectedChanges += c.notice.isNotEmpty() ? 1 : 0;
    }
    EXPECT_EQ (changes, expectedChanges);
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return splitter->getToastText().isEmpty(); })) << "the notice goes after a second";

    auto plugin = connectPlugin();
    // The server has to know of the connection first, since the plug-in key is refused while none
    // exists.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return server.getConnectionCount() > 0; }));
    EXPECT_TRUE (splitter->keyPressed (juce::KeyPress ('A', juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::Plugin);
    EXPECT_EQ (splitter->getToastText(), "Plugin in DAW");
    EXPECT_TRUE (splitter->getMixer().isShowingRemapColumn());
    plugin.reset();
    // Waits until the server has noticed the disconnect before the seek checks begin.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return server.getConnectionCount() == 0; }));

    // Arrows seek only while something plays.
    output.setOutputMode (AudioOutputManager::InternalSynth);
    EXPECT_FALSE (splitter->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (splitter->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_EQ (splitter->getPlayingIndex(), -1);
    const auto length = engine.duration.load();
    ASSERT_GT (length, 0.0);
    // Puts the position at a known point, so the step can be measured exactly.
    engine.setPosition (0.0);
    EXPECT_TRUE (splitter->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // One arrow press moves by a tenth of the length.
    EXPECT_NEAR (engine.getPosition(), 0.1 * length, 1e-6);
    // The first press undoes the step to the right; the second has nowhere to go, yet still counts
    // as used.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (splitter->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (engine.getPosition(), 0.0) << "a seek stops at the start";
    EXPECT_TRUE (splitter->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (splitter->getPlayingIndex(), -2);
}
