/*
 * Drives the plug-in output router through its play, seek, transpose and restart calls, and checks
 * both what a raw client on a real socket receives and what the engine and progress display end up
 * with. Most tests follow one path: pick an output mode, connect a client if needed, call the
 * router, then pump the message loop until a known message arrives. Messages on a connection keep
 * their order, so a later PLAY or heartbeat proves that everything sent before it is in. The last
 * of these messages must have arrived before a command list is compared. Two tests need no link at
 * all and check the router's MIDI file transforms directly.
 */
#include "playback/PluginLinkFixture.h"
#include "MessageLoopSettle.h"

using namespace PluginLink;
using namespace RawPluginWire;

using PluginOutputRouterTest = PluginLink::Fixture;

// Both ways to start a file must give the plug-in the same sequence, apart from the panel's extra
// SEEK. The engine loads the file in both cases but stays stopped.
TEST_F (PluginOutputRouterTest, PluginRouteSendsStopFileLoopAndPlayInOrder)
{
    const struct
    {
        const char* name;
        bool fromPanel;
        std::vector<std::string> expected;
    } cases[] = {
        {"library play", false, {"STOP", "FILE_READY", "LOOP", "PLAY"}},
        // The panel also seeks the plug-in to the loop start (0.25 here) before PLAY.
        {"right panel play", true, {"STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}},
    };

    output.setOutputMode (AudioOutputManager::Plugin);
    // The library route passes only a path, so the file id 7 and the loop span it is expected to
    // report have to come from this selection. The fixture has cleared any stored region for the
    // song.
    selected = {7, song.getFullPathName(), PluginOutputRouter::LoopSpan{0.25f, 0.5f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = connectPlugin();
        // The counter runs on across the cases, so the check compares with its value before the
        // play.
        const int loadsBefore = counts.loads;

        if (c.fromPanel)
            router->playFromPanel (7, song.getFullPathName());
        else
            router->playFile (song.getFullPathName());
        // PLAY is the last message of both expected lists, so once it is in, the comparison below
        // sees the whole sequence.
        waitForPlay (*plugin);

        EXPECT_EQ (commands (*plugin), c.expected);
        EXPECT_TRUE (output.pluginPlaybackActive.load());
        EXPECT_TRUE (engine.pluginFollowMode);
        EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped) << "the plug-in plays, the engine only follows";
        EXPECT_EQ (counts.loads, loadsBefore + 1);
        EXPECT_EQ (progress.getCurrentProgress().fileId, 7);

        // connectPlugin waits for exactly one connected plug-in. The next case can only connect
        // once the server has dropped this one.
        plugin->close();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server.getConnectedPluginCount() == 0; }));
    }
}

// Checks which source decides the loop region: the panel when it shows the file in question,
// otherwise the region saved on disk.
TEST_F (PluginOutputRouterTest, LoopRegionComesFromThePanelOrTheStore)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    auto plugin = connectPlugin();
    // Hands the file over through the server itself, so the loop messages are tested without a
    // play.
    ASSERT_TRUE (server.sendMidiFileToAllPlugins (song.getFullPathName(), *PluginOutputRouter::readFile (song.getFullPathName())).wasOk());

    {
        // This store object is gone before the router is asked, so the region 0.5 to 0.75 can only
        // come back from what saveNow wrote.
        LoopRegionStore store;
        store.setRegion (song.getFullPathName(), 0.5f, 0.75f);
        ASSERT_TRUE (store.saveNow());
    }

    // Makes the given selection current, syncs, and decodes the answer. Clearing the received
    // messages first ensures that the one read belongs to this call and not to the previous one.
    auto loopOf = [&] (const PluginOutputRouter::SelectedFile& panel) {
        selected = panel;
        plugin->received.clear();
        router->syncLoopRegion (song.getFullPathName());
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin->poll();
            return plugin->count (LOOP_REGION) > 0;
        }));
        // The flag is byte 1, and the two doubles take eight bytes each, at offsets 2 and 10.
        // Fractions are scaled by the file length: 0.25 and 0.5 of 8 beats give 2.0 and 4.0, and
        // 0.5 and 0.75 give 4.0 and 6.0.
        const auto& p = plugin->received.back().payload;
        // enabled flag, then start and end in beats of the 8-beat file
        return std::make_tuple ((int) p[1], getDouble (p, 2), getDouble (p, 10));
    };

    // The panel's own copy wins over the store for its file.
    EXPECT_EQ (loopOf ({3, song.getFullPathName(), PluginOutputRouter::LoopSpan{0.25f, 0.5f}}), std::make_tuple (1, 2.0, 4.0));
    // The panel shows this file without a region: disabled, the store is not asked.
    EXPECT_EQ (std::get<0> (loopOf ({3, song.getFullPathName(), std::nullopt})), 0);
    // Another file in the panel: the persisted store answers.
    EXPECT_EQ (loopOf ({4, "/elsewhere.mid", std::nullopt}), std::make_tuple (1, 4.0, 6.0));
}

// One source note can have several targets, and the plug-in has to get all of them.
TEST_F (PluginOutputRouterTest, PluginRouteAppliesEveryTargetOfADrumMapping)
{
    // The application's mapping, as the active drum mapping gives it to the engine.
    engine.setDrumMapping ({{36, {38, 40}}}, false);
    output.setOutputMode (AudioOutputManager::Plugin);

    // The song has four notes 36 and four notes 42. Each 36 becomes a 38 and a 40, while 42 has no
    // mapping and stays, which makes 12 note-ons. noteOns sorts them, so the lists are in pitch
    // order.
    const struct
    {
        const char* name;
        int octaves;
        std::vector<int> expected;
    } cases[] = {
        {"mapped", 0, {38, 38, 38, 38, 40, 40, 40, 40, 42, 42, 42, 42}},
        // The octave leaves the kit where it is, as in playback.
        {"octave up", 1, {38, 38, 38, 38, 40, 40, 40, 40, 42, 42, 42, 42}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Holds the case by reference, so it is replaced on each pass before the router plays.
        router->getOctaveShiftForPath = [&] (const juce::String& p) { return p == song.getFullPathName() ? c.octaves : 0; };
        auto plugin = connectPlugin();
        router->playFromPanel (1, song.getFullPathName());
        waitForPlay (*plugin);

        // Checks the result twice: the file the router keeps in memory, then the copy on disk
        // whose path the plug-in got in FILE_READY.
        EXPECT_EQ (noteOns (router->getLastPluginMidiFile()), c.expected);
        juce::FileInputStream in (sharedCopy (*plugin));
        juce::MidiFile sent;
        ASSERT_TRUE (in.openedOk() && sent.readFrom (in));
        EXPECT_EQ (noteOns (sent), c.expected) << "what the plug-in reads";

        plugin->close();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server.getConnectedPluginCount() == 0; }));
    }
}

// With no client connected, each mode has to fall back to the engine, with exactly one load and
// one start per play.
TEST_F (PluginOutputRouterTest, WithoutAPluginTheFileIsLoadedAndStartedOnce)
{
    const struct
    {
        AudioOutputManager::OutputMode mode;
        bool follow;
    } cases[] = {
        {AudioOutputManager::InternalSynth, false},
        {AudioOutputManager::Drumkit, false},
        // Plug-in output with nobody listening: the engine runs its clock without sound.
        {AudioOutputManager::Plugin, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        output.setOutputMode (c.mode);
        // Resets the numbers in place: the object stays registered as the engine's listener.
        counts = {};
        router->playFile (song.getFullPathName());

        EXPECT_EQ (counts.loads, 1);
        EXPECT_EQ (counts.starts, 1);
        EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
        EXPECT_EQ (engine.pluginFollowMode, c.follow);
        // The next mode has to begin with a stopped engine, or its Playing check could pass on the
        // playback of this one.
        engine.stop();
    }
}

TEST_F (PluginOutputRouterTest, LocalOutputWithPluginsConnectedSendsThemNothing)
{
    output.setOutputMode (AudioOutputManager::InternalSynth);
    auto plugin = connectPlugin();

    router->playFile (song.getFullPathName());
    router->playFromPanel (2, song.getFullPathName());
    // The heartbeat is a TEXT that commands() leaves out. Once a TEXT is in, an empty command list
    // means that nothing was sent, not that it is still on its way.
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 0;
    }));

    EXPECT_TRUE (commands (*plugin).empty());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    EXPECT_FALSE (output.pluginPlaybackActive.load());
}

// Moving a running playback to another output must not lose the file id that the panel gave at the
// start.
TEST_F (PluginOutputRouterTest, AnOutputSwitchDuringPlaybackKeepsTheFileId)
{
    output.setOutputMode (AudioOutputManager::InternalSynth);
    selected = {42, song.getFullPathName(), std::nullopt};
    router->playFromPanel (42, song.getFullPathName());
    ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);

    for (auto mode : {AudioOutputManager::Drumkit, AudioOutputManager::InternalSynth})
    {
        // The reroute takes no mode as an argument, so the output has to be switched before it is
        // called.
        output.setOutputMode (mode);
        router->rerouteForOutputMode();
        EXPECT_EQ (progress.getCurrentProgress().fileId, 42) << "the right panel draws progress for its own id";
        EXPECT_EQ (progress.getCurrentProgress().filePath, song.getFullPathName());
    }
}

TEST (PluginOutputRouterTransforms, TranspositionFoldsNotesOntoTheKeyboardAndTurnsSilentNoteOnsIntoNoteOffs)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::noteOn (1, 120, (juce::uint8) 90), 0);
    s.addEvent (juce::MidiMessage::noteOn (2, 5, (juce::uint8) 80), 0);
    // JUCE does not count a note-on with velocity 0 as isNoteOn(), but it is still a note that
    // must be shifted along with the others.
    s.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0), 10);
    s.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 20);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (s);

    // Up an octave, 120 would become 132, above 127, and folds back to 120, while 5 becomes 17 and
    // 60 becomes 72. Down an octave, 5 would become -7 and folds back to 5, while 120 becomes 108
    // and 60 becomes 48.
    const struct
    {
        int semitones;
        std::vector<int> expected;                                  // note per event, in order; -1 for the controller
    } cases[] = {{12, {120, 17, 72, -1}}, {-12, {108, 5, 48, -1}}}; // past an edge: the nearest octave that fits

    for (const auto& c : cases)
    {
        // transposeNotes changes the file it is given, so each case works on its own copy of the
        // original.
        auto copy = file;
        PluginOutputRouter::transposeNotes (copy, c.semitones);
        const auto& track = *copy.getTrack (0);
        ASSERT_EQ (track.getNumEvents(), 4);
        for (int i = 0; i < 4; ++i)
        {
            // isNoteOnOrOff also covers the third event after it has been turned into a note-off,
            // so its new pitch is checked too.
            const auto& m = track.getEventPointer (i)->message;
            EXPECT_EQ (m.isNoteOnOrOff() ? m.getNoteNumber() : -1, c.expected[(size_t) i]) << i;
        }
        const auto& silent = track.getEventPointer (2)->message;
        // The status byte counts channels from 0, so channel 3 appears as 2 in the low bits.
        EXPECT_EQ (silent.getRawData()[0], 0x80 | 2) << "a note-on with velocity 0 goes out as a note-off";
        EXPECT_EQ (track.getEventPointer (0)->message.getVelocity(), 90);
        EXPECT_EQ (track.getEventPointer (1)->message.getChannel(), 2);
    }
}

TEST (PluginOutputRouterTransforms, LengthFollowsTheLastTempoTrackAndSkipsEndOfTrack)
{
    // Builds a track with one note that ends at lastTick and an end-of-track event at its own
    // tick. The tempo event takes microseconds per quarter note, so 150 bpm becomes 400000.
    auto track = [] (std::optional<double> bpm, double lastTick, double eot) {
        juce::MidiMessageSequence s;
        if (bpm)
            s.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / *bpm)), 0);
        s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        s.addEvent (juce::MidiMessage::noteOff (1, 60), lastTick);
        s.addEvent (juce::MidiMessage::endOfTrack(), eot);
        return s;
    };

    juce::MidiFile plain;
    plain.setTicksPerQuarterNote (480);
    plain.addTrack (track (std::nullopt, 1920, 9600));
    // Without a tempo event MIDI runs at 120 bpm: 1920 / 480 = 4 beats of 0.5 s make 2.0 s.
    // Counting the end of track at 9600 would give 10 s.
    EXPECT_DOUBLE_EQ (PluginOutputRouter::lengthSeconds (plain), 2.0);

    juce::MidiFile twoTempos;
    twoTempos.setTicksPerQuarterNote (480);
    twoTempos.addTrack (track (100.0, 960, 960));
    twoTempos.addTrack (track (150.0, 1920, 5000));
    // The last note ends at beat 4. At the 150 bpm of the second track that is 1.6 s; the 100 bpm
    // of the first would give 2.4 s.
    EXPECT_NEAR (PluginOutputRouter::lengthSeconds (twoTempos), 4 * 60.0 / 150.0, 1e-6);
}

// Covers three states in turn: nothing playing, a plug-in playing, and a local output playing.
TEST_F (PluginOutputRouterTest, ANewKeyRestartsWhatPlays)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    selected = {7, song.getFullPathName(), PluginOutputRouter::LoopSpan{0.25f, 0.5f}};
    auto plugin = connectPlugin();

    router->restartForNewKey();
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 0;
    }));
    EXPECT_TRUE (commands (*plugin).empty()) << "nothing plays: stored and shown only";

    router->playFromPanel (7, song.getFullPathName());
    waitForPlay (*plugin);
    // waitForPlay is satisfied by any PLAY in the list, so the one from the first play has to go
    // before the restart is awaited.
    plugin->received.clear();

    // The progress is still near 0: the plug-ins restart at the loop start, with no
    // second seek to the old position.
    router->restartForNewKey();
    waitForPlay (*plugin);
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "FILE_READY", "LOOP", "SEEK", "PLAY"}));

    // A local output restarts from the same place.
    plugin->close();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server.getConnectedPluginCount() == 0; }));
    output.setOutputMode (AudioOutputManager::InternalSynth);
    router->playFromPanel (7, song.getFullPathName());
    engine.setPosition (1.5);
    // Reset after the play, so the single start counted below is the restart alone.
    counts = {};
    router->restartForNewKey();
    EXPECT_EQ (counts.starts, 1);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    // The engine is playing again when its position is read, hence the tolerance.
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 1.5, 0.05);
}

// A connection alone is not enough to receive a sync; the handshake decides.
TEST_F (PluginOutputRouterTest, ForceSyncReachesOnlyHandshakenPlugins)
{
    auto plugin = connectPlugin();
    RawClient silent (server.getListeningPort()); // never shakes hands
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return silent.connected; }));
    // The client's own connected flag does not tell whether the server has dealt with the
    // connection yet, so the message loop runs a little longer.
    TestHelpers::settle (20);

    auto forceSyncs = [&] {
        return std::count_if (plugin->received.begin(), plugin->received.end(),
                              [] (auto& m) { return m.type == TEXT && m.payload == "FORCE_SYNC"; });
    };
    router->forceSync();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return forceSyncs() > 0;
    }));
    EXPECT_EQ (forceSyncs(), 1);
    // Polled only after the other client has its FORCE_SYNC, so the sending is over by the time
    // this list is checked.
    silent.poll();
    EXPECT_TRUE (silent.received.empty());
}

TEST_F (PluginOutputRouterTest, SeekGoesToTheEngineAndOnlyWithoutProgressToThePlugins)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    auto plugin = connectPlugin();

    router->seek (0.5);
    EXPECT_EQ (engine.getCurrentPositionSeconds(), 0.0) << "nothing loaded: nothing happens";

    // Loads through the engine directly, so a file is present without a play that would send
    // commands to the plug-in.
    ASSERT_TRUE (engine.loadFileFromPath (song.getFullPathName()));
    router->seek (0.5);
    // seek takes a fraction of the file, while the engine reports seconds: 0.5 lands at half the
    // duration.
    EXPECT_NEAR (engine.getPosition(), engine.duration.load() * 0.5, 1e-6);

    // The progress display forwards the seek itself; without it the plug-ins get one.
    PluginOutputRouter bare (&engine, &output, &server, nullptr, &config);
    bare.seek (0.25);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return ! commands (*plugin).empty();
    }));
    // The plug-in was not polled since the earlier seeks, so exactly one SEEK also means that the
    // router with a progress display sent none of its own.
    EXPECT_EQ (commands (*plugin), std::vector<std::string>{"SEEK"});
}

// Here the new file goes out before the STOP, unlike in a normal play, where STOP comes first.
TEST_F (PluginOutputRouterTest, LiveTranspositionResendsAndRestartsOnlyThePluginOutput)
{
    const struct
    {
        AudioOutputManager::OutputMode mode;
        std::vector<std::string> expected;
    } cases[] = {
        {AudioOutputManager::Plugin, {"FILE_READY", "STOP", "PLAY"}},
        // A local output leaves the plug-ins stopped (the server itself holds back the file).
        {AudioOutputManager::InternalSynth, {"STOP"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        output.setOutputMode (c.mode);
        auto plugin = connectPlugin();
        router->liveTranspose (song.getFullPathName(), 12);
        // STOP is the one command both cases expect, so it can be awaited whatever the mode.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin->poll();
            return plugin->count (STOP) > 0;
        }));
        server.sendHeartbeatNow();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin->poll();
            // FILE_READY is a TEXT as well, so a single one would not prove that the heartbeat is
            // in.
            return plugin->count (TEXT) > 1;
        }));
        EXPECT_EQ (commands (*plugin), c.expected);

        if (c.mode == AudioOutputManager::Plugin)
        {
            juce::FileInputStream in (sharedCopy (*plugin));
            juce::MidiFile sent;
            ASSERT_TRUE (in.openedOk() && sent.readFrom (in));
            // The list is sorted, so its front is the lowest note. Had the octave been applied to
            // the drum notes, 36 would have become 48.
            EXPECT_EQ (noteOns (sent).front(), 36) << "the kit keeps its keys an octave up";
        }

        plugin->close();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server.getConnectedPluginCount() == 0; }));
    }
}

TEST_F (PluginOutputRouterTest, ASpeedChangeRestartsThePluginsWithTheFileAtTheNewSpeed)
{
    // Gives the tick of the last note-on in a handed-over copy, or -1 if the copy cannot be read
    // or has no notes. The check for a value above 0 further down catches that.
    const auto lastNoteOn = [] (const juce::File& copy) {
        juce::FileInputStream in (copy);
        juce::MidiFile sent;
        double last = -1.0;
        if (in.openedOk() && sent.readFrom (in))
            for (int t = 0; t < sent.getNumTracks(); ++t)
                for (const auto* h : *sent.getTrack (t))
                    if (h->message.isNoteOn())
                        last = juce::jmax (last, h->message.getTimeStamp());
        return last;
    };

    output.setOutputMode (AudioOutputManager::Plugin);
    auto plugin = connectPlugin();

    // Nothing plays yet: nothing to restart.
    router->restartPluginPlayback();
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 0;
    }));
    EXPECT_TRUE (commands (*plugin).empty());

    router->playFile (song.getFullPathName());
    waitForPlay (*plugin);
    const double before = lastNoteOn (sharedCopy (*plugin));
    ASSERT_GT (before, 0.0);
    // Besides the old PLAY this drops the old FILE_READY: sharedCopy returns the first one it
    // finds, which would otherwise be the copy at the old speed.
    plugin->received.clear();

    // The pause between stop and file runs on a timer: the message thread never waits.
    router->pause = [] (int) { ADD_FAILURE() << "the restart blocked the message thread"; };
    engine.setSpeedMultiplier (2.0);
    router->restartPluginPlayback();
    waitForPlay (*plugin);

    // No region is selected or stored for the song, so the restart sends neither LOOP nor SEEK.
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "FILE_READY", "PLAY"}));
    // Double speed halves the ticks: a last note at 7 * 480 = 3360 would move to 1680. One tick of
    // difference is allowed for rounding.
    EXPECT_NEAR (lastNoteOn (sharedCopy (*plugin)), before / 2.0, 1.0);
}

TEST_F (PluginOutputRouterTest, ThePanelPlaysItsFileAtTheFilesOctave)
{
    output.setOutputMode (AudioOutputManager::InternalSynth);
    router->getOctaveShiftForPath = [this] (const juce::String& path) { return path == song.getFullPathName() ? 1 : 0; };
    engine.setTransposition (-24); // what played before was shifted by

    router->playFromPanel (7, song.getFullPathName());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    // One octave is 12 semitones, and it replaces the earlier shift; added to -24 it would give
    // -12.
    EXPECT_EQ (engine.getTransposition(), 12);
}

// Both play routes must report an unreadable file exactly once each, with the same path and
// reason.
TEST_F (PluginOutputRouterTest, ALocalOutputThatCannotReadTheFileSaysWhyAndPlaysNothing)
{
    output.setOutputMode (AudioOutputManager::InternalSynth);
    const auto garbage = scratch / "garbage.mid";
    ASSERT_TRUE (garbage.replaceWithText ("not a MIDI file"));
    std::vector<std::pair<juce::String, juce::String>> failures;
    router->onNothingPlayed = [&] (const juce::String& path, const juce::String& reason) { failures.emplace_back (path, reason); };

    router->playFile (garbage.getFullPathName());
    router->playFromPanel (7, garbage.getFullPathName());

    ASSERT_EQ (failures.size(), 2u) << "once per play, whatever route it took";
    EXPECT_EQ (failures[0], std::make_pair (garbage.getFullPathName(), juce::String ("Cannot read garbage.mid as a MIDI file")));
    EXPECT_EQ (failures[1], failures[0]);
    EXPECT_NE (engine.getPlayState(), PlaybackEngine::Playing);

    // A file that loads clears the reason and reports nothing.
    router->playFile (song.getFullPathName());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    EXPECT_TRUE (engine.getLastLoadError().isEmpty());
    EXPECT_EQ (failures.size(), 2u);
    engine.stop();
}

// The engine would start a file of only meta events and stop it on its next tick,
// leaving the row and the panel showing a file that plays nothing.
TEST_F (PluginOutputRouterTest, ALocalOutputSaysAFileWithoutNotesHasNothingToPlay)
{
    const auto metaOnly = scratch / "meta only.mid";
    {
        // The block closes the output stream at its end, so the file is complete on disk before
        // the router reads it.
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        juce::FileOutputStream out (metaOnly);
        ASSERT_TRUE (midi.writeTo (out));
    }
    std::vector<juce::String> reasons;
    router->onNothingPlayed = [&] (const juce::String& path, const juce::String& reason) {
        EXPECT_EQ (path, metaOnly.getFullPathName());
        reasons.push_back (reason);
    };

    // Plug-in output with no plug-in connected plays locally too.
    for (const auto mode : {AudioOutputManager::InternalSynth, AudioOutputManager::Plugin})
    {
        output.setOutputMode (mode);
        reasons.clear();
        EXPECT_FALSE (router->playFile (metaOnly.getFullPathName())) << mode;
        router->playFromPanel (7, metaOnly.getFullPathName());
        EXPECT_EQ (reasons, (std::vector<juce::String>{"\"meta only.mid\" is empty or too short to play", "\"meta only.mid\" is empty or too short to play"})) << mode;
        EXPECT_NE (engine.getPlayState(), PlaybackEngine::Playing) << mode;

        // A refused file must leave the router usable: the next good one plays and adds no reason
        // to the list.
        EXPECT_TRUE (router->playFile (song.getFullPathName())) << mode;
        EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing) << mode;
        EXPECT_EQ (reasons.size(), 2u) << mode;
        // Leaves the engine stopped, so that the next mode's check for not playing is not upset by
        // this song.
        engine.stop();
    }
}

// Without a private folder for the hand-over nothing reaches the plug-ins: a PLAY would
// start whatever they had before, and the row would show a file as playing that is not.
TEST_F (PluginOutputRouterTest, NothingHandedOverIsNotPlayedAndSaysWhy)
{
    // Also restores the environment when a failed ASSERT leaves the test early; after the explicit
    // end() below, the destructor does nothing more.
    NoPrivateHandOverFolder noFolder (scratch.get());

    output.setOutputMode (AudioOutputManager::Plugin);
    selected = {7, song.getFullPathName(), {}};
    std::vector<juce::String> reasons;
    router->onNothingPlayed = [&] (const juce::String& path, const juce::String& reason) {
        EXPECT_EQ (path, song.getFullPathName());
        reasons.push_back (reason);
    };
    // Collects each file announced as playing on the plug-ins. It has to stay empty while the
    // hand-over fails.
    juce::StringArray playing;
    router->onPluginPlayingFile = [&] (const juce::String& path, double) { playing.add (path); };

    const struct
    {
        const char* name;
        std::function<bool()> play;
    } routes[] = {
        {"library play", [&] { return router->playFile (song.getFullPathName()); }},
        {"right panel play", [&] { return router->playFromPanel (7, song.getFullPathName()); }},
    };
    auto plugin = connectPlugin();
    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.name);
        reasons.clear();
        EXPECT_FALSE (route.play());
        // An ASSERT, because the lines below read the first element.
        ASSERT_EQ (reasons.size(), 1u);
        EXPECT_TRUE (reasons[0].contains ("\"song.mid\" could not be handed to the plug-ins")) << reasons[0];
        EXPECT_TRUE (reasons[0].contains ("hand-over unavailable")) << reasons[0];
        EXPECT_FALSE (output.pluginPlaybackActive.load());
    }
    EXPECT_TRUE (playing.isEmpty());

    // Everything sent before this heartbeat has arrived: no file and no PLAY among it.
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 0;
    }));
    // One STOP per route: the plug-ins are stopped before the hand-over is tried, so they stay
    // silent when it fails.
    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"STOP", "STOP"}));

    // A private folder again: the file is handed over and played.
    noFolder.end();
    EXPECT_TRUE (router->playFile (song.getFullPathName()));
    // No PLAY has arrived so far, so the list needs no clearing before this wait.
    waitForPlay (*plugin);
    EXPECT_TRUE (output.pluginPlaybackActive.load());
}

// An unreadable file has to be refused by both routes while a plug-in is connected, each time with
// a reason.
TEST_F (PluginOutputRouterTest, AFileThePlugInRouteCannotReadIsNotPlayed)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    const auto garbage = scratch / "garbage.mid";
    ASSERT_TRUE (garbage.replaceWithText ("not a MIDI file"));
    std::vector<juce::String> reasons;
    router->onNothingPlayed = [&] (const juce::String&, const juce::String& reason) { reasons.push_back (reason); };
    auto plugin = connectPlugin();

    EXPECT_FALSE (router->playFile (garbage.getFullPathName()));
    EXPECT_FALSE (router->playFromPanel (7, garbage.getFullPathName()));
    EXPECT_EQ (reasons.size(), 2u);
    EXPECT_FALSE (output.pluginPlaybackActive.load());

    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 0;
    }));
    // Only PLAY is ruled out here; whether a STOP was sent is left open.
    EXPECT_EQ (plugin->count (PLAY), 0) << "a PLAY would start what the plug-in had before";
}
