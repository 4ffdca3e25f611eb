#pragma once

#include "BarGrid.h"
#include "IPCManager.h"
#include "LoopState.h"
#include "PlaybackFile.h"
#include "PluginLogManager.h"
#include "SpscQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>

class ApplicationProbe;

/** The connector plug-in: plays the MIDI files the application sends into the host's
    MIDI stream in step with the host transport, and reports the transport back.

    Threads: the message thread takes commands from the connection and hands them to
    the audio thread through a lock-free queue; the audio thread owns every playback
    field and publishes what the status window and the log show through atomics and
    queues. Files are made and deleted on the message thread only.
*/
class TessaroConnectorPluginAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    TessaroConnectorPluginAudioProcessor();
    ~TessaroConnectorPluginAudioProcessor() override;

    const juce::String getName() const override { return "Tessaro Connector Plugin"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Commands from the connection (message thread).
    void setReceivedMidiFile (const juce::String& path,
                              const juce::MidiFile& file,
                              const juce::String& displayName,
                              const juce::String& sourcePath);
    void startPlayback();
    void stopPlayback();
    void pausePlayback();
    void seekToPosition (double normalizedPosition);
    void forceSync();
    void armSwapAtNextBar (juce::uint32 expectedTicks, juce::uint32 launchMask, juce::uint32 swapIdentifier);
    /** A FILE_READY whose file the plug-in could not take: the swap armed for it fails and
        says so, and no file queued before it takes its place. */
    void refuseReceivedFile (IpcProtocol::FileRefusal reason);
    /** A LOOP_REGION that passed the client's checks. */
    void applyLoopRegionUpdate (bool enabled, double startBeats, double endBeats, double fileLengthBeats);

    static double getMidiEndTick (const juce::MidiFile& file) { return PlaybackFile::getMidiEndTick (file); }

    /** One tick of the 250 ms timer: heartbeat, stale check, reconnection, queued log lines. */
    void runTimerTick();

    /** Wall-clock milliseconds; tests replace it together with the client's clock. */
    using WallClock = std::function<juce::int64()>;
    void setWallClock (WallClock clock) { wallClock = std::move (clock); }

    IPCManager* getIpcManager() const noexcept { return ipcManager.get(); }
    const juce::String& getInstanceId() const noexcept { return instanceId; }
    /** What begins each of this instance's log lines: its id's first eight digits. */
    const juce::String& getLogTag() const noexcept { return logTag; }

    /** What the status window shows (message thread). */
    juce::String getCurrentFileName() const;
    int getCurrentTrackCount() const;

    //==============================================================================
    std::atomic<double> appBars{0.0};
    std::atomic<bool> queuedLoopPlaybackEnabled{true};
    std::atomic<juce::uint8> quantizationMode{0};
    std::atomic<bool> persistedFlag{true};

    std::atomic<double> hostBpm{120.0};
    std::atomic<double> previousHostPpq{0.0};
    std::atomic<bool> transportMoving{false};
    std::atomic<double> lastMidiOutputSeconds{0.0};
    std::atomic<int> playState{0};
    std::atomic<bool> waitingForSync{false};
    std::atomic<double> effectiveEndTick{0.0};
    std::atomic<double> displayTickPosition{0.0};
    std::atomic<int> playbackSessionId{0};
    std::atomic<bool> swapArmed{false};

    enum PlayState
    {
        stopped = 0,
        playing = 1,
        paused = 2
    };

private:
    void timerCallback() override { runTimerTick(); }

    //==============================================================================
    struct Command
    {
        enum Type : juce::uint8
        {
            none,
            fileReceived,
            start,
            stop,
            pause,
            seek,
            forceSync,
            loopRegion,
            armSwap,
            fileRefused
        };

        Type type = none;
        PlaybackFile* file = nullptr;
        bool flag = false;
        double a = 0.0, b = 0.0, c = 0.0;
        juce::uint32 u1 = 0, u2 = 0, u3 = 0;
        juce::int64 timeMs = 0;
    };

    struct LogLine
    {
        juce::int64 timeMs = 0;
        PluginLogManager::LogLevel level = PluginLogManager::INFO;
        char text[240] = {};
    };

    void post (const Command& command);
    void drainRetiredFiles();
    void drainAudioLog();
    void retire (PlaybackFile* file) noexcept;

    // Audio thread.
    void runCommand (const Command& command, juce::MidiBuffer& midi, int numSamples) noexcept;
    void runStart (const Command& command) noexcept;
    void runStop() noexcept;
    /** Clears a waiting start, an armed seek and an armed swap. */
    void clearPendingStarts() noexcept;
    /** The state of a stopped plug-in, reported to the application. */
    void enterStopped() noexcept;
    void runSeek (const Command& command) noexcept;
    void runFileReceived (const Command& command) noexcept;
    void runLoopRegion (const Command& command) noexcept;
    void completeQuantisedStart (juce::MidiBuffer& midi, int numSamples, bool& endBlock) noexcept;
    /** The first beat (mode 1) or bar line (mode 2) of the host at or after its position;
        bar lines from its position and meter (barGrid). */
    double nextGridLine (int mode) const noexcept;
    void releaseOnHostStop (juce::MidiBuffer& midi) noexcept;
    /** Plays the current file for the block. Before a swap at swapAt (a sample, between
        two), only what lies before the file's own bar line there. */
    void outputMidiFileToDAW (juce::MidiBuffer& midi, int numSamples, double swapAt = -1.0) noexcept;
    bool runArmedSwapBlock (juce::MidiBuffer& midi, int numSamples) noexcept;
    /** Where in this block the armed swap falls, in samples between two when the bar line
        does, or -1 when it is not in it; lineOpensNextBlock tells a bar line that rounds to
        the next block's first sample. */
    double findSwapPoint (int numSamples, double blockBeats, bool* lineOpensNextBlock = nullptr) const noexcept;
    /** Counts a block the armed swap waited through; past two bars it fails for the reason. */
    void waitForArmedSwap (int numSamples, IpcProtocol::SwapFailure reason) noexcept;
    /** A file that just took over in this block goes on from where its slice ended. */
    void continueFromSlice() noexcept;
    void performArmedSwapInBlock (juce::MidiBuffer& midi, int swapSample) noexcept;
    /** The current file from its position at startsAt (a sample, between two where the
        bar line is; fromSample when negative) to the block's end. */
    void renderSlice (juce::MidiBuffer& midi, int fromSample, int numSamples, double ticksPerSecond, bool skipCarried, double startsAt = -1.0) noexcept;
    /** Moves the launched tracks so their first tick sounds at the file's position newTick. */
    void rotateLaunchedTracks (double newTick) noexcept;
    void promoteQueuedFile() noexcept;
    void applyCurrentLoopStateForMidi() noexcept;
    void flushPendingEvents (juce::MidiBuffer& midi, int numSamples, bool replaceBlock) noexcept;
    void releaseAllNotes (juce::MidiBuffer& midi, int sample) noexcept;
    /** At a wrap of the cycle: every sounding note but those the next pass ends. */
    void releaseNotesEndingAtTheWrap (juce::MidiBuffer& midi, int sample) noexcept;
    void addSilence (juce::MidiBuffer& midi, int sample, bool spaced) noexcept;
    void emitEvent (juce::MidiBuffer& midi, const PlaybackFile::Event& event, int sample) noexcept;
    void naturalStop (juce::MidiBuffer& midi, int stopSample) noexcept;
    void sendDAWInfoToApp() noexcept;
    void logFromAudio (PluginLogManager::LogLevel level, const char* format, ...) noexcept;
    bool debugEnabled() const noexcept { return debugLogging.load (std::memory_order_relaxed); }
    int ticksPerQuarter() const noexcept { return current != nullptr ? current->ticksPerQuarter : 480; }
    void publishPosition() noexcept;

    void checkStandaloneAppStatus();

    //==============================================================================
    std::unique_ptr<IPCManager> ipcManager;
    juce::String instanceId, logTag;
    juce::String keyText{"C"};
    bool lastConnectionState = false;
    std::atomic<bool> debugLogging{true};
    WallClock wallClock;
    std::unique_ptr<ApplicationProbe> applicationProbe;

    SpscQueue<Command, 128> commands;
    SpscQueue<PlaybackFile*, 512> retiredFiles;
    SpscQueue<LogLine, 256> audioLog;
    std::atomic<const PlaybackFile*> publishedCurrent{nullptr};

    // Message thread: the duplicate-seek filter.
    double lastSeekNormalized = -1.0;
    juce::int64 lastSeekRequestMs = 0;

    // Audio thread from here on.
    PlaybackFile* current = nullptr;
    PlaybackFile* queued = nullptr;
    bool loopPlaybackEnabled = true;
    bool queuedLoopFlag = true;
    LoopRegion currentLoop, queuedLoop;
    double loopStartTick = 0.0, loopEndTick = 0.0, cycleLengthTicks = 0.0;
    double lastAppliedEffectiveEnd = 0.0;

    double currentSampleRate = 44100.0;
    double hostBpmLocal = 120.0;
    double hostPpq = 0.0;
    double blockEndPpq = 0.0, previousBlockEndPpq = 0.0; // host beats where this and the last block end
    bool hasBlockEnd = false, hasPreviousBlockEnd = false;
    double hostLastBarStartPpq = 0.0;
    bool hasLastBarStart = false;
    int timeSigNumerator = 4;
    double hostBarBeats = 4.0;
    BarGrid barGrid; // the host's bar lines, whatever bar start it reports
    bool hostPlaying = false;
    bool hostWasPlaying = false;
    bool hostHasPosition = false;
    bool hostHasPpq = false;

    int dawInfoIdleCounter = 0, dawInfoPlayingCounter = 0;
    bool manualStopRequested = false;
    double currentTickPosition = 0.0;
    double accumulatedDAWBeats = 0.0, seekOffsetBeats = 0.0;
    bool seekArmed = false;
    double pendingSeekNormalized = 0.0;
    juce::int64 lastSeekTimeMs = 0;
    bool positionPrimed = false;
    bool startWindowPending = false;
    int startSampleOffset = 0;
    double playedUpToTick = -1.0; // where the last block's events ended; -1 when it did not play on
    const PlaybackFile* playedUpToFile = nullptr;

    juce::MidiBuffer pendingEvents, pendingCarry;
    bool pendingFlush = false;
    std::bitset<16 * 128> activeNotes;
    std::array<bool, 17> sustainHeld{};

    juce::uint32 swapExpectedTicks = 0, swapLaunchMask = 0, swapId = 0;
    bool lastFileRefused = false; // the latest FILE_READY was refused: a swap armed now has no file
    IpcProtocol::FileRefusal lastRefusal = IpcProtocol::FileRefusal::outsideFolder;
    double swapOldTick = 0.0;
    // How far the application's count of the playing set runs ahead of its position: a set
    // started afresh at a swap plays from its first tick, while the application counts on
    // where the set would stand had it gone on in phase.
    double appPhaseTicks = 0.0;
    double swapWaitBeats = 0.0; // host beats the armed swap has waited through
    std::bitset<16 * 128> carriedNotes;
    bool hasCarriedNotes = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaroConnectorPluginAudioProcessor)
};
