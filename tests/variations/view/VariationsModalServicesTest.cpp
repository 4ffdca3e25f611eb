/*
 * Tests the variations window together with the services it plays through: the audio engine, the
 * output choice, the plug-in link and the stored configuration. Each test starts with a finished
 * run of two results, made by a scripted algorithm from the fixture's song. From there a test
 * presses keys or buttons or starts playback, then reads what a plug-in client received, what the
 * engine holds or which colour was painted. The services belong to the base fixture, so the window
 * must go before that fixture is torn down.
 */
#include "../VariationTestSupport.h"
#include "playback/PluginLinkFixture.h"
#include "table/DragOperationHandler.h"
#include "ui/PixelHelpers.h"
#include "variations/GenerationsManager.h"
#include "variations/view/VariationsModal.h"

using namespace PluginLink;

namespace
{
/** The variations window over a real engine, an offline output and the link server, with
    raw plug-in clients standing in for the DAW's plug-ins. */
class VariationsModalServicesTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The base comes first: the song, the engine and the server used below are its own.
        Fixture::SetUp();
        algorithms->resultPauseMs = 0;
        shrink = new ScriptedAlgorithm (numbered ("v", 2), "ShrinkExpand");
        // The manager takes ownership; shrink stays as a plain pointer for reading what the
        // algorithm recorded, and is valid as long as the manager lives.
        algorithms->registerAlgorithm ("shrinkexpand", std::unique_ptr<BaseAlgorithm> (shrink));
        modal = std::make_unique<VariationsModal> (song.getFullPathName(),
                                                   std::make_unique<GenerationsManager> (scratch / "Tessaro-Generations"),
                                                   algorithms);
        VariationsModal::Services services;
        services.engine = &engine;
        services.outputs = &output;
        services.ipcServer = &server;
        services.config = &config;
        modal->setServices (services);
        // The synchronous notification lets the window take in the choice before startGeneration
        // reads it. One method with an amount of two gives the two cards asserted below.
        modal->methodToggle (VariationRun::shrinkExpand)->setToggleState (true, juce::sendNotificationSync);
        modal->getAmountCombo().setSelectedId (2, juce::sendNotificationSync);
        modal->startGeneration();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! modal->isGenerating(); }));
        ASSERT_EQ (modal->getCards().size(), 2);
    }

    void TearDown() override
    {
        // The window holds pointers to the engine, output, server and configuration, so it goes
        // while they are still up.
        modal.reset();
        Fixture::TearDown();
    }

    std::vector<std::string> startAndRead (RawClient& plugin, const std::function<void()>& start)
    {
        // Forgets earlier traffic, so the list returned holds just what this start caused, up to
        // the play command.
        plugin.received.clear();
        start();
        waitForPlay (plugin);
        return commands (plugin);
    }

    static std::vector<int> notesSent (const RawClient& plugin)
    {
        // Reads the file that was handed over to the plug-in, not the one on the window's side, so
        // a test can tell which music was really sent.
        juce::MidiFile sent;
        DragOperationHandler::readMidiFile (sharedCopy (plugin), sent);
        return noteOns (sent);
    }

    std::shared_ptr<AlgorithmManager> algorithms = std::make_shared<AlgorithmManager>();
    ScriptedAlgorithm* shrink = nullptr;
    std::unique_ptr<VariationsModal> modal;
};

// The order matters to the plug-in: the file is announced before its loop, and a seek comes before
// the play so that playback begins at the right place. The two lists differ only in the SEEK.
const std::vector<std::string> withSeek{"STOP", "STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"};
const std::vector<std::string> fromTheStart{"STOP", "STOP", "FILE_READY", "LOOP", "PLAY"};
} // namespace

TEST_F (VariationsModalServicesTest, ResultsAndTheSourceReachThePluginInOrderWithTheirLoops)
{
    auto plugin = connectPlugin();
    output.setOutputMode (AudioOutputManager::Plugin);
    // Sets the loop as a drag on the card would: from a quarter to three quarters of the result.
    modal->getCards()[0]->getCanvas().onLoopRegionChanged (0.25f, 0.75f);

    EXPECT_EQ (startAndRead (*plugin, [this] { modal->handlePlayVariation (0); }), withSeek)
        << "a result with a loop starts at the loop's start";
    EXPECT_EQ (notesSent (*plugin), std::vector<int>{60}) << "the result, not the source";
    EXPECT_TRUE (output.pluginPlaybackActive.load());
    EXPECT_EQ (modal->getPlayingIndex(), 0);

    EXPECT_EQ (startAndRead (*plugin, [this] { modal->toggleOriginalPlayback(); }), fromTheStart)
        << "the source has no loop: nothing to seek to";
    // The song's four 36s and four 42s cannot be mistaken for a result, which holds a single 60.
    EXPECT_EQ (notesSent (*plugin), (std::vector<int>{36, 36, 36, 36, 42, 42, 42, 42}));
    EXPECT_TRUE (modal->isPlayingOriginal());
    // The source has no index among the results, so -1 stands while it plays.
    EXPECT_EQ (modal->getPlayingIndex(), -1);

    // Cleared first, so the STOP waited for can only come from destroying the window.
    plugin->received.clear();
    modal.reset();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (STOP) > 0;
    })) << "a closed window leaves nothing playing in the DAW";
    EXPECT_FALSE (output.pluginPlaybackActive.load());
}

TEST_F (VariationsModalServicesTest, PianoRollSeeksReachThePluginOnlyForTheFileThatPlays)
{
    auto plugin = connectPlugin();
    output.setOutputMode (AudioOutputManager::Plugin);
    // The least a piano roll needs for this test: it joins the window when shown and closes
    // without asking.
    struct Roll : PianoRollView
    {
        void setFile (const juce::String&, int, const juce::String&, const juce::String&) override {}
        void setTempo (double) override {}
        void setLoopRegionNormalized (float, float) override {}
        void setPlayhead (float) override {}
        bool hasUnsavedChanges() const override { return false; }
        bool isAskingToSave() const override { return false; }
        void show (juce::Component& host) override { host.addAndMakeVisible (this); }
        void close() override { onClose(); }
        void dismissQuestion() override {}
    };
    Roll* roll = nullptr;
    VariationsModal::Services services;
    services.engine = &engine;
    services.outputs = &output;
    services.ipcServer = &server;
    // The window owns the roll it gets; the test keeps a plain pointer so that it can send seeks
    // as the user would.
    services.createPianoRoll = [&roll] {
        auto r = std::make_unique<Roll>();
        roll = r.get();
        return std::unique_ptr<PianoRollView> (std::move (r));
    };
    modal->setServices (services);
    startAndRead (*plugin, [this] { modal->handlePlayVariation (0); });

    // Drops the commands from starting result 0, so only seeks from the roll are counted.
    plugin->received.clear();
    // The silent result goes first on purpose: a seek wrongly sent for it would arrive before the
    // right one and make the count two.
    for (int index : {1, 0}) // result 1 does not play: its seek goes nowhere
    {
        modal->openPianoRollModal (modal->getVariations()[(size_t) index].filePath, index);
        // Opening a file while another is shown may finish later, so the seek waits until the roll
        // has reached this index.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return modal->getPianoRollIndex() == index; }));
        roll->onSeek (0.5);
    }
    auto seeks = [&plugin] {
        const auto got = commands (*plugin);
        return std::count (got.begin(), got.end(), "SEEK");
    };
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return seeks() > 0;
    }));
    EXPECT_EQ (seeks(), 1);
}

TEST_F (VariationsModalServicesTest, LettersChooseTheOutputWithAToastAndArrowsSeekWhatPlays)
{
    int changes = 0;
    modal->onOutputModeChanged = [&changes] { ++changes; };
    output.setOutputMode (AudioOutputManager::Drumkit);
    struct Case
    {
        juce::KeyPress key;
        bool used;
        AudioOutputManager::OutputMode mode;
        juce::String toast;
    };
    // The two cases without a toast come first, because a toast stays up for a while and would
    // still be read by the next case. A key can count as used and yet change nothing, as the
    // letter for the plug-in does here.
    const Case cases[] = {
        {juce::KeyPress ('a', {}, 'a'), true, AudioOutputManager::Drumkit, {}}, // no plug-in connected
        {juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's'), false, AudioOutputManager::Drumkit, {}},
        {juce::KeyPress ('s', {}, 's'), true, AudioOutputManager::InternalSynth, "Internal Synth"},
        {juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F'), true, AudioOutputManager::Drumkit, "Drumkit Samples"},
    };
    int expectedChanges = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ (modal->keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ (output.getOutputMode(), c.mode) << c.key.getTextDescription();
        EXPECT_EQ (modal->getToastText(), c.toast) << c.key.getTextDescription();
        // A change of output is expected exactly where a toast is: two of the four keys.
        expectedChanges += c.toast.isNotEmpty() ? 1 : 0;
    }
    EXPECT_EQ (changes, expectedChanges);
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return modal->getToastText().isEmpty(); }));

    modal->toggleOriginalPlayback();
    ASSERT_TRUE (modal->isPlayingOriginal());
    const auto length = engine.duration.load();
    ASSERT_GT (length, 0.0);
    // A known start makes the arrow steps measurable: one press right moves by a tenth of the
    // length, and two presses left would pass the start if the seek did not stop there.
    engine.setPosition (0.0);
    EXPECT_TRUE (modal->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_NEAR (engine.getPosition(), 0.1 * length, 1e-6);
    for (int i = 0; i < 2; ++i)
        modal->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (engine.getPosition(), 0.0) << "a seek stops at the start";
}

TEST_F (VariationsModalServicesTest, TheDrumButtonSwitchesTheMappingOffAndGivesItBack)
{
    const std::map<int, std::vector<int>> mapping{{36, {38, 40}}};
    engine.setDrumMapping (mapping, true);
    // Returns a copy of the button found afresh, so a click that rebuilds the gutter's buttons
    // cannot pull the handler away while it runs.
    auto drumButton = [this] {
        for (const auto& b : modal->getSourceGutter().getButtons())
            if (b.config.id == "drum")
                return b.config;
        return ThumbnailGutter::ButtonConfig{};
    };
    // The engine already has a mapping, yet the button is off: it follows the window's own switch.
    ASSERT_FALSE (drumButton().active);

    drumButton().onClick(); // on: the mapping in force is kept
    EXPECT_TRUE (modal->isDrumMappingEnabled());
    EXPECT_TRUE (config.getConfiguration().drumMappingEnabled);
    EXPECT_TRUE (drumButton().active);

    drumButton().onClick(); // off
    EXPECT_FALSE (config.getConfiguration().drumMappingEnabled);
    EXPECT_TRUE (engine.getDrumMapping().empty());
    drumButton().onClick(); // on again: without an opener the window gives the mapping back
    // The octave setting must come back along with the notes, so both are compared.
    EXPECT_EQ (engine.getDrumMapping(), mapping);
    EXPECT_TRUE (engine.getDrumMappingOctaveEquivalence());

    int opened = 0;
    modal->onOpenDrumMapping = [&opened] { ++opened; };
    drumButton().onRightClick();
    EXPECT_EQ (opened, 1);
}

TEST_F (VariationsModalServicesTest, WithADrumMappingTheRunReadsTheMappedCopyUnderTheSourcesName)
{
    // This replaces the run made in SetUp: shrink's last input is now the file read with the
    // mapping on.
    engine.setDrumMapping ({{36, {38}}}, false);
    modal->startGeneration();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! modal->isGenerating(); }));
    const auto copy = shrink->lastInput;
    EXPECT_TRUE (copy.getFileName().startsWith ("Tessaro_Variations_DrumMapped_song_")) << copy.getFullPathName();
    juce::MidiFile mapped;
    ASSERT_TRUE (DragOperationHandler::readMidiFile (copy, mapped));
    // 36 is mapped to 38 and so changes; 42 has no entry and passes through as it is.
    EXPECT_EQ (noteOns (mapped), (std::vector<int>{38, 38, 38, 38, 42, 42, 42, 42}));
    EXPECT_EQ (modal->getCards()[0]->fileName, "song_ShrinkExpand_01.mid");

    modal.reset();
    EXPECT_FALSE (copy.exists()) << "the copy goes with the window";
}

TEST_F (VariationsModalServicesTest, WhatPlaysIsFramedInOrange)
{
    output.setOutputMode (AudioOutputManager::Drumkit);
    modal->setBounds (0, 0, 1400, 900);
    // Paints one component on its own and takes the middle pixel of its top edge, where the frame
    // is drawn.
    auto borderOf = [] (juce::Component& c) {
        return PixelHelpers::paint (c).getPixelAt (c.getWidth() / 2, 0);
    };
    auto& source = modal->getSourceThumbnail();
    auto& card = *modal->getCards()[1];
    // Gives the card a fixed size, so its canvas has an area to paint whatever the window's layout
    // made of it.
    card.setBounds (0, 0, 300, 230);

    modal->toggleOriginalPlayback();
    ASSERT_TRUE (modal->isPlayingOriginal());
    EXPECT_TRUE (PixelHelpers::near (borderOf (source), VariationCard::playingBorder));

    // Starting a result takes over from the source, so one step has to move the frame from one to
    // the other.
    modal->handlePlayVariation (1);
    ASSERT_EQ (modal->getPlayingIndex(), 1);
    EXPECT_TRUE (PixelHelpers::near (borderOf (source), VariationCard::idleBorder)) << "the source stopped";
    EXPECT_TRUE (PixelHelpers::near (borderOf (card.getCanvas()), VariationCard::playingBorder));

    modal->handleStopPlayback();
    EXPECT_TRUE (PixelHelpers::near (borderOf (card.getCanvas()), VariationCard::idleBorder));
}
