// The processor driven directly: its connection with an injected clock against a
// protocol server written in the tests, and its audio thread under a scripted host.

#include "ConnectorTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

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
        processor = std::make_unique<TessaroConnectorPluginAudioProcessor>();
        processor->getIpcManager()->setClock ([this] { return fakeSeconds; });
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, 512);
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
        juce::AudioBuffer<float> audio (2, size);
        audio.clear();
        juce::MidiBuffer midi;
        midi.ensureSize (16384);
        processor->processBlock (audio, midi);
        return midi;
    }

    double fakeSeconds = 100.0;
    PlayHead head;
    ProtocolServer server;
    std::unique_ptr<TessaroConnectorPluginAudioProcessor> processor;
};

const std::vector<Note> chords = {{1, 60, 0, 1920}, {2, 64, 0, 960}, {3, 67, 480, 1920}, {1, 72, 960, 1440}};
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

    const int before = heartbeats();
    for (int i = 0; i < 8; ++i)
        processor->runTimerTick();
    EXPECT_TRUE (server.waitFor ([&] { return heartbeats() >= before + 8; }, 5000));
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
    pumpUntil ([this] { return processor->getIpcManager()->lastAppHeartbeatSeconds > 0.0; }, 500);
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
