// Loads the built TessaroConnectorPlugin.vst3 through JUCE's VST3 host, connects it to
// a protocol server written here and checks its MIDI output sample by sample against
// times computed from the file and the scripted host transport.

#include "ConnectorTestSupport.h"
#include "TestCheckout.h"

#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <dlfcn.h>
#include <map>
#include <optional>

using namespace connector_test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double tempo = 120.0;
constexpr double blockBeats = blockSize / sampleRate * tempo / 60.0;
constexpr double samplesPerTick = sampleRate * 60.0 / tempo / 480.0; // 45.9375

class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void place (double ppq, bool playing)
    {
        info.setBpm (tempo);
        info.setTimeSignature (TimeSignature{4, 4});
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0 + 1.0e-9) * 4.0);
        info.setIsPlaying (playing);
        info.setTimeInSamples ((juce::int64) std::llround (ppq / blockBeats * blockSize));
    }

    PositionInfo info;
};

struct OutEvent
{
    juce::int64 sample; // from the first processed block
    juce::MidiMessage message;
};

namespace
{
    /** The framework unloads the module when it shuts down, before the process ends. The
        leak checker of a sanitizer run then reads the main thread's slot of the module's
        thread-local storage, gone with it, and can crash. Loaded once more and never
        unloaded, the module stays until the process ends. */
    void keepModuleLoaded (const juce::File& bundle)
    {
        static const bool pinned = [&bundle] {
            for (const auto& library : bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so"))
                if (::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NODELETE) != nullptr)
                    return true;
            return false;
        }();
        juce::ignoreUnused (pinned);
    }
} // namespace

class ConnectorBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.keepAlive (true);
        ASSERT_TRUE (server.start());
        ::setenv (IpcProtocol::testPortVariable, juce::String (server.getPort()).toRawUTF8(), 1);

        tempFolder = AppPaths::getUserTempFolder();
        ASSERT_TRUE (tempFolder.isDirectory());
        log = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                  .getChildFile ("Tessaro/logs/Tessaro_Plugin_Debug.log");

        const auto bundle = TestCheckout::connectorBundle();
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        keepModuleLoaded (bundle);

        // Listing the bundle makes a short-lived instance of its own, which may connect
        // and shake hands before it goes: only the instance made below counts.
        const auto logBefore = log.loadFileAsString().length();
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
        description = *types[0];

        juce::String error;
        plugin = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (sampleRate, blockSize);

        // A log that outgrew its limit starts again when the first instance opens it.
        const auto logText = log.loadFileAsString();
        const auto id = liveInstanceId (logText.length() >= logBefore ? logText.substring (logBefore) : logText);
        ASSERT_TRUE (id.isNotEmpty()) << "the plug-in logged no instance";
        ASSERT_TRUE (server.waitFor ([&] { return handshakeOf (id).has_value(); })) << "no handshake from " << id;
        handshake = *handshakeOf (id);
        markLog();
    }

    /** The last instance the log says was made and not destroyed. */
    static juce::String liveInstanceId (const juce::String& logText)
    {
        juce::StringArray live;
        for (const auto& line : juce::StringArray::fromLines (logText))
        {
            if (line.contains ("Tessaro Connector Plugin initialized - ID: "))
                live.add (line.fromLastOccurrenceOf (" ", false, false));
            else if (line.contains ("Tessaro Connector Plugin destroyed - Instance ID: "))
                live.removeString (line.fromLastOccurrenceOf (" ", false, false));
        }
        return live.isEmpty() ? juce::String() : live[live.size() - 1];
    }

    /** The handshake whose plug-in id is the given one. */
    std::optional<Frame> handshakeOf (const juce::String& id) const
    {
        for (const auto& frame : server.framesOfType (1))
        {
            const auto& p = frame.payload;
            const auto nul = std::find (p.begin(), p.end(), (juce::uint8) 0);
            if (juce::String (std::string (p.begin(), nul)) == id)
                return frame;
        }
        return std::nullopt;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        server.stop();
        ::unsetenv (IpcProtocol::testPortVariable);
    }

    /** Writes a fixture into the application's hand-over folder and announces it. */
    void announce (const juce::String& name, const std::vector<Note>& notes, double bars, bool loop)
    {
        const auto file = tempFolder.getChildFile (name);
        const auto data = makeMidiFile (notes);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        server.sendText ("FILE_READY:" + file.getFullPathName() + "|/music/" + name + "|" + juce::String (bars) + "|" + (loop ? "1" : "0"));
    }

    /** Waits for a line the plug-in writes once the command is queued for the audio thread. */
    void waitForMarker (const juce::String& text)
    {
        const auto found = waitForLogLine (log, text, logOffset);
        ASSERT_GE (found, 0) << "log never showed: " << text << "\nconnections accepted: " << server.connectionCount()
                             << ", frames received: " << server.frames().size() << "\nlog since the mark:\n"
                             << log.loadFileAsString().substring ((int) logOffset).getLastCharacters (4000);
        logOffset = found;
    }

    void markLog() { logOffset = log.loadFileAsString().length(); }

    /** One block at the given host position; events are collected with absolute samples. */
    void processAt (double ppq, bool playing = true)
    {
        head.place (ppq, playing);
        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (audio, midi);
        for (const auto meta : midi)
            events.push_back ({processedSamples + meta.samplePosition, meta.getMessage()});
        processedSamples += blockSize;
        ++processedBlocks;
    }

    /** Blocks from a position on, moving with the host. Returns the next position. */
    double run (double fromPpq, int blocks)
    {
        double ppq = fromPpq;
        for (int i = 0; i < blocks; ++i, ppq += blockBeats)
            processAt (ppq);
        return ppq;
    }

    std::vector<OutEvent> noteEvents (bool ons) const
    {
        std::vector<OutEvent> result;
        for (const auto& e : events)
            if (ons ? e.message.isNoteOn() : e.message.isNoteOff())
                result.push_back (e);
        return result;
    }

    const OutEvent* find (std::function<bool (const juce::MidiMessage&)> match, juce::int64 fromSample = 0) const
    {
        for (const auto& e : events)
            if (e.sample >= fromSample && match (e.message))
                return &e;
        return nullptr;
    }

    void sendSyncMode (juce::uint8 mode) { server.send (13, {mode}); }

    ProtocolServer server;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Frame handshake; // the handshake of the instance under test
    ScriptedPlayHead head;
    juce::File tempFolder, log;
    int logOffset = 0;
    std::vector<OutEvent> events;
    juce::int64 processedSamples = 0;
    int processedBlocks = 0;
};

auto isNoteOn (int note)
{
    return [note] (const juce::MidiMessage& m) { return m.isNoteOn() && m.getNoteNumber() == note; };
}

auto isNoteOff (int note)
{
    return [note] (const juce::MidiMessage& m) { return m.isNoteOff() && m.getNoteNumber() == note; };
}

// One bar of quarter notes; the last one ends exactly on the bar line, which is the loop end.
const std::vector<Note> oneBar = {{1, 60, 0, 240}, {1, 62, 480, 720}, {1, 64, 960, 1200}, {1, 65, 1440, 1920}};
} // namespace

TEST_F (ConnectorBundleTest, HandshakeIdentifiesTheInstanceAndItsCapabilities)
{
    EXPECT_EQ (handshake.version, 1);
    EXPECT_EQ (handshake.payloadLength, handshake.payload.size());

    const auto& p = handshake.payload;
    const auto nul = std::find (p.begin(), p.end(), (juce::uint8) 0);
    ASSERT_NE (nul, p.end());
    const std::string id (p.begin(), nul);
    EXPECT_EQ (id.size(), 32u);
    EXPECT_EQ (id.find_first_not_of ("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ (id[12], '4') << "version-4 UUID";

    const auto rest = (size_t) (nul - p.begin()) + 1;
    ASSERT_GE (p.size(), rest + 6);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (p.data() + rest), 7u);
    const auto nameLength = juce::ByteOrder::littleEndianShort (p.data() + rest + 4);
    EXPECT_GE (nameLength, 1);
    EXPECT_LE (nameLength, 64);
    EXPECT_EQ (p.size(), rest + 6 + nameLength);

    // The heartbeat follows on the plug-in's timer.
    EXPECT_TRUE (server.waitFor ([this] {
        for (const auto& f : server.framesOfType (6))
            if (f.text() == "PLUGIN_HEARTBEAT")
                return true;
        return false;
    }));
}

TEST_F (ConnectorBundleTest, BarQuantisedStartLandsOnTheBarLineAndFollowsTheHost)
{
    announce ("Tessaro_SharedMIDI.mid", oneBar, 1.0, true);
    sendSyncMode (2);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");

    // The host plays from PPQ 1.3: the start waits for the bar line at 4.0.
    const double startPpq = 1.3;
    run (startPpq, 400);

    const double barLineSample = (4.0 - startPpq) / blockBeats * blockSize;
    const auto* first = find (isNoteOn (60));
    ASSERT_NE (first, nullptr);
    EXPECT_NEAR ((double) first->sample, barLineSample, 1.0);

    // Every note of the first cycle at its file time from the bar line.
    for (const auto& n : oneBar)
    {
        const auto* on = find (isNoteOn (n.note), first->sample);
        ASSERT_NE (on, nullptr);
        EXPECT_NEAR ((double) on->sample, barLineSample + n.on * samplesPerTick, 1.0) << n.note;
    }

    // The loop wraps after one bar: the note ending exactly on the loop end is released
    // at the wrap, and the cycle starts again at the same sample.
    const double wrapSample = barLineSample + 1920 * samplesPerTick;
    const auto* lastOff = find (isNoteOff (65), first->sample);
    ASSERT_NE (lastOff, nullptr);
    EXPECT_NEAR ((double) lastOff->sample, wrapSample, 1.0);
    const auto* again = find (isNoteOn (60), first->sample + 1);
    ASSERT_NE (again, nullptr);
    EXPECT_NEAR ((double) again->sample, wrapSample, 1.0);

    // Nothing is left sounding at any wrap: each note-on has its note-off before the next.
    std::map<int, int> sounding;
    for (const auto& e : events)
    {
        if (e.message.isNoteOn())
            EXPECT_EQ (sounding[e.message.getNoteNumber()]++, 0) << "re-struck while sounding at " << e.sample;
        else if (e.message.isNoteOff())
            sounding[e.message.getNoteNumber()] = 0;
    }
}

TEST_F (ConnectorBundleTest, DawInfoReportsTransportEverySecondPlayingBlock)
{
    announce ("Tessaro_SharedMIDI.mid", oneBar, 1.0, true);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");

    const auto before = server.framesOfType (3).size();
    run (0.0, 200);
    ASSERT_TRUE (server.waitFor ([&] { return server.framesOfType (3).size() >= before + 100; }));
    juce::Thread::sleep (100);
    const auto reports = server.framesOfType (3);
    EXPECT_EQ (reports.size() - before, 100u);

    const auto& last = reports.back();
    ASSERT_EQ (last.payload.size(), 80u);
    const auto* p = last.payload.data();
    EXPECT_DOUBLE_EQ (readDouble (p), 120.0);
    EXPECT_EQ (p[8], 1);
    const juce::String position ((const char*) p + 9);
    EXPECT_TRUE (position.containsOnly ("0123456789.")) << position;
    EXPECT_EQ (position.fromFirstOccurrenceOf (".", false, false).length(), 3);
    EXPECT_STREQ ((const char*) p + 41, "C");
    const double progress = readDouble (p + 64);
    EXPECT_GE (progress, 0.0);
    EXPECT_LE (progress, 1.0);
    EXPECT_NEAR (progress, position.getDoubleValue() / 1920.0, 1.0e-6);
    EXPECT_NEAR (readDouble (p + 56), position.getDoubleValue() / 480.0 * 60.0 / 120.0, 1.0e-6);
    EXPECT_EQ (p[72], 1);
    for (int i : {49, 50, 51, 52, 53, 54, 55, 73, 74, 75, 76, 77, 78, 79})
        EXPECT_EQ (p[i], 0) << i;
}

TEST_F (ConnectorBundleTest, NonLoopingFileStopsAtItsEndWithEveryNoteReleased)
{
    // A note that is still held when the file ends.
    announce ("Tessaro_SharedMIDI.mid", {{1, 60, 0, 240}, {2, 48, 960, 1920}}, 1.0, false);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");

    run (0.0, 200);

    const double endSample = 1920 * samplesPerTick;
    const auto* off = find (isNoteOff (48));
    ASSERT_NE (off, nullptr);
    EXPECT_NEAR ((double) off->sample, std::min (endSample, (double) ((juce::int64) endSample / blockSize + 1) * blockSize - 1), 1.0);

    int allNotesOff = 0;
    for (const auto& e : events)
        if (e.message.isControllerOfType (123))
        {
            ++allNotesOff;
            EXPECT_NEAR ((double) e.sample, endSample, 1.0);
        }
    EXPECT_EQ (allNotesOff, 16);

    // Nothing after the end, and the application hears that playback stopped.
    EXPECT_EQ (find (isNoteOn (60), (juce::int64) endSample + 2), nullptr);
    EXPECT_TRUE (server.waitFor ([&] {
        const auto reports = server.framesOfType (3);
        return ! reports.empty() && reports.back().payload.size() == 80 && reports.back().payload[8] == 0;
    },
                                 5000));
}

TEST_F (ConnectorBundleTest, SeekInBarModeWaitsForTheBarLine)
{
    announce ("Tessaro_SharedMIDI.mid", {{1, 60, 0, 3800}, {1, 64, 1920, 2200}}, 2.0, true);
    sendSyncMode (2);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");

    double ppq = run (8.0, 20); // starts at the bar line 8.0 at once
    ASSERT_NE (find (isNoteOn (60)), nullptr);

    markLog();
    server.sendText ("SEEK:0.500000");
    waitForMarker ("Forwarded seek to processor");

    const auto seekBlockStart = processedSamples;
    ppq = run (ppq, 200);

    // The sounding note is released at once; the seek waits for the bar line at 12.0,
    // where the file goes on from its second bar (tick 1920).
    const auto* cut = find (isNoteOff (60), seekBlockStart);
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (cut->sample, seekBlockStart);

    // At the boundary the note held into the second bar sounds again and the file goes on.
    const double barSample = (12.0 - 8.0) / blockBeats * blockSize;
    const auto* restruck = find (isNoteOn (60), seekBlockStart);
    ASSERT_NE (restruck, nullptr);
    EXPECT_NEAR ((double) restruck->sample, barSample, 1.0);
    const auto* resumed = find (isNoteOn (64), seekBlockStart);
    ASSERT_NE (resumed, nullptr);
    EXPECT_NEAR ((double) resumed->sample, barSample, 1.0);

    for (const auto& e : events)
        if (e.sample > seekBlockStart && e.sample < restruck->sample)
            ADD_FAILURE() << "output while the seek waits, at " << e.sample;
}

TEST_F (ConnectorBundleTest, ArmedSwapHappensAtTheBarLineSample)
{
    // Old file: D3 sounds across the bar line and is cut; C3 goes on in the new file.
    const std::vector<Note> oldFile = {{1, 48, 960, 2880}, {1, 50, 1800, 2800}};
    // New file: C3 held from its start (carried), E3 held but not sounding in the old
    // file (left alone), G3 starting on the bar line.
    const std::vector<Note> newFile = {{1, 48, 0, 3000}, {1, 52, 960, 2000}, {1, 55, 1920, 2400}};

    announce ("Tessaro_SharedMIDI.mid", oldFile, 2.0, true);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");
    // An immediate start on the bar at PPQ 4.0, the host moving on block by block.
    const double reached = run (4.0, 171);
    ASSERT_LT (reached, 7.98);

    markLog();
    announce ("Tessaro_StackMIDI.mid", newFile, 2.0, true);
    std::vector<juce::uint8> arm;
    putUint32 (arm, 3840);
    putUint32 (arm, 0);
    putUint32 (arm, 77);
    server.send (15, arm);
    waitForMarker ("ARM_SWAP_AT_NEXT_BAR armed");

    // The next block at PPQ 7.98 with its bar at 4.0: the bar line 8.0 is 0.02 beats ahead.
    const auto swapBlock = processedSamples;
    processAt (7.98);
    run (7.98 + blockBeats, 4);

    const auto* cut = find (isNoteOff (50), swapBlock);
    ASSERT_NE (cut, nullptr);
    EXPECT_EQ (cut->sample - swapBlock, 441);

    const auto* newNote = find (isNoteOn (55), swapBlock);
    ASSERT_NE (newNote, nullptr);
    EXPECT_EQ (newNote->sample - swapBlock, 441);

    EXPECT_EQ (find (isNoteOff (48), swapBlock), nullptr) << "the carried note keeps sounding";
    EXPECT_EQ (find (isNoteOn (48), swapBlock), nullptr) << "and is not struck again";
    EXPECT_EQ (find (isNoteOn (52), swapBlock), nullptr);

    ASSERT_TRUE (server.waitFor ([this] { return ! server.framesOfType (16).empty(); }));
    const auto done = server.framesOfType (16).front();
    ASSERT_EQ (done.payload.size(), 12u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (done.payload.data()), 77u);
    EXPECT_NEAR (readDouble (done.payload.data() + 4), 1920.0, 0.01);
}

TEST_F (ConnectorBundleTest, StateAndBlockSizesAndRatesAreAcceptedAtAnyTime)
{
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    announce ("Tessaro_SharedMIDI.mid", oneBar, 1.0, true);
    server.send (10);
    waitForMarker ("=== Start Playback Requested ===");

    // Processing before any new prepare, then odd sizes and rates, with state calls between.
    juce::MemoryBlock state;
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        plugin->releaseResources();
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        plugin->prepareToPlay (rate, 4096);
        for (int size : {1, 2, 3, 64, 511, 4096})
        {
            juce::AudioBuffer<float> audio (2, size);
            audio.clear();
            juce::MidiBuffer midi;
            head.place (1.0, true);
            plugin->processBlock (audio, midi);
            plugin->getStateInformation (state);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
    }

    plugin->getStateInformation (state);
    EXPECT_EQ (state, saved);
}
