// The right panel's loop region and processed copy on their way to a real connector
// plug-in over loopback: the panel's callbacks are wired to the link server as the
// main window wires them, and the plug-in's MIDI output is what the DAW would hear.

#include "panels/RightPanel.h"

#include "../IndependentMidiReader.h"
#include "ui/DisplayGuard.h"
#include "../link/FakePlaybackHost.h"
#include "../plugin/ConnectorTestSupport.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "link/AppIPCServer.h"
#include "playback/AudioOutputManager.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** Four bars at 480 ticks a quarter: a melody note and a kick in bar 1 and in bar 3. */
juce::File writeSource (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Source"), 0.0);
    for (auto [bar, melody] : {std::pair{0, 61}, std::pair{2, 64}})
    {
        const double at = bar * 1920.0;
        track.addEvent (juce::MidiMessage::noteOn (1, melody, (juce::uint8) 100), at);
        track.addEvent (juce::MidiMessage::noteOff (1, melody), at + 960.0);
        track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 110), at);
        track.addEvent (juce::MidiMessage::noteOff (10, 36), at + 240.0);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), 4 * 1920.0);
    track.updateMatchedPairs();
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

/** C major held for four bars. */
MidiAlgorithms::VivarOraData cMajorReference (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    for (int note : {60, 64, 67})
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), 4 * 1920.0 - 10.0);
    }
    track.updateMatchedPairs();
    midi.addTrack (track);
    {
        juce::FileOutputStream out (file);
        midi.writeTo (out, 1);
    }
    return MidiAlgorithms::VivarOraData::fromMidiFile (file);
}

juce::var midoReport (const juce::File& file)
{
    juce::ChildProcess p;
    const auto script = TestCheckout::file ("tests/tools/shared_midi_report.py");
    if (! p.start (juce::StringArray{IndependentMidiReader::python(), script.getFullPathName(), file.getFullPathName()}))
        return {};
    return juce::JSON::parse (p.readAllProcessOutput());
}

using ChannelNote = std::pair<int, int>;
} // namespace

TEST (RightPanelPluginRoundTrip, LoopRegionAndProcessedCopyReachTheConnector)
{
    TESSARO_REQUIRE_DISPLAY();
    TestHelpers::ScratchFolder scratch;
    LoopRegionStore::getStoreFile().deleteFile();

    // The application's link server on a port of the system's choosing.
    ::setenv (IpcProtocol::testPortVariable, "0", 1);
    FakePlaybackHost host;
    ConfigurationManager config;
    auto server = std::make_unique<AppIPCServer>();
    server->start();
    ASSERT_TRUE (server->isRunning());
    server->setPlaybackServices (&host, nullptr, &config);

    // The real connector, as a DAW would run it.
    ::setenv (IpcProtocol::testPortVariable, juce::String (server->getListeningPort()).toRawUTF8(), 1);
    connector_test::PlayHead head;
    auto plugin = std::make_unique<TessaroConnectorPluginAudioProcessor>();
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (44100.0, 512);
    plugin->getIpcManager()->lastReconnectAttemptSeconds = -1000.0;
    plugin->runTimerTick();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectedPluginCount() == 1; }, 10000));

    // Messages are handled in order on the plug-in's message thread: once a sync-mode
    // update sent after them has overwritten a marker, they have been handled too.
    const auto barrier = [&] {
        plugin->quantizationMode = 99;
        server->sendDawSyncUpdate (false);
        return TestHelpers::pumpUntil ([&] { return plugin->quantizationMode.load() == 0; }, 10000);
    };

    double ppq = 0.0;
    const auto render = [&] (double beats) {
        std::vector<juce::MidiMessage> out;
        for (const double end = ppq + beats; ppq < end; ppq += 512.0 / 44100.0 * 2.0)
        {
            head.place (ppq, true);
            juce::AudioBuffer<float> audio (2, 512);
            audio.clear();
            juce::MidiBuffer midi;
            plugin->processBlock (audio, midi);
            for (const auto meta : midi)
                out.push_back (meta.getMessage());
        }
        return out;
    };

    // The panel, told that a plug-in is there, with the owner's wiring to the server.
    auto panel = std::make_unique<RightPanel> (&config);
    panel->temporaryFolder = scratch.get();
    panel->isPluginAvailable = [&] { return server->getConnectedPluginCount() > 0; };
    AudioOutputManager output;
    panel->setAudioOutputManager (&output);
    panel->setSize (300, 900);
    ASSERT_TRUE (panel->getAudioModeSelector().isSegmentEnabled (0));

    const auto source = writeSource (scratch.get().getChildFile ("Groove.mid"));
    MidiFileInfo info;
    info.fileName = source.getFileName();
    info.filePath = source.getFullPathName();
    info.duration = 4.0;
    info.tempo = 120;
    panel->setSelectedFile (9, info);

    ProcessedCopyWriter::Settings transforms;
    transforms.chordFitEnabled = true;
    transforms.chordReference = cMajorReference (scratch.get().getChildFile ("Reference.mid"));
    ASSERT_FALSE (transforms.chordReference.isEmpty());
    transforms.keyShiftEnabled = true;
    transforms.algorithm = "transpose";
    transforms.sourceRoot = 0;
    transforms.targetRoot = 2;
    transforms.drumMappingEnabled = true;
    transforms.drumMap[36] = {42}; // the kick keeps its key under the key shift, as in playback
    panel->getProcessingSettings = [&] { return transforms; };

    panel->onLoopRegionChanged = [&] {
        float start = 0.0f, end = 1.0f;
        const bool enabled = panel->getSelectedFileLoopRegionNormalized (start, end);
        server->sendLoopRegionUpdateNormalized (source.getFullPathName(), start, end, enabled);
    };

    // The processed copy goes out as the plug-ins' shared file.
    const auto processed = panel->prepareDragFile();
    ASSERT_TRUE (processed.existsAsFile());
    ASSERT_NE (processed, source);
    juce::MidiFile processedMidi;
    {
        juce::FileInputStream in (processed);
        ASSERT_TRUE (processedMidi.readFrom (in));
    }
    ASSERT_TRUE (server->sendMidiFileToAllPlugins (source.getFullPathName(), processedMidi).wasOk());
    ASSERT_TRUE (TestHelpers::pumpUntil (
        [&] {
            render (0.01);
            return plugin->getCurrentFileName() == "Groove.mid";
        },
        10000));

    const auto shared = AppIPCServer::getSharedFolder().getChildFile (AppIPCServer::sharedMidiFileName);
    if (IndependentMidiReader::isAvailable())
    {
        const auto report = midoReport (shared);
        ASSERT_TRUE ((bool) report.getProperty ("ok", false)) << report.getProperty ("error", {}).toString();
        std::multiset<ChannelNote> notes;
        for (auto& e : *report.getProperty ("events", {}).getArray())
            if (e.getProperty ("type", {}).toString() == "note_on" && (int) e.getProperty ("velocity", 0) > 0)
                notes.insert ({(int) e.getProperty ("channel", -1) + 1, (int) e.getProperty ("note", -1)});
        // C# fits to C and rises to D; E stays a chord tone and rises to F#; the kick is mapped.
        EXPECT_EQ (notes, (std::multiset<ChannelNote>{{1, 62}, {1, 66}, {10, 42}, {10, 42}}));
    }

    // A loop over the second half, drawn on the thumbnail, reaches the plug-in.
    panel->handleCanvasLoopChanged (0.5f, 1.0f);
    ASSERT_TRUE (barrier());
    plugin->startPlayback();
    std::multiset<ChannelNote> heard;
    for (const auto& m : render (12.0))
        if (m.isNoteOn())
            heard.insert ({m.getChannel(), m.getNoteNumber()});
    // Only bar 3 plays, over and over (twice in 12 beats of a 2-bar loop at most).
    ASSERT_FALSE (heard.empty());
    for (const auto& [channel, note] : heard)
        EXPECT_TRUE ((channel == 1 && note == 66) || (channel == 10 && note == 42)) << channel << "/" << note;
    EXPECT_EQ (heard.count ({1, 66}), heard.count ({10, 42}));

    // Clearing the loop on the thumbnail lets the whole file play again.
    panel->handleCanvasLoopCleared();
    ASSERT_TRUE (barrier());
    plugin->stopPlayback();
    render (0.1);
    plugin->startPlayback();
    std::set<ChannelNote> whole;
    for (const auto& m : render (17.0))
        if (m.isNoteOn())
            whole.insert ({m.getChannel(), m.getNoteNumber()});
    EXPECT_EQ (whole, (std::set<ChannelNote>{{1, 62}, {1, 66}, {10, 42}}));

    panel.reset();
    plugin.reset();
    server.reset();
    shared.deleteFile();
    LoopRegionStore::getStoreFile().deleteFile();
    ::unsetenv (IpcProtocol::testPortVariable);
}
