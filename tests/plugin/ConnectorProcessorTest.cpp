// The processor driven directly: its connection with an injected clock against a
// protocol server written in the tests, and its audio thread under a scripted host.

#include "ConnectorTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "link/SharedMidiFilePreparer.h"
#include "platform/AppPaths.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <cstdlib>
#include <new>
#include <set>

using namespace connector_test;

// Counts heap allocations made by a thread while it is flagged, to show the audio
// thread allocates nothing.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount{0};
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

#pragma GCC diagnostic pop

namespace
{
class ConnectorProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv (IpcProtocol::testPortVariable, "1", 1); // nothing listens there
        makeProcessor();
    }

    /** A new instance, as a host loads it; the recorded notes start again. */
    void makeProcessor()
    {
        processor.reset();
        processor = std::make_unique<TessaroConnectorPluginAudioProcessor>();
        processor->getIpcManager()->setClock ([this] { return fakeSeconds; });
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, 512);
        notes.clear();
        processedSamples = 0;
    }

    void TearDown() override
    {
        processor.reset();
        server.stop();
        ::unsetenv (IpcProtocol::testPortVariable);
    }

    void pumpUntil (std::function<bool()> done, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    void connect()
    {
        ASSERT_TRUE (server.start());
        ::setenv (IpcProtocol::testPortVariable, juce::String (server.getPort()).toRawUTF8(), 1);
        auto* ipc = processor->getIpcManager();
        ipc->lastReconnectAttemptSeconds = -1000.0;
        processor->runTimerTick();
        pumpUntil ([ipc] { return ipc->isConnected.load(); });
        ASSERT_TRUE (ipc->isConnected.load());
        ASSERT_TRUE (server.waitFor ([this] { return ! server.framesOfType (1).empty(); }));
    }

    void load (const std::vector<Note>& notes, bool loop = true)
    {
        processor->queuedLoopPlaybackEnabled = loop;
        const auto file = parseMidi (makeMidiFile (notes));
        processor->setReceivedMidiFile ("/tmp/x.mid", file, "x.mid", "/music/x.mid");
    }

    juce::MidiBuffer block (int size, double ppq, bool playing = true)
    {
        head.place (ppq, playing);
        if (adjustHost)
            adjustHost (head.info);
        juce::AudioBuffer<float> audio (2, size);
        audio.clear();
        juce::MidiBuffer midi;
        midi.ensureSize (16384);
        processor->processBlock (audio, midi);
        return midi;
    }

    /** Blocks of 512 samples with the host moving from a position on; the note-ons and
        note-offs land in `notes` with samples counted from the first block of the test.
        Returns the next position. */
    double run (double fromPpq, int blocks)
    {
        double ppq = fromPpq;
        for (int i = 0; i < blocks; ++i, ppq += blockBeats)
            record (block (512, ppq));
        return ppq;
    }

    void record (const juce::MidiBuffer& midi)
    {
        for (const auto meta : midi)
            if (meta.getMessage().isNoteOnOrOff())
                notes.push_back ({processedSamples + meta.samplePosition, meta.getMessage()});
        processedSamples += 512;
    }

    /** The sample of the first note-on at or after a sample, or -1. */
    juce::int64 firstNoteOn (juce::int64 from = 0, int* note = nullptr) const
    {
        for (const auto& [sample, message] : notes)
            if (sample >= from && message.isNoteOn())
            {
                if (note != nullptr)
                    *note = message.getNoteNumber();
                return sample;
            }
        return -1;
    }

    static constexpr double blockBeats = 512 / 44100.0 * 2.0; // 120 BPM

    /** Where a host position falls, counted like `run` from its first position. */
    static double sampleAt (double ppq, double fromPpq) { return (ppq - fromPpq) / blockBeats * 512; }

    std::function<void (juce::AudioPlayHead::PositionInfo&)> adjustHost;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> notes;
    juce::int64 processedSamples = 0;
    double fakeSeconds = 100.0;
    PlayHead head;
    ProtocolServer server;
    std::unique_ptr<TessaroConnectorPluginAudioProcessor> processor;
};

const std::vector<Note> chords = {{1, 60, 0, 1920}, {2, 64, 0, 960}, {3, 67, 480, 1920}, {1, 72, 960, 1440}};

/** A host's meter, with at most one change on a bar line, and the bar start it reports. */
struct HostMeter
{
    enum BarStart
    {
        lastBar,
        nextBar,          // the coming bar line as the last bar start
        none,             // no bar start at all
        fourQuartersABar, // four quarters for each bar so far, whatever the meter (Ardour 7)
        fourFourBars      // the bar start of 4/4 bars, whatever the meter
    };

    int numerator = 4, denominator = 4;
    BarStart barStart = lastBar;
    double changeAt = -1.0; // where the meter changes to the new one; none when negative
    int newNumerator = 4, newDenominator = 4;

    bool changedAt (double ppq) const { return changeAt >= 0.0 && ppq >= changeAt - 1.0e-9; }
    double barAt (double ppq) const { return changedAt (ppq) ? newNumerator * 4.0 / newDenominator : numerator * 4.0 / denominator; }

    /** The bar line at or before a position, and that bar's number from 1. */
    double lineAtOrBefore (double ppq, int* number = nullptr) const
    {
        const double firstBar = numerator * 4.0 / denominator;
        const double from = changedAt (ppq) ? changeAt : 0.0;
        const double bars = std::floor ((ppq - from) / barAt (ppq) + 1.0e-9);
        if (number != nullptr)
            *number = (int) bars + 1 + (changedAt (ppq) ? (int) std::lround (changeAt / firstBar) : 0);
        return from + bars * barAt (ppq);
    }

    /** The first bar line at or after a position. */
    double lineAtOrAfter (double ppq) const
    {
        const double line = lineAtOrBefore (ppq);
        const double next = line >= ppq - 1.0e-9 ? line : line + barAt (ppq);
        return changeAt >= 0.0 && line < changeAt && next > changeAt ? changeAt : next;
    }

    void place (juce::AudioPlayHead::PositionInfo& info) const
    {
        const double ppq = *info.getPpqPosition();
        info.setTimeSignature (changedAt (ppq) ? juce::AudioPlayHead::TimeSignature{newNumerator, newDenominator}
                                               : juce::AudioPlayHead::TimeSignature{numerator, denominator});
        int number = 0;
        const double line = lineAtOrBefore (ppq, &number);
        switch (barStart)
        {
        case lastBar:
            info.setPpqPositionOfLastBarStart (line);
            break;
        case nextBar:
            info.setPpqPositionOfLastBarStart (lineAtOrAfter (ppq));
            break;
        case none:
            info.setPpqPositionOfLastBarStart ({});
            break;
        case fourQuartersABar:
            info.setPpqPositionOfLastBarStart (4.0 * number);
            break;
        case fourFourBars:
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0 + 1.0e-9) * 4.0);
            break;
        }
    }
};
} // namespace

TEST_F (ConnectorProcessorTest, ReconnectBacksOffFromOneToThirtySeconds)
{
    auto* ipc = processor->getIpcManager();
    const struct
    {
        double at;
        int attempts;
        double delay;
    } steps[] = {
        {100.0, 1, 2.0}, // first tick: at once
        {101.9, 1, 2.0}, // not yet due
        {102.0, 2, 4.0},
        {106.0, 3, 8.0},
        {113.9, 3, 8.0},
        {114.0, 4, 16.0},
        {130.0, 5, 30.0},
        {160.0, 6, 30.0},
        {190.0, 7, 30.0},
    };

    for (const auto& step : steps)
    {
        fakeSeconds = step.at;
        processor->runTimerTick();
        EXPECT_EQ (ipc->reconnectAttempts, step.attempts) << step.at;
        EXPECT_DOUBLE_EQ (ipc->reconnectDelaySeconds, step.delay) << step.at;
    }
    EXPECT_FALSE (ipc->isConnected.load());

    // The application appears: the next due attempt succeeds and resets the back-off.
    connect();
    EXPECT_EQ (ipc->reconnectAttempts, 0);
    EXPECT_DOUBLE_EQ (ipc->reconnectDelaySeconds, 1.0);
}

TEST_F (ConnectorProcessorTest, HeartbeatEveryTickAndStaleDisconnectAfterTenSeconds)
{
    connect();
    auto* ipc = processor->getIpcManager();

    auto heartbeats = [this] {
        int count = 0;
        for (const auto& f : server.framesOfType (6))
            count += f.text() == "PLUGIN_HEARTBEAT" ? 1 : 0;
        return count;
    };

    // A heartbeat sent while connecting may still be on its way (the processor's own
    // timer ticks while the connection is awaited): count from once the line is quiet.
    int before = heartbeats();
    for (int quietSteps = 0; quietSteps < 20; ++quietSteps)
    {
        juce::Thread::sleep (10);
        if (const int now = heartbeats(); now != before)
        {
            before = now;
            quietSteps = 0;
        }
    }
    for (int i = 0; i < 8; ++i)
        processor->runTimerTick();
    EXPECT_TRUE (server.waitFor ([&] { return heartbeats() >= before + 8; }));
    EXPECT_EQ (heartbeats(), before + 8);

    // A file plays; the application then falls silent with the socket open.
    load (chords);
    processor->startPlayback();
    block (512, 0.0, false);
    ASSERT_EQ (processor->playState.load(), 1);

    server.sendText ("HEARTBEAT");
    pumpUntil ([&] { return ipc->lastAppHeartbeatSeconds == fakeSeconds; });
    const double last = ipc->lastAppHeartbeatSeconds;

    fakeSeconds = last + 10.0;
    processor->runTimerTick();
    EXPECT_TRUE (ipc->isConnected.load()) << "exactly ten seconds is not yet stale";

    fakeSeconds = last + 10.01;
    processor->runTimerTick();
    EXPECT_FALSE (ipc->isConnected.load());

    // The plug-in's own disconnect does not stop playback.
    pumpUntil ([] { return false; }, 200);
    block (512, 0.0, false);
    EXPECT_EQ (processor->playState.load(), 1);
}

TEST_F (ConnectorProcessorTest, ConnectionLostStopsPlaybackWithEveryNoteReleased)
{
    connect();
    load (chords);
    processor->startPlayback();
    auto first = block (512, 0.0, false);
    int sounding = 0;
    for (const auto meta : first)
        sounding += meta.getMessage().isNoteOn() ? 1 : 0;
    ASSERT_EQ (sounding, 2);

    server.dropClient();
    pumpUntil ([this] { return ! processor->getIpcManager()->isConnected.load(); });
    pumpUntil ([] { return false; }, 100);

    // Blocks of one sample: every prepared event still arrives, one after another.
    std::vector<juce::MidiMessage> out;
    for (int i = 0; i < 200; ++i)
        for (const auto meta : block (1, 0.0, false))
            out.push_back (meta.getMessage());

    EXPECT_EQ (processor->playState.load(), 0);
    int allNotesOff = 0, noteOffs = 0;
    for (const auto& m : out)
    {
        allNotesOff += m.isControllerOfType (123) ? 1 : 0;
        noteOffs += m.isNoteOff() ? 1 : 0;
    }
    EXPECT_EQ (allNotesOff, 16);
    EXPECT_EQ (noteOffs, 2);
}

TEST_F (ConnectorProcessorTest, FileReadyAcceptsOnlyTheApplicationsFolder)
{
    connect();
    const auto data = makeMidiFile ({{1, 60, 0, 480}});
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("elsewhere.mid");
    ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    const auto inside = AppPaths::getUserTempFolder().getChildFile ("Tessaro_SharedMIDI.mid");
    ASSERT_TRUE (inside.replaceWithData (data.getData(), data.getSize()));

    server.sendText ("FILE_READY:" + outside.getFullPathName() + "|/music/elsewhere.mid|1|1");
    server.sendText ("FILE_READY:/etc/passwd|/music/passwd.mid|1|1");
    server.sendText ("FILE_READY:" + inside.getFullPathName() + "|/music/Song One.mid|1|0");
    pumpUntil ([this] { return processor->getIpcManager()->lastAppHeartbeatSeconds > 0.0; });
    pumpUntil ([] { return false; }, 300);
    block (512, 0.0, false);

    EXPECT_EQ (processor->getCurrentFileName(), "Song One.mid");
    EXPECT_DOUBLE_EQ (processor->appBars.load(), 1.0);
    outside.deleteFile();
    inside.deleteFile();
}

TEST_F (ConnectorProcessorTest, AnyBlockSizeAndRateWithoutAllocating)
{
    load (chords);
    for (double rate : {44100.0, 96000.0, 192000.0})
    {
        processor->prepareToPlay (rate, 4096);
        processor->startPlayback();
        processor->seekToPosition (0.3);
        processor->armSwapAtNextBar (1920, 1, 3);

        double ppq = 0.0;
        int block = 0;
        for (int size : {1, 7, 64, 512, 4096, 3, 2048})
            for (int i = 0; i < 40; ++i, ++block)
            {
                head.place (ppq, true);
                juce::AudioBuffer<float> audio (2, size);
                juce::MidiBuffer midi;
                midi.ensureSize (65536);

                countingAllocations = true;
                processor->processBlock (audio, midi);
                countingAllocations = false;

                ppq += size / rate * 2.0;
                if (block == 100)
                    load (chords); // queued for the next wrap or the armed swap
            }
        processor->stopPlayback();
        this->block (64, ppq);
    }

    EXPECT_EQ (allocationCount.load(), 0);
}

TEST_F (ConnectorProcessorTest, SavedStateIsOneByteAndLayoutsAreStereo)
{
    juce::MemoryBlock state ("stale contents", 14);
    processor->getStateInformation (state);
    ASSERT_EQ (state.getSize(), 1u);
    EXPECT_EQ (state[0], 1);

    const juce::uint8 bytes[] = {0, 1};
    const struct
    {
        const void* data;
        int size;
        char expected;
    } cases[] = {{nullptr, 0, 0}, {bytes + 1, 1, 1}, {bytes, 2, 0}, {bytes + 1, 0, 0}};
    for (const auto& c : cases)
    {
        processor->setStateInformation (c.data, c.size);
        processor->getStateInformation (state);
        ASSERT_EQ (state.getSize(), 1u);
        EXPECT_EQ (state[0], c.expected) << c.size;
    }

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
}

TEST_F (ConnectorProcessorTest, StatusWindowShowsFileProgressAndActivity)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* window = dynamic_cast<TessaroVST3Editor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 300);
    EXPECT_EQ (window->getHeight(), 130);
    EXPECT_EQ (window->getStatusLabel().getText(), "Status: Checking...");
    EXPECT_EQ (window->getFileLabel().getText(), "File: None");

    const auto activity = [&] { return window->getActivityIndicator().findColour (juce::Label::backgroundColourId); };
    window->timerCallback();
    EXPECT_EQ (activity(), juce::Colour (0xff555555));

    // One bar, stopped by the host: the position runs free by a quarter of the file in
    // 43 blocks of 512 samples (0.5 s at 120 BPM is 22050 samples).
    load ({{1, 60, 0, 1919}});
    processor->startPlayback();
    // The indicator lights for a tenth of a second of wall time after MIDI went out, so
    // it is read right after the block with the note-on.
    block (512, 0.0, false);
    window->timerCallback();
    EXPECT_EQ (activity(), juce::Colour (0xff90ee90));

    for (int i = 0; i < 42; ++i)
        block (512, 0.0, false);
    block (22050 - 43 * 512, 0.0, false);
    window->timerCallback();

    EXPECT_EQ (window->getFileLabel().getText(), "File: x.mid");
    EXPECT_EQ (window->getPlaybackLabel().getText(), "Playback: Playing (25.0%)");

    processor->pausePlayback();
    block (512, 0.0, false);
    window->timerCallback();
    EXPECT_EQ (window->getPlaybackLabel().getText(), "Playback: Stopped");
}

// A quantised start begins on the host's next beat or bar line, at the sample inside
// the block where it falls, whatever bar start the host reports.
// Whatever bar start the host reports, in every meter and across a meter change the
// plug-in has seen: a start waits for the host's next beat or bar line.
TEST_F (ConnectorProcessorTest, QuantisedStartBeginsOnTheNextBeatOrBarLine)
{
    using M = HostMeter;
    const struct
    {
        const char* name;
        juce::uint8 mode;
        double startPpq;
        HostMeter meter;
        double target;
        double hostFrom = -1.0; // where the host's blocks begin, when before the start
    } cases[] = {
        {"beat, half-way through a beat", 1, 9.515, {}, 10.0},
        {"beat, in the pre-roll", 1, -0.25, {}, 0.0},
        {"beat, just past the half", 1, 0.512, {}, 1.0},
        {"beat, on the beat", 1, 12.0, {}, 12.0},
        {"bar, host bar start ahead of the playhead", 2, 2.6, {4, 4, M::nextBar}, 4.0},
        {"bar, late in the bar", 2, 13.7, {}, 16.0},
        {"bar, just after the bar line", 2, 12.3, {}, 16.0},
        {"bar, three-four", 2, 1.0, {3, 4}, 3.0},
        {"bar, no bar start", 2, 5.0, {4, 4, M::none}, 8.0},
        {"bar, five-four, four quarters a bar, ahead", 2, 1.64, {5, 4, M::fourQuartersABar}, 5.0},
        {"bar, five-four, four quarters a bar, behind", 2, 4.3, {5, 4, M::fourQuartersABar}, 5.0},
        {"bar, five-four, four quarters a bar, far behind", 2, 31.0, {5, 4, M::fourQuartersABar}, 35.0},
        {"bar, seven-eight, bar starts of four-four", 2, 4.2, {7, 8, M::fourFourBars}, 7.0},
        {"bar, seven-eight, four quarters a bar", 2, 8.6, {7, 8, M::fourQuartersABar}, 10.5},
        {"bar, twelve-eight, four quarters a bar", 2, 4.5, {12, 8, M::fourQuartersABar}, 6.0},
        {"bar, four-four to five-four at beat 8, four quarters a bar", 2, 9.0, {4, 4, M::fourQuartersABar, 8.0, 5, 4}, 13.0, 6.0},
        {"bar, five-four to seven-eight at beat 10, bar starts of four-four", 2, 12.0, {5, 4, M::fourFourBars, 10.0, 7, 8}, 13.5, 1.0},
        {"bar, a meter change before the plug-in came, the host's own bar starts", 2, 24.5, {4, 4, M::lastBar, 8.0, 5, 4}, 28.0, 20.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor();
        adjustHost = [&c] (juce::AudioPlayHead::PositionInfo& info) { c.meter.place (info); };
        processor->quantizationMode = c.mode;
        load (chords);
        const double hostFrom = c.hostFrom >= 0.0 ? c.hostFrom : c.startPpq;
        const double ppq = run (hostFrom, (int) std::ceil ((c.startPpq - hostFrom) / blockBeats));
        processor->startPlayback();
        run (ppq, 400);

        const auto first = firstNoteOn();
        if (first < 0)
        {
            ADD_FAILURE() << "no start within 400 blocks";
            continue;
        }
        EXPECT_NEAR ((double) first, sampleAt (c.target, hostFrom), 1.0);
    }
}

TEST_F (ConnectorProcessorTest, HostStopReleasesEverySoundingNoteInThatBlock)
{
    load (chords);
    processor->startPlayback();
    const double ppq = run (0.0, 10);
    ASSERT_EQ (firstNoteOn(), 0);

    // The host stops: notes 60 and 64 are sounding.
    const auto stopSample = processedSamples;
    record (block (512, ppq, false));
    std::set<int> released;
    for (const auto& [sample, message] : notes)
        if (sample >= stopSample && message.isNoteOff())
        {
            EXPECT_EQ (sample, stopSample);
            released.insert (message.getNoteNumber());
        }
    EXPECT_EQ (released, (std::set<int>{60, 64}));
    EXPECT_EQ (processor->playState.load(), 0) << "not playing while the host stands still";

    for (int i = 0; i < 100; ++i)
        record (block (512, ppq, false));
    EXPECT_EQ (firstNoteOn (stopSample), -1);
}

// After a seek in bar mode the file goes on from one of its bars at the host's next bar
// line, so the file's bars stay on the host's.
TEST_F (ConnectorProcessorTest, SeekInBarModeKeepsFileBarsOnHostBars)
{
    // Eight bars with one note per beat: note 40 + beat.
    std::vector<Note> beats;
    for (int b = 0; b < 32; ++b)
        beats.push_back ({1, 40 + b, b * 480.0, b * 480.0 + 240.0});
    adjustHost = [] (juce::AudioPlayHead::PositionInfo& info) {
        info.setPpqPositionOfLastBarStart (std::ceil (*info.getPpqPosition() / 4.0) * 4.0); // ahead
    };

    processor->quantizationMode = 2;
    load (beats);
    processor->startPlayback();
    const double startPpq = 8.0;
    double ppq = run (startPpq, 20);
    ASSERT_EQ (firstNoteOn(), 0);

    // 0.17 of 32 beats is beat 5.44, in the file's second bar.
    processor->seekToPosition (0.17);
    const auto seekSample = processedSamples;
    ppq = run (ppq, 400);

    int note = 0;
    const auto resumed = firstNoteOn (seekSample, &note);
    EXPECT_NEAR ((double) resumed, sampleAt (12.0, startPpq), 1.0);
    EXPECT_EQ (note, 44) << "the file's bar 2 on the host's bar line";

    const auto nextBar = firstNoteOn ((juce::int64) sampleAt (16.0, startPpq) - 2, &note);
    EXPECT_NEAR ((double) nextBar, sampleAt (16.0, startPpq), 1.0);
    EXPECT_EQ (note, 48);
}

// Two instances in one host write one log: unloading one closes nothing under the other,
// and every line says which instance wrote it.
TEST_F (ConnectorProcessorTest, InstancesShareTheLogAndNameThemselvesInIt)
{
    const auto log = PluginLogManager::getInstance()->getLogFile();
    const auto before = log.loadFileAsString().length();

    auto second = std::make_unique<TessaroConnectorPluginAudioProcessor>();
    const auto secondTag = second->getLogTag();
    ASSERT_NE (secondTag, processor->getLogTag());
    second.reset();
    processor->prepareToPlay (48000.0, 256);

    const auto written = log.loadFileAsString().substring (before);
    EXPECT_FALSE (written.contains ("Tessaro Plugin Debug Log")) << "a new header inside the running log";
    EXPECT_FALSE (written.contains ("shutting down"));
    EXPECT_TRUE (written.contains (secondTag + "Tessaro Connector Plugin initialized"));
    EXPECT_TRUE (written.contains (processor->getLogTag() + "DAW preparing plugin - Sample rate: 48000.0Hz"));
}

// Drum hits and bass notes of length 0, the way many songs write them: the plug-in's file
// as the application writes it, read by the plug-in and played through its processor,
// sounds every attack, each note ended after its note-on and no later than one tick after
// the file ends it, and a key struck again right after, in its track or another, gets its
// note-on after that end.
TEST_F (ConnectorProcessorTest, NotesOfLengthZeroReachTheHostAsShortNotesInOrder)
{
    struct Attack
    {
        int channel, key, tick, length, velocity;
        bool inBassTrack = false;
    };
    std::vector<Attack> attacks;
    juce::MidiMessageSequence drums, bass;
    for (int tick = 0; tick < 3840; tick += 240)
    {
        attacks.push_back ({10, 42, tick, 0, 80});
        if (tick % 480 == 0)
            attacks.push_back ({10, 36, tick, 0, 110});
    }
    attacks.push_back ({10, 38, 960, 0, 100});
    attacks.push_back ({10, 38, 961, 0, 90}); // a flam: struck again one tick later
    attacks.push_back ({2, 40, 0, 0, 120});
    attacks.push_back ({2, 40, 1, 479, 100}); // the same key right after
    attacks.push_back ({2, 43, 960, 0, 120}); // on the tick of the snare and the hats
    attacks.push_back ({2, 45, 1920, 480, 100});
    attacks.push_back ({2, 47, 3839, 0, 120}); // the file's last tick
    // A hit of length 0 in the bass's track, its key struck in the drums' track a tick later.
    attacks.push_back ({10, 49, 2400, 0, 100, true});
    attacks.push_back ({10, 49, 2401, 200, 100});
    for (const auto& a : attacks)
        MidiFixtureKit::addNote (a.channel == 10 && ! a.inBassTrack ? drums : bass, a.channel, a.key, a.tick, a.length, a.velocity);

    juce::MidiFile source;
    source.setTicksPerQuarterNote (480);
    for (auto* track : {&drums, &bass})
    {
        track->updateMatchedPairs();
        source.addTrack (*track);
    }

    juce::MemoryOutputStream written;
    ASSERT_TRUE (SharedMidiFilePreparer::prepare (source, nullptr, "/music/song.mid").file.writeTo (written, 1));
    processor->queuedLoopPlaybackEnabled = false;
    processor->setReceivedMidiFile ("/tmp/x.mid", parseMidi (written.getMemoryBlock()), "song.mid", "/music/song.mid");
    processor->startPlayback();
    run (0.0, 400);

    const double samplesPerTick = 44100.0 * 0.5 / 480;
    std::map<std::pair<int, int>, juce::int64> sounding;                     // channel and key: the note-on's sample
    std::vector<std::tuple<int, int, juce::int64, juce::int64, int>> played; // channel, key, on, off, velocity
    std::map<std::pair<int, int>, int> velocities;
    for (const auto& [sample, message] : notes)
    {
        const std::pair<int, int> key{message.getChannel(), message.getNoteNumber()};
        if (message.isNoteOn())
        {
            EXPECT_EQ (sounding.count (key), 0u) << "struck again while sounding: channel " << key.first << " key " << key.second << " at " << sample;
            sounding[key] = sample;
            velocities[key] = message.getVelocity();
        }
        else if (sounding.count (key) > 0)
        {
            played.emplace_back (key.first, key.second, sounding[key], sample, velocities[key]);
            sounding.erase (key);
        }
    }
    EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes never ended";

    for (const auto& a : attacks)
    {
        SCOPED_TRACE ("channel " + std::to_string (a.channel) + " key " + std::to_string (a.key) + " tick " + std::to_string (a.tick));
        const auto on = (juce::int64) std::llround (a.tick * samplesPerTick);
        const auto note = std::find_if (played.begin(), played.end(), [&] (const auto& p) {
            return std::get<0> (p) == a.channel && std::get<1> (p) == a.key && std::abs (std::get<2> (p) - on) <= 1;
        });
        ASSERT_NE (note, played.end()) << "the attack is lost";
        EXPECT_EQ (std::get<4> (*note), a.velocity);
        const auto length = std::get<3> (*note) - std::get<2> (*note);
        EXPECT_GT (length, 0);
        EXPECT_LE (length, std::llround ((a.length + 1) * samplesPerTick) + 1);
    }
    EXPECT_EQ (played.size(), attacks.size());
}

// A host whose position wavers by a few samples from block to block (as a real one does):
// each event of the file is played once, none twice where blocks overlap and none lost
// where they leave a gap.
TEST_F (ConnectorProcessorTest, AHostPositionThatWaversPlaysEveryEventOnce)
{
    std::vector<Note> notes3;
    for (int i = 0; i < 1200; ++i)
        notes3.push_back ({1 + i % 3, 48 + i % 24, i * 3.0, i * 3.0 + 1.0});
    load (notes3, false);
    processor->startPlayback();

    const double wobble = 12.0 / 44100.0 * 2.0; // 12 samples at 120 BPM
    for (int i = 0; i < 400; ++i)
        record (block (512, i * blockBeats + (i % 4 == 1 ? -wobble : i % 4 == 3 ? wobble
                                                                                : 0.0)));

    std::map<std::pair<int, int>, int> ons, offs;
    int onCount = 0;
    for (const auto& [sample, message] : notes)
        if (message.isNoteOn())
        {
            ++ons[{message.getChannel(), message.getNoteNumber()}];
            ++onCount;
        }
        else
            ++offs[{message.getChannel(), message.getNoteNumber()}];
    EXPECT_EQ (onCount, (int) notes3.size());
    for (const auto& [key, count] : ons)
        EXPECT_EQ (offs[key], count) << "channel " << key.first << " key " << key.second;
}

// A set swapped in while it plays: the new file takes over on the host's next bar line,
// at its sample, whatever bar start the host reports (hosts report the coming bar line
// as the last bar start, or none).
// Swaps armed one after another land each on the host's next bar line, whatever bar
// start it reports, in every meter and across a meter change.
TEST_F (ConnectorProcessorTest, AnArmedSwapHappensOnTheNextBarLineWhateverBarStartTheHostReports)
{
    using M = HostMeter;
    const struct
    {
        const char* name;
        HostMeter meter;
        std::vector<double> arms; // host positions, each well after the swap before it
    } cases[] = {
        {"the host's last bar start", {}, {5.3}},
        {"the coming bar line as the last bar start", {4, 4, M::nextBar}, {5.3, 10.1}},
        {"no bar start", {4, 4, M::none}, {5.3}},
        {"the coming bar line, three-four", {3, 4, M::nextBar}, {3.2, 7.7}},
        {"no bar start, six-eight", {6, 8, M::none}, {3.2}},
        {"five-four, four quarters a bar", {5, 4, M::fourQuartersABar}, {1.64, 6.3, 12.2, 16.9, 21.1, 27.7, 33.4}},
        {"five-four, bar starts of four-four", {5, 4, M::fourFourBars}, {2.2, 8.5, 13.1, 19.0}},
        {"seven-eight, four quarters a bar", {7, 8, M::fourQuartersABar}, {1.2, 4.4, 9.1, 12.0, 15.3}},
        {"seven-eight, bar starts of four-four", {7, 8, M::fourFourBars}, {1.2, 4.4, 9.1, 12.0, 15.3}},
        {"twelve-eight, four quarters a bar", {12, 8, M::fourQuartersABar}, {2.5, 8.0, 13.1}},
        {"four-four to five-four at beat 8, four quarters a bar", {4, 4, M::fourQuartersABar, 8.0, 5, 4}, {1.3, 5.2, 9.7, 14.1, 18.6}},
    };

    // Two sets of one 4/4 bar, each with a note on every eighth, on channels of their own.
    std::vector<Note> sets[2];
    for (int eighth = 0; eighth < 8; ++eighth)
    {
        const double on = eighth * 240.0, off = eighth == 7 ? 1920.0 : on + 200.0;
        sets[0].push_back ({1 + eighth % 2, 60 + eighth, on, off});
        sets[1].push_back ({3 + eighth % 2, 72 + eighth, on, off});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor();
        adjustHost = [&c] (juce::AudioPlayHead::PositionInfo& info) { c.meter.place (info); };
        load (sets[0]);
        processor->startPlayback();
        double ppq = 0.0;
        for (size_t a = 0; a < c.arms.size(); ++a)
        {
            SCOPED_TRACE ("swap " + std::to_string (a + 1));
            ppq = run (ppq, (int) std::ceil ((c.arms[a] - ppq) / blockBeats));
            const int incoming = (int) (a + 1) % 2;
            load (sets[incoming]);
            processor->armSwapAtNextBar (1920, 0, (juce::uint32) a + 1);
            const auto armSample = processedSamples;
            const double barLine = c.meter.lineAtOrAfter (ppq);
            ppq = run (ppq, (int) std::ceil ((barLine + 0.3 - ppq) / blockBeats));

            EXPECT_FALSE (processor->swapArmed.load());
            const auto swapSample = std::llround (sampleAt (barLine, 0.0));
            juce::int64 firstNew = -1;
            for (const auto& [sample, message] : notes)
            {
                if (sample < armSample || ! message.isNoteOn())
                    continue;
                const bool ofNewSet = (message.getChannel() >= 3) == (incoming == 1);
                if (ofNewSet && firstNew < 0)
                    firstNew = sample;
                if (! ofNewSet)
                {
                    EXPECT_LT (sample, swapSample) << "the old set after the bar line at " << barLine;
                }
            }
            EXPECT_NEAR ((double) firstNew, (double) swapSample, 1.0) << "the bar line at " << barLine;
        }
    }
}

// A swap that cannot be placed within two bars of the host's time is given up, and the
// application hears why; one armed while nothing plays is made at once.
TEST_F (ConnectorProcessorTest, AnArmedSwapThatCannotHappenWithinTwoBarsFailsWithItsReason)
{
    enum class Host
    {
        aShortLoop, // the host loops over beats 1 to 3 and never reaches a bar line
        noTempo,
        playing,
        stopped
    };
    const struct
    {
        const char* name;
        Host host;
        bool newFile;
        juce::uint8 answer; // 16 SWAP_DONE, 17 SWAP_FAILED
        IpcProtocol::SwapFailure reason;
    } cases[] = {
        {"no bar line", Host::aShortLoop, true, 17, IpcProtocol::SwapFailure::noBarLine},
        {"no tempo", Host::noTempo, true, 17, IpcProtocol::SwapFailure::noTempo},
        {"no new file", Host::playing, false, 17, IpcProtocol::SwapFailure::noFile},
        {"nothing playing", Host::stopped, true, 16, {}},
    };

    connect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->stopPlayback();
        block (512, 0.0, false);
        const auto framesBefore = server.frames().size();

        load (chords);
        if (c.host != Host::stopped)
            processor->startPlayback();
        adjustHost = [&c] (juce::AudioPlayHead::PositionInfo& info) {
            if (c.host == Host::noTempo)
                info.setBpm (0.0);
        };
        const auto position = [&c] (int i) {
            const double ppq = 1.2 + i * blockBeats;
            return c.host == Host::aShortLoop ? 1.0 + std::fmod (ppq - 1.0, 2.0) : ppq;
        };
        int i = 0;
        for (; i < 10; ++i)
            block (512, position (i), c.host != Host::stopped);
        if (c.newFile)
            load (chords);
        processor->armSwapAtNextBar (1920, 0, 21);

        // Two bars of 4/4 at 120 BPM are 345 blocks.
        int blocksWaited = 0;
        do
            block (512, position (i++), c.host != Host::stopped);
        while (processor->swapArmed.load() && ++blocksWaited < 1000);

        const auto answers = [&] {
            std::vector<Frame> found;
            const auto frames = server.frames();
            for (size_t f = framesBefore; f < frames.size(); ++f)
                if (frames[f].type == 16 || frames[f].type == 17)
                    found.push_back (frames[f]);
            return found;
        };
        ASSERT_TRUE (server.waitFor ([&] { return ! answers().empty(); }));
        const auto answer = answers();
        ASSERT_EQ (answer.size(), 1u);
        EXPECT_EQ (answer[0].type, c.answer);
        ASSERT_GE (answer[0].payload.size(), 5u);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (answer[0].payload.data()), 21u);
        if (c.answer == 17)
        {
            const auto failure = IpcProtocol::SwapFailedPayload::readFrom (answer[0].payload.data(), answer[0].payload.size());
            EXPECT_EQ (failure.reason, c.reason);
            EXPECT_GT ((blocksWaited + 1) * blockBeats, 8.0) << "given up before two bars";
        }
        EXPECT_FALSE (processor->swapArmed.load());
        adjustHost = nullptr;
    }
}

// A 4-bar loop that closes on a hit of length 0 on its last tick, as the application
// hands a file or a stack set on, or as an earlier version wrote it (the hit's note-off a
// tick after the End of Track): 50 loops against a steady host, each starting on its
// beat to the sample.
TEST_F (ConnectorProcessorTest, ALoopEndingOnANoteOfLengthZeroStartsEachLoopOnItsBeat)
{
    enum class Source
    {
        file,
        stackSet,
        noteOffPastTheEnd
    };
    const struct
    {
        const char* name;
        Source source;
    } cases[] = {{"a file", Source::file}, {"a stack set", Source::stackSet}, {"a note-off after the End of Track", Source::noteOffPastTheEnd}};

    constexpr int loopTicks = 7680;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeProcessor();

        juce::MidiMessageSequence drums;
        for (int beat = 0; beat < 16; ++beat)
        {
            drums.addEvent (juce::MidiMessage::noteOn (10, beat == 0 ? 36 : 42, (juce::uint8) 100), beat * 480.0);
            drums.addEvent (juce::MidiMessage::noteOff (10, beat == 0 ? 36 : 42), beat * 480.0 + (beat == 0 ? 0.0 : 120.0));
        }
        drums.addEvent (juce::MidiMessage::noteOn (10, 49, (juce::uint8) 110), loopTicks);
        drums.addEvent (juce::MidiMessage::noteOff (10, 49), c.source == Source::noteOffPastTheEnd ? loopTicks + 1.0 : (double) loopTicks);
        drums.addEvent (juce::MidiMessage::endOfTrack(), loopTicks);
        drums.sort();
        drums.updateMatchedPairs();
        juce::MidiFile source;
        source.setTicksPerQuarterNote (480);
        source.addTrack (drums);

        auto handedOn = source;
        if (c.source == Source::file)
            handedOn = SharedMidiFilePreparer::prepare (source, nullptr, "/music/loop.mid").file;
        else if (c.source == Source::stackSet)
            SharedMidiFilePreparer::soundNotesOfLengthZero (handedOn);
        juce::MemoryOutputStream written;
        ASSERT_TRUE (handedOn.writeTo (written, 1));

        processor->queuedLoopPlaybackEnabled = true;
        processor->setReceivedMidiFile ("/tmp/x.mid", parseMidi (written.getMemoryBlock()), "loop.mid", "/music/loop.mid");
        processor->startPlayback();
        constexpr int loops = 50;
        constexpr juce::int64 samplesPerLoop = 16 * 22050; // 16 beats at 120 BPM
        run (0.0, (int) (loops * samplesPerLoop / 512) + 2);

        // Each loop's first beat, the one attack of key 36.
        std::vector<juce::int64> downbeats;
        for (const auto& [sample, message] : notes)
            if (message.isNoteOn() && message.getNoteNumber() == 36)
                downbeats.push_back (sample);
        ASSERT_GE (downbeats.size(), (size_t) loops);
        if (c.source != Source::noteOffPastTheEnd)
        {
            int hits = 0;
            for (const auto& [sample, message] : notes)
                hits += message.isNoteOn() && message.getNoteNumber() == 49 ? 1 : 0;
            EXPECT_GE (hits, loops - 1) << "the closing hit is heard in every loop";
        }
        for (int loop = 0; loop < loops; ++loop)
            if (downbeats[(size_t) loop] != loop * samplesPerLoop)
            {
                ADD_FAILURE() << "loop " << loop << " starts at sample " << downbeats[(size_t) loop] << ", its beat is at " << loop * samplesPerLoop;
                break;
            }
    }
}

// The first blocks of a file swapped in at the bar line follow the rule of every other
// block: under a host position that wavers by 12 samples, each event of the new file is
// played once, none twice and none lost.
TEST_F (ConnectorProcessorTest, ASwappedFilesFirstBlocksPlayEveryEventOnceUnderAWaveringPosition)
{
    // One bar with an event on every tick, each on a key and channel of its own.
    std::vector<Note> dense;
    for (int tick = 0; tick < 1920; ++tick)
        dense.push_back ({1 + tick / 128, tick % 128, (double) tick, tick + 1.0});
    const double wobble = 12.0 / 44100.0 * 2.0;

    for (int phase = 0; phase < 4; ++phase)
        for (double armPpq : {1.3, 2.1, 3.7})
        {
            SCOPED_TRACE ("waver phase " + std::to_string (phase) + ", armed at " + std::to_string (armPpq));
            makeProcessor();
            load ({{16, 100, 0, 1920}});
            processor->startPlayback();
            int i = 0;
            auto next = [&] {
                const int k = i + phase;
                record (block (512, i * blockBeats + (k % 4 == 1 ? -wobble : k % 4 == 3 ? wobble
                                                                                        : 0.0)));
                ++i;
            };
            while (i * blockBeats < armPpq)
                next();
            load (dense);
            processor->armSwapAtNextBar (1920, 0, 5);
            // The swap at the bar line 4.0, then a whole loop of the new file.
            while (i * blockBeats < 8.0 + 2 * blockBeats)
                next();
            ASSERT_FALSE (processor->swapArmed.load());

            const auto from = std::llround (sampleAt (4.0, 0.0)), to = std::llround (sampleAt (8.0, 0.0));
            std::map<std::pair<int, int>, int> struck;
            for (const auto& [sample, message] : notes)
                if (message.isNoteOn() && message.getChannel() < 16 && sample >= from - 20 && sample < to - 20)
                    ++struck[{message.getChannel(), message.getNoteNumber()}];
            for (const auto& n : dense)
                if (struck.count ({n.channel, n.note}) == 0)
                    ADD_FAILURE() << "the event at tick " << n.on << " is lost";
            int twice = 0;
            for (const auto& [key, count] : struck)
                twice += count > 1 ? 1 : 0;
            EXPECT_EQ (twice, 0);
        }
}

namespace
{
/** A host at a steady tempo and meter at 48 kHz in blocks of 512, its bar lines counted
    from the start of the timeline, and two-bar sets of four rows swapped in while it plays. */
struct SwapSession
{
    static constexpr int blockSize = 512;
    static constexpr double rate = 48000.0;
    static constexpr int q = 480;

    double tempo = 120.0;
    int numerator = 4, denominator = 4;
    double startPpq = 0.0;

    double barBeats() const { return numerator * 4.0 / denominator; }
    double cycleBeats() const { return 2.0 * barBeats(); }
    double blockBeats() const { return blockSize / rate * tempo / 60.0; }
    double ppqOfBlock (juce::int64 block) const { return startPpq + (double) block * blockBeats(); }
    double sampleOf (double ppq) const { return (ppq - startPpq) / blockBeats() * blockSize; }
    double samplesPerTick() const { return rate * 60.0 / tempo / q; }
    /** The block whose span holds a host position. */
    juce::int64 blockHolding (double ppq) const { return (juce::int64) std::floor ((ppq - startPpq) / blockBeats()); }

    /** Row r of a set plays on channel channelBase + r, in track r + 1 (track 0 is the
        conductor's, as in the application's sets); a note on every beat, each key once a
        row but for row 1, whose last note ends on the set's end in the key of its first. */
    std::vector<Note> set (int channelBase) const
    {
        std::vector<Note> notes;
        const int beats = (int) std::lround (cycleBeats());
        const double lengths[] = {240.0, 480.0, 360.0, 120.0};
        for (int row = 0; row < 4; ++row)
            for (int beat = 0; beat < beats; ++beat)
            {
                const double on = beat * (double) q;
                const bool last = row == 1 && beat == beats - 1;
                notes.push_back ({channelBase + row, last ? 40 : 40 + beat, on, on + lengths[row], row + 1});
            }
        return notes;
    }
};

struct PlayedNote
{
    int channel, key;
    juce::int64 on, off;
};

/** Pairs each note-on with the next note-off of its key; a key struck again while it sounds
    is a fault. */
std::vector<PlayedNote> pairNotes (const std::vector<std::pair<juce::int64, juce::MidiMessage>>& events)
{
    std::vector<PlayedNote> played;
    std::map<std::pair<int, int>, size_t> sounding;
    for (const auto& [sample, message] : events)
    {
        const std::pair<int, int> key{message.getChannel(), message.getNoteNumber()};
        if (message.isNoteOn())
        {
            if (sounding.count (key) > 0)
                ADD_FAILURE() << "channel " << key.first << " key " << key.second << " struck again at " << sample << " while it sounds";
            sounding[key] = played.size();
            played.push_back ({key.first, key.second, sample, -1});
        }
        else if (auto found = sounding.find (key); found != sounding.end())
        {
            played[found->second].off = sample;
            sounding.erase (found);
        }
    }
    return played;
}

/** Where a set plays from: its first sample, its host beat, the beat its rows count from
    and its first channel. */
struct SetRegion
{
    juce::int64 from;
    double fromPpq, rowsFrom;
    int channelBase;
};

/** A note as it should sound: from its sample to its note-off's. */
struct ExpectedNote
{
    int channel, key;
    juce::int64 on, off;
};

/** Every expected note sounds on its sample for its length, and no other note sounds;
    what the end of the recording cuts is not judged. */
void expectNotesAsWritten (const std::vector<std::pair<juce::int64, juce::MidiMessage>>& notes,
                           const std::vector<ExpectedNote>& expected,
                           juce::int64 recordedEnd,
                           int tolerance)
{
    const auto played = pairNotes (notes);
    std::vector<bool> matched (played.size(), false);
    int faults = 0;
    for (const auto& e : expected)
    {
        if (e.on >= recordedEnd - 512)
            continue;
        auto found = std::find_if (played.begin(), played.end(), [&] (const PlayedNote& p) {
            return p.channel == e.channel && p.key == e.key && std::abs (p.on - e.on) <= tolerance;
        });
        if (found == played.end())
        {
            if (++faults <= 8)
                ADD_FAILURE() << "channel " << e.channel << " key " << e.key << " due at " << e.on << " is lost";
            continue;
        }
        matched[(size_t) (found - played.begin())] = true;
        if (e.off < recordedEnd && std::abs (found->off - e.off) > tolerance && ++faults <= 8)
            ADD_FAILURE() << "channel " << e.channel << " key " << e.key << " at " << found->on << " ends at " << found->off << ", due at " << e.off;
    }
    for (size_t i = 0; i < played.size(); ++i)
        if (! matched[i] && played[i].on < recordedEnd - 512 && ++faults <= 8)
            ADD_FAILURE() << "channel " << played[i].channel << " key " << played[i].key << " struck at " << played[i].on << " is no note of the set playing then";
    EXPECT_LE (faults, 0) << faults << " faults in all";
}

/** Every note each region's set should sound, on its sample and for its written length
    (cut at the next region's start), and no other note. */
void expectEveryNote (const std::vector<std::pair<juce::int64, juce::MidiMessage>>& notes,
                      const std::vector<SetRegion>& regions,
                      const std::vector<Note>& writtenSet,
                      double cycleBeats,
                      double endPpq,
                      juce::int64 recordedEnd,
                      std::function<double (double)> sampleOf,
                      int tolerance)
{
    std::vector<ExpectedNote> expected;
    for (size_t r = 0; r < regions.size(); ++r)
    {
        const auto& region = regions[r];
        const double untilPpq = r + 1 < regions.size() ? regions[r + 1].fromPpq : endPpq;
        const auto until = r + 1 < regions.size() ? regions[r + 1].from : recordedEnd;
        for (const auto& n : writtenSet)
        {
            const double first = region.rowsFrom + n.on / 480.0;
            const double passes = std::ceil ((region.fromPpq - first) / cycleBeats - 1.0e-9);
            for (double at = first + passes * cycleBeats; at < untilPpq - 1.0e-9; at += cycleBeats)
            {
                const auto on = std::llround (sampleOf (at));
                const auto off = std::min (std::llround (sampleOf (at + (n.off - n.on) / 480.0)), until);
                expected.push_back ({n.channel - 1 + region.channelBase, n.note, on, off});
            }
        }
    }
    expectNotesAsWritten (notes, expected, recordedEnd, tolerance);
}
} // namespace

// Sets swapped in at the host's bar lines, for every launch mask, meter, tempo and host
// start: at each swap's sample the old set's notes end and then the new set's first-tick
// notes start; no old-set note is struck at the bar line, none of the new set's is lost,
// and at every wrap of a loop, before a swap or after it, each note starts on its tick and
// sounds its written length. A swap armed in the block just after a bar line waits for the
// next one rather than come partway into the bar.
TEST_F (ConnectorProcessorTest, SwappedSetsSoundEveryNoteAtTheSwapAndAtEveryWrap)
{
    enum class Arm
    {
        midBar,
        inTheBarLinesBlock, // the command comes just before the block that holds the bar line
        inTheBlockAfterIt   // the bar line has just gone by
    };
    const Arm schedule[] = {Arm::midBar, Arm::inTheBarLinesBlock, Arm::inTheBlockAfterIt, Arm::inTheBarLinesBlock, Arm::midBar};

    struct Meter
    {
        int numerator, denominator;
    };
    for (const juce::uint32 mask : {0u, 15u})
        for (const auto meter : {Meter{4, 4}, Meter{3, 4}, Meter{6, 8}})
            for (const double tempo : {120.0, 97.0})
                for (const double startPpq : {0.0, 1.37})
                {
                    SwapSession s;
                    s.tempo = tempo;
                    s.numerator = meter.numerator;
                    s.denominator = meter.denominator;
                    s.startPpq = startPpq;
                    SCOPED_TRACE ("mask " + std::to_string (mask) + ", " + std::to_string (meter.numerator) + "/" + std::to_string (meter.denominator) + ", " + juce::String (tempo).toStdString() + " BPM, host from beat " + juce::String (startPpq).toStdString());

                    makeProcessor();
                    processor->prepareToPlay (SwapSession::rate, SwapSession::blockSize);
                    processor->quantizationMode = 2;
                    adjustHost = [&s] (juce::AudioPlayHead::PositionInfo& info) {
                        const double ppq = *info.getPpqPosition();
                        info.setBpm (s.tempo);
                        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{s.numerator, s.denominator});
                        info.setPpqPositionOfLastBarStart (std::floor (ppq / s.barBeats() + 1.0e-9) * s.barBeats());
                    };
                    const auto loadSet = [&] (int channelBase) {
                        processor->queuedLoopPlaybackEnabled = true;
                        processor->setReceivedMidiFile ("/tmp/x.mid", parseMidi (makeMidiFile (s.set (channelBase), 5)), "set.mid", "/music/set.mid");
                    };

                    std::vector<SetRegion> regions;
                    const double bar = s.barBeats();
                    const double firstBar = std::ceil (startPpq / bar - 1.0e-9) * bar;
                    regions.push_back ({std::llround (s.sampleOf (firstBar)), firstBar, firstBar, 1});

                    loadSet (1);
                    processor->startPlayback();
                    juce::int64 blockIndex = 0;
                    const auto playUntil = [&] (juce::int64 endBlock) {
                        for (; blockIndex < endBlock; ++blockIndex)
                        {
                            const auto midi = block (SwapSession::blockSize, s.ppqOfBlock (blockIndex));
                            for (const auto meta : midi)
                                if (meta.getMessage().isNoteOnOrOff())
                                    notes.push_back ({blockIndex * SwapSession::blockSize + meta.samplePosition, meta.getMessage()});
                        }
                    };

                    // Two passes of the first set, then the swaps, each followed by more than a pass.
                    double ppq = firstBar + 2.0 * s.cycleBeats();
                    int swapId = 1;
                    for (const auto arm : schedule)
                    {
                        const double nextBarLine = std::ceil (ppq / bar + 1.0e-9) * bar;
                        juce::int64 armBlock = 0;
                        double swapPpq = 0.0;
                        switch (arm)
                        {
                        case Arm::midBar:
                            armBlock = s.blockHolding (nextBarLine - bar / 2.0);
                            swapPpq = nextBarLine;
                            break;
                        case Arm::inTheBarLinesBlock:
                            armBlock = s.blockHolding (nextBarLine);
                            swapPpq = nextBarLine;
                            break;
                        case Arm::inTheBlockAfterIt:
                            armBlock = s.blockHolding (nextBarLine) + 1;
                            swapPpq = nextBarLine + bar;
                            break;
                        }
                        playUntil (armBlock);
                        const int channelBase = regions.back().channelBase == 1 ? 5 : 1;
                        loadSet (channelBase);
                        processor->armSwapAtNextBar ((juce::uint32) std::lround (s.cycleBeats() * SwapSession::q), mask, (juce::uint32) swapId++);
                        regions.push_back ({std::llround (s.sampleOf (swapPpq)), swapPpq, mask == 15 ? swapPpq : firstBar, channelBase});
                        ppq = swapPpq + s.cycleBeats() + bar;
                        playUntil (s.blockHolding (ppq));
                    }
                    const double endPpq = ppq + s.cycleBeats();
                    playUntil (s.blockHolding (endPpq));
                    const auto recordedEnd = blockIndex * SwapSession::blockSize;

                    expectEveryNote (
                        notes, regions, s.set (1), s.cycleBeats(), endPpq, recordedEnd, [&s] (double beat) { return s.sampleOf (beat); }, 1);

                    // At each swap's sample the old set's note-offs come before the new set's note-ons.
                    for (size_t r = 1; r < regions.size(); ++r)
                    {
                        bool newStruck = false;
                        for (const auto& [sample, message] : notes)
                        {
                            if (sample != regions[r].from)
                                continue;
                            const bool ofNewSet = message.getChannel() >= regions[r].channelBase && message.getChannel() < regions[r].channelBase + 4;
                            if (ofNewSet && message.isNoteOn())
                                newStruck = true;
                            else if (! ofNewSet && message.isNoteOff())
                            {
                                EXPECT_FALSE (newStruck) << "an old note ends after the new set starts at " << sample;
                            }
                        }
                        EXPECT_TRUE (newStruck) << "the new set's first tick at the swap " << r << " (sample " << regions[r].from << ")";
                    }
                    adjustHost = nullptr;
                }
}

// The first tick of every wrap sounds, each note its written length, when the host's
// position does not meet the plug-in's count exactly at the wrap: after a tempo change
// (120 to 90 BPM at beat 16, a one-bar set swapped in there), whichever tempo the host
// reports for the block that holds the change, or under a position that wavers by 12
// samples from block to block.
TEST_F (ConnectorProcessorTest, EveryWrapStartsOnItsFirstTickAfterATempoChangeOrUnderAWaveringHost)
{
    enum class Host
    {
        tempoChange,
        wavering
    };
    const struct
    {
        const char* name;
        Host host;
        int blockSize, phase;
        juce::uint32 mask;
    } cases[] = {
        {"a tempo change between blocks, mask 15", Host::tempoChange, 512, 0, 15},
        {"a tempo change between blocks, mask 0", Host::tempoChange, 512, 0, 0},
        {"a tempo change inside a block, mask 15", Host::tempoChange, 448, 0, 15},
        {"a tempo change inside a block, mask 0", Host::tempoChange, 448, 0, 0},
        {"wavering, phase 0", Host::wavering, 512, 0, 15},
        {"wavering, phase 1", Host::wavering, 512, 1, 0},
        {"wavering, phase 2", Host::wavering, 512, 2, 15},
        {"wavering, phase 3", Host::wavering, 512, 3, 0},
    };

    constexpr double rate = 48000.0, changeAt = 16.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool changes = c.host != Host::wavering;
        const auto sampleOf = [changes] (double beat) {
            if (! changes || beat <= changeAt)
                return beat * 0.5 * rate;
            return changeAt * 0.5 * rate + (beat - changeAt) * (60.0 / 90.0) * rate;
        };
        const auto beatOf = [changes] (double sample) {
            const double change = changeAt * 0.5 * rate;
            if (! changes || sample <= change)
                return sample / rate * 2.0;
            return changeAt + (sample - change) / rate * 1.5;
        };
        const auto tempoAt = [changes] (double beat) { return changes && beat >= changeAt ? 90.0 : 120.0; };

        makeProcessor();
        processor->prepareToPlay (rate, c.blockSize);
        double blockTempo = 120.0;
        adjustHost = [&blockTempo] (juce::AudioPlayHead::PositionInfo& info) { info.setBpm (blockTempo); };

        // One bar of four rows, a note on every beat, and 2/4 bars so two of them fill it.
        SwapSession sets;
        sets.numerator = 2;
        const auto loadSet = [&] (int channelBase) {
            processor->queuedLoopPlaybackEnabled = true;
            processor->setReceivedMidiFile ("/tmp/x.mid", parseMidi (makeMidiFile (sets.set (channelBase), 5)), "set.mid", "/music/set.mid");
        };
        loadSet (1);
        processor->startPlayback();

        const double wobble = 12.0 / rate * 2.0;
        const auto playBlock = [&] (juce::int64 index) {
            const double beat = beatOf ((double) index * c.blockSize);
            const int k = (int) (index % 4) + c.phase;
            // From the second block on: the first one places the file's start.
            const double waver = c.host == Host::wavering && index > 0 ? (k % 4 == 1 ? -wobble : k % 4 == 3 ? wobble
                                                                                                            : 0.0)
                                                                       : 0.0;
            blockTempo = tempoAt (beat); // the tempo at the block's start, as hosts report it
            for (const auto meta : block (c.blockSize, beat + waver))
                if (meta.getMessage().isNoteOnOrOff())
                    notes.push_back ({index * c.blockSize + meta.samplePosition, meta.getMessage()});
        };

        juce::int64 index = 0;
        for (; beatOf ((double) index * c.blockSize) < 14.0; ++index)
            playBlock (index);
        loadSet (5);
        processor->armSwapAtNextBar (1920, c.mask, 3);
        const double endPpq = 40.0;
        for (; beatOf ((double) index * c.blockSize) < endPpq; ++index)
            playBlock (index);

        const std::vector<SetRegion> regions = {{0, 0.0, 0.0, 1}, {std::llround (sampleOf (changeAt)), changeAt, changeAt, 5}};
        expectEveryNote (notes, regions, sets.set (1), 4.0, endPpq, index * c.blockSize, sampleOf, c.host == Host::wavering ? 13 : 1);
        adjustHost = nullptr;
    }
}

namespace
{
/** A set of rows, a track each after the conductor's, whose notes cross bar lines: row r
    (from 0) on channel channelBase + r has a short note on every beat and one from late in
    each bar into the next, each row's of its own length; the last bar's ends on the set's
    end. Each note of a set has a key of its own. */
std::vector<Note> crossingSet (int bars, int rows, int channelBase)
{
    std::vector<Note> notes;
    for (int row = 0; row < rows; ++row)
    {
        int key = 30 + 20 * row;
        for (int bar = 0; bar < bars; ++bar)
        {
            for (int beat = 0; beat < 4; ++beat)
            {
                const double on = (bar * 4 + beat) * 480.0;
                notes.push_back ({channelBase + row, key++, on, on + 90.0 + 30.0 * row, row + 1});
            }
            const double on = (bar * 4 + 2.5 + 0.25 * row) * 480.0;
            const double off = bar + 1 < bars ? on + (1.75 + 0.5 * row) * 480.0 : bars * 1920.0;
            notes.push_back ({channelBase + row, key++, on, off, row + 1});
        }
    }
    return notes;
}
} // namespace

// Sets of rows whose notes cross bar lines, swapped in at bar lines where the new set does
// not begin, to and from sets of another length, with every row, three of four or none
// started afresh: every note sounds its written length through every wrap of every set,
// but where the next swap or the end of the take cuts it. Rows that go on follow the
// application's count of the set, which SWAP_DONE gives.
TEST_F (ConnectorProcessorTest, LaunchedSetsSoundEveryNoteItsWholeLength)
{
    const struct
    {
        const char* name;
        int rows;
        std::vector<juce::uint32> masks; // one a swap
        bool wavering = false;           // the host's position wavers by 12 samples from block to block
    } cases[] = {
        {"every row afresh", 4, {15, 15, 15, 15, 15}},
        {"three of four rows afresh", 4, {7, 7, 7, 7, 7}},
        {"every row in phase", 4, {0, 0, 0, 0, 0}},
        {"one launch mask after another", 4, {15, 0, 7, 0, 15, 7}},
        {"every row of three afresh", 3, {7, 7, 7, 7}},
        {"every row in phase, a wavering host", 4, {0, 0, 0, 0, 0}, true},
        {"one launch mask after another, a wavering host", 4, {15, 0, 7, 0, 15, 7}, true},
    };
    constexpr double rate = 48000.0, beatsPerBlock = 512 / rate * 2.0; // 120 BPM
    constexpr double wobble = 12.0 / rate * 2.0;
    constexpr int q = 480;
    const int bars[] = {2, 3}; // the two sets' lengths, swapped in turn
    const auto sampleOf = [] (double beat) { return beat / beatsPerBlock * 512.0; };

    connect();
    server.keepAlive (true);
    processor->prepareToPlay (rate, 512);
    juce::uint32 swapId = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->stopPlayback();
        block (512, 0.0, false);
        const std::vector<Note> sets[] = {crossingSet (bars[0], c.rows, 1), crossingSet (bars[1], c.rows, 5)};
        const auto loadSet = [&] (int set) {
            processor->queuedLoopPlaybackEnabled = true;
            processor->setReceivedMidiFile ("/tmp/x.mid", parseMidi (makeMidiFile (sets[set], c.rows + 1)), "set.mid", "/music/set.mid");
        };

        // Where each set plays from, and where the application counts it there.
        struct Region
        {
            double fromPpq;
            int set;
            juce::uint32 mask;
            double appTick;
        };
        std::vector<Region> regions = {{0.0, 0, 0xffffu, 0.0}};
        std::map<juce::uint32, double> swapTicks; // the application's count of the old set at each swap

        notes.clear();
        juce::int64 index = 0;
        const auto waver = [&c] (juce::int64 i) {
            if (! c.wavering || i % 2 == 0)
                return 0.0;
            return i % 4 == 1 ? -wobble : wobble;
        };
        const auto playUntil = [&] (double ppq) {
            for (; index * beatsPerBlock < ppq; ++index)
                for (const auto meta : block (512, index * beatsPerBlock + waver (index)))
                    if (meta.getMessage().isNoteOnOrOff())
                        notes.push_back ({index * 512 + meta.samplePosition, meta.getMessage()});
        };

        loadSet (0);
        processor->startPlayback();
        for (size_t k = 0; k < c.masks.size(); ++k)
        {
            const double barLine = 4.0 * (3 + 5 * (double) k);
            playUntil (barLine - 2.0);
            const auto& last = regions.back();
            const double oldTicks = bars[last.set] * 4.0 * q;
            const double appTick = wrapInto (last.appTick + (barLine - last.fromPpq) * q, oldTicks);
            const int set = 1 - last.set;
            loadSet (set);
            processor->armSwapAtNextBar ((juce::uint32) (bars[set] * 4 * q), c.masks[k], ++swapId);
            swapTicks[swapId] = appTick;
            regions.push_back ({barLine, set, c.masks[k], wrapInto (appTick, bars[set] * 4.0 * q)});
        }
        const double endPpq = regions.back().fromPpq + 24.0;
        playUntil (endPpq);
        const auto recordedEnd = index * 512;

        std::vector<ExpectedNote> expected;
        for (size_t r = 0; r < regions.size(); ++r)
        {
            const auto& region = regions[r];
            const double untilPpq = r + 1 < regions.size() ? regions[r + 1].fromPpq : endPpq;
            const double ticks = bars[region.set] * 4.0 * q;
            for (const auto& n : sets[region.set])
            {
                // A row launched afresh plays its first tick at the region's start; one that
                // goes on, the application's count there.
                const bool afresh = (region.mask & (1u << (n.track - 1))) != 0;
                const double origin = afresh ? 0.0 : region.appTick;
                for (double at = region.fromPpq + wrapInto (n.on - origin, ticks) / q; at < untilPpq - 1.0e-9; at += ticks / q)
                {
                    // Cut by the next swap; one the end of the take cuts is not judged.
                    const double off = at + (n.off - n.on) / q;
                    const bool cut = off > untilPpq;
                    expected.push_back ({n.channel, n.note, std::llround (sampleOf (at)), cut && r + 1 == regions.size() ? recordedEnd : std::llround (sampleOf (cut ? untilPpq : off))});
                }
            }
        }
        expectNotesAsWritten (notes, expected, recordedEnd, c.wavering ? 13 : 1);

        EXPECT_TRUE (server.waitFor ([&] { return server.framesOfType (16).size() >= (size_t) (swapId - 100); })) << "a SWAP_DONE is lost";
        for (const auto& frame : server.framesOfType (16))
        {
            ASSERT_GE (frame.payload.size(), 12u);
            const auto id = juce::ByteOrder::littleEndianInt (frame.payload.data());
            if (swapTicks.count (id) > 0)
            {
                EXPECT_NEAR (readDouble (frame.payload.data() + 4), swapTicks[id], 1.0) << "SWAP_DONE of swap " << id;
            }
        }
    }
}

// A swap armed for a file the plug-in refused (outside the folder it takes files from, as
// a sandboxed DAW's or another runtime folder's would be) fails at once with that reason,
// saying whether the old set plays on; it is never answered as done. A file taken after
// it is swapped in again as ever.
TEST_F (ConnectorProcessorTest, ASwapForARefusedFileFailsSayingWhy)
{
    connect();
    server.keepAlive (true);
    const auto data = makeMidiFile ({{1, 60, 0, 480}});
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("refused-set.mid");
    ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    const auto inside = AppPaths::getUserTempFolder().getChildFile ("Tessaro_SharedMIDI.mid");
    ASSERT_TRUE (inside.replaceWithData (data.getData(), data.getSize()));

    const auto arm = [this] (juce::uint32 id) {
        std::vector<juce::uint8> payload;
        putUint32 (payload, 1920);
        putUint32 (payload, 15);
        putUint32 (payload, id);
        server.send (15, payload);
    };
    // The answer to a swap, while the host plays (or not) block by block.
    double ppq = 0.0;
    const auto answerTo = [&] (juce::uint32 id, bool hostPlaying) {
        std::optional<Frame> answer;
        pumpUntil ([&] {
            block (512, ppq, hostPlaying);
            ppq += hostPlaying ? blockBeats : 0.0;
            for (const auto& f : server.frames())
                if ((f.type == 16 || f.type == 17) && f.payload.size() >= 4 && juce::ByteOrder::littleEndianInt (f.payload.data()) == id)
                    answer = f;
            return answer.has_value();
        });
        return answer;
    };

    // Nothing plays: the application's first file was refused too.
    server.sendText ("FILE_READY:" + outside.getFullPathName() + "|/music/refused.mid|1|1");
    arm (31);
    auto answer = answerTo (31, false);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->type, 17);
    auto failure = IpcProtocol::SwapFailedPayload::readFrom (answer->payload.data(), answer->payload.size());
    EXPECT_EQ (failure.reason, IpcProtocol::SwapFailure::fileRefused);
    EXPECT_FALSE (failure.playing);

    // A set plays; the next one is refused: the old one plays on.
    load (chords);
    processor->startPlayback();
    for (int i = 0; i < 20; ++i, ppq += blockBeats)
        block (512, ppq);
    ASSERT_EQ (processor->playState.load(), 1);
    server.sendText ("FILE_READY:" + outside.getFullPathName() + "|/music/refused.mid|1|1");
    arm (32);
    answer = answerTo (32, true);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->type, 17);
    failure = IpcProtocol::SwapFailedPayload::readFrom (answer->payload.data(), answer->payload.size());
    EXPECT_EQ (failure.reason, IpcProtocol::SwapFailure::fileRefused);
    EXPECT_EQ (failure.refusal, IpcProtocol::FileRefusal::outsideFolder);
    EXPECT_TRUE (failure.playing);
    EXPECT_EQ (processor->getCurrentFileName(), "x.mid");
    EXPECT_FALSE (processor->swapArmed.load());

    // A set whose file is missing, or cannot be read as MIDI, fails saying so, as a refused
    // PLAY does.
    const auto garbled = AppPaths::getUserTempFolder().getChildFile ("Tessaro_Garbled.mid");
    ASSERT_TRUE (garbled.replaceWithText ("MThd and then no MIDI file at all, only text"));
    const struct
    {
        juce::File file;
        IpcProtocol::FileRefusal refusal;
    } refused[] = {{AppPaths::getUserTempFolder().getChildFile ("Tessaro_Gone.mid"), IpcProtocol::FileRefusal::notFound},
                   {garbled, IpcProtocol::FileRefusal::notMidi}};
    juce::uint32 id = 40;
    for (const auto& r : refused)
    {
        server.sendText ("FILE_READY:" + r.file.getFullPathName() + "|/music/refused.mid|1|1");
        arm (++id);
        answer = answerTo (id, true);
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (answer->type, 17);
        failure = IpcProtocol::SwapFailedPayload::readFrom (answer->payload.data(), answer->payload.size());
        EXPECT_EQ (failure.reason, IpcProtocol::SwapFailure::fileRefused);
        EXPECT_EQ (failure.refusal, r.refusal) << r.file.getFileName();
        EXPECT_TRUE (failure.playing);
    }
    garbled.deleteFile();

    // A file it takes is swapped in at the bar line.
    server.sendText ("FILE_READY:" + inside.getFullPathName() + "|/music/Song One.mid|1|1");
    arm (33);
    answer = answerTo (33, true);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->type, 16);
    EXPECT_EQ (processor->getCurrentFileName(), "Song One.mid");
    outside.deleteFile();
    inside.deleteFile();
}

// A PLAY after a FILE_READY the plug-in refused, with no swap armed (a file from the table,
// a column launched while nothing plays): the plug-in starts nothing in its place and tells
// the application why, and whether what it played before plays on. A file it takes after
// that starts as ever.
TEST_F (ConnectorProcessorTest, APlayForARefusedFileIsToldToTheApplicationWithItsReason)
{
    connect();
    server.keepAlive (true);
    const auto data = makeMidiFile ({{1, 60, 0, 480}});
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("refused-launch.mid");
    ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    const auto inside = AppPaths::getUserTempFolder().getChildFile ("Tessaro_SharedMIDI.mid");
    ASSERT_TRUE (inside.replaceWithData (data.getData(), data.getSize()));

    double ppq = 0.0;
    // Blocks until the next FILE_REFUSED, which it returns.
    const auto refusalAfterPlay = [&] (bool hostPlaying) {
        const auto before = server.framesOfType (18).size();
        server.send (10);
        std::optional<IpcProtocol::FileRefusedPayload> refused;
        pumpUntil ([&] {
            block (512, ppq, hostPlaying);
            ppq += hostPlaying ? blockBeats : 0.0;
            const auto frames = server.framesOfType (18);
            if (frames.size() > before)
                refused = IpcProtocol::FileRefusedPayload::readFrom (frames.back().payload.data(), frames.back().payload.size());
            return refused.has_value();
        });
        return refused;
    };

    const struct
    {
        juce::String path;
        IpcProtocol::FileRefusal reason;
    } cases[] = {
        {outside.getFullPathName(), IpcProtocol::FileRefusal::outsideFolder},
        {AppPaths::getUserTempFolder().getChildFile ("gone.mid").getFullPathName(), IpcProtocol::FileRefusal::notFound},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path.toStdString());
        processor->stopPlayback();
        load (chords);
        block (512, ppq, false);

        // Stopped, with an older file taken: that one is not started in the refused one's place.
        server.sendText ("FILE_READY:" + c.path + "|/music/refused.mid|1|1");
        auto refused = refusalAfterPlay (false);
        ASSERT_TRUE (refused.has_value());
        EXPECT_EQ (refused->reason, c.reason);
        EXPECT_FALSE (refused->playing);
        EXPECT_NE (processor->playState.load(), 1);

        // Playing: the file before plays on, and the application hears that too.
        load (chords);
        processor->startPlayback();
        for (int i = 0; i < 4; ++i, ppq += blockBeats)
            block (512, ppq);
        ASSERT_EQ (processor->playState.load(), 1);
        server.sendText ("FILE_READY:" + c.path + "|/music/refused.mid|1|1");
        refused = refusalAfterPlay (true);
        ASSERT_TRUE (refused.has_value());
        EXPECT_EQ (refused->reason, c.reason);
        EXPECT_TRUE (refused->playing);
        EXPECT_EQ (processor->getCurrentFileName(), "x.mid");
    }

    // A file it takes starts, and nothing is refused.
    processor->stopPlayback();
    block (512, ppq, false);
    const auto refusals = server.framesOfType (18).size();
    server.sendText ("FILE_READY:" + inside.getFullPathName() + "|/music/Song One.mid|1|1");
    pumpUntil ([&] {
        block (512, ppq, false);
        return processor->getCurrentFileName() == "Song One.mid";
    });
    server.send (10);
    pumpUntil ([&] {
        block (512, ppq);
        ppq += blockBeats;
        return processor->playState.load() == 1;
    });
    EXPECT_EQ (processor->playState.load(), 1);
    EXPECT_EQ (server.framesOfType (18).size(), refusals);
    outside.deleteFile();
    inside.deleteFile();
}
