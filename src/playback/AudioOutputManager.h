#pragma once

#include "DrumkitEngine.h"
#include "InternalSynthesizer.h"
#include "PlaybackClock.h"
#include "SystemSynthEngine.h"
#include "SystemSynthSequencePrimer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ConfigurationManager;
class PlaybackEngine;
class PluginCommandSender;

/** The application's one audio source. It owns the audio device and the three local
    generators (internal synthesizer, drum kit, system synthesizer) and plays the
    schedule of MIDI that the playback engine hands it, sample-accurately, on the audio
    device thread. In Plugin mode it renders silence.

    Event times come from a PlaybackClock: the high-resolution clock in the
    application, a manual clock when a test or tool renders offline by calling
    getNextAudioBlock itself.
*/
class AudioOutputManager : public juce::AudioSource, public juce::ChangeBroadcaster
{
public:
    enum OutputMode
    {
        Plugin = 0,
        InternalSynth = 1,
        Drumkit = 2,
        SystemSynth = 3
    };

    /** One segment of the tempo map that turns ticks into seconds. */
    struct TempoChange
    {
        double timeSeconds = 0.0;
        double tick = 0.0;
        double bpm = 120.0;
    };

    AudioOutputManager();
    explicit AudioOutputManager (ConfigurationManager* config);
    ~AudioOutputManager() override;

    static juce::String getOutputModeName (int mode);

    //==============================================================================
    // Set-up (message thread)

    /** Opens the default device with two outputs and creates the generators. Once. */
    void initialise();

    /** Creates and prepares the generators without any device: the caller renders by
        calling getNextAudioBlock with the given block size, usually with a manual clock. */
    void initialiseOffline (double sampleRate, int blockSize);

    void setPlaybackEngine (PlaybackEngine* engine) noexcept { playbackEngine = engine; }
    PlaybackEngine* getPlaybackEngine() const noexcept { return playbackEngine; }

    /** The clock of the schedule; must outlive this manager. Set before playing. */
    void setClock (PlaybackClock& newClock) noexcept { clock = &newClock; }
    PlaybackClock& getClock() const noexcept { return *clock; }

    /** The plug-in link server's commands: local outputs stop the plug-ins. */
    void setPluginCommandSender (PluginCommandSender* sender) noexcept { ipcServer = sender; }

    /** Where system synthesizers come from (FluidSynth unless replaced). */
    void setSystemSynthProvider (std::shared_ptr<SystemSynthUnit::Provider> provider);

    //==============================================================================
    // juce::AudioSource

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==============================================================================
    // Modes

    /** Switches the output; a running playback (or the plug-ins' one) carries over.
        With a device, System Synth loads its SoundFont on a worker: the previous output
        stays until the synthesizer is ready, and a later choice cancels the load. */
    void setOutputMode (OutputMode newMode);
    /** True while a chosen System Synth still loads; a change message marks start and end. */
    bool isSystemSynthLoading() const noexcept { return systemSynthLoading; }
    OutputMode getOutputMode() const noexcept { return outputMode.load(); }
    bool isLocalMode() const noexcept;
    void switchToInternalMode();

    //==============================================================================
    // Scheduling (message thread; sequences in ticks, times in seconds)

    void routeMidiToSynth (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter,
                           double startPosition, double duration);
    void routeMidiToDrumkit (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter,
                             double startPosition, double duration, bool remapped);
    void routeMidiToSystemSynth (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter,
                                 double startPosition, double duration);
    /** Plays a sequence once on the internal synthesizer from its start, whatever the
        engine's loop settings, and tells the engine nothing (the settings' test chord). */
    void routeOneShotToSynth (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter);
    void clearMidiBuffer();
    void panic();

    /** Moves the local playback point to a fraction of the schedule's duration, so that
        the position read back is that fraction of the same duration the engine uses. */
    void seekToPosition (double fraction);
    double getLocalPlaybackPositionSeconds() const;
    /** Where the local schedule plays now, not limited to the loop region; 0 when idle. */
    double getLocalPlayingSeconds() const;

    void setStackLoopEnabled (bool enabled, double loopDurationSeconds);
    void setSystemSynthChannelInstrument (int channel, int program);

    //==============================================================================
    // Generators and device

    InternalSynthesizer* getInternalSynth() const noexcept { return internalSynth.get(); }
    DrumkitEngine* getDrumkit() const noexcept { return drumkit.get(); }
    SystemSynthEngine* getSystemSynth() const noexcept { return systemSynth.get(); }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }
    /** The player through which the device pulls this output; null until initialised. */
    juce::AudioSourcePlayer* getSourcePlayer() const noexcept { return sourcePlayer.get(); }

    /** Attaches this output's player to the device again after a device change. */
    void handleDeviceChange();

    /** True for the device names that get the longer restart. */
    static bool isBuiltInDeviceName (const juce::String& name);
    bool isInitialised() const noexcept { return initialised.load(); }
    double getSampleRate() const noexcept { return currentSampleRate; }

    std::atomic<bool> renderingSuspended{false};
    std::atomic<bool> pluginPlaybackActive{false};

protected:
    /** Factories of the generators, so a test can observe what they are given. */
    virtual std::unique_ptr<InternalSynthesizer> createInternalSynth();
    virtual std::unique_ptr<DrumkitEngine> createDrumkit();

private:
    void createGenerators();
    void ensureDrumkitLoaded();
    void emptySchedule();
    void replaceSchedule (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter,
                          double startPosition, double duration, bool oneShot = false);
    bool isBlocked (int channel) const noexcept;
    double tickToSeconds (double tick, double fallbackTempo) const noexcept;
    void resetTempoMap (double bpm);
    void postStopToEngine();
    void stopPlugins (int gapMs);
    bool shouldCarryOver (bool pluginsWerePlaying) const;
    void switchToSystemSynth();
    void startSystemSynthLoad (bool pluginsWerePlaying);
    void finishSystemSynthLoad (int request, std::unique_ptr<SystemSynthEngine> engine, bool pluginsWerePlaying);
    /** A new engine with the current programs, prepared at the given format (blocking:
        the unit loads its SoundFont); safe on a worker thread. */
    static std::unique_ptr<SystemSynthEngine> makeSystemSynthEngine (std::shared_ptr<SystemSynthUnit::Provider> provider,
                                                                     const std::array<int, 16>* programs,
                                                                     const std::array<int, 16>* storedPrograms,
                                                                     double sampleRate, int blockSize);
    void installSystemSynth (std::unique_ptr<SystemSynthEngine> engine);
    std::optional<std::array<int, 16>> storedSystemSynthPrograms() const;

    /** Where this block's scheduling window ends: the loop region's end, or the block's. */
    struct LoopWindow
    {
        bool regionActive = false;
        double elapsed = 0.0, loopStart = 0.0, loopEnd = 0.0, windowEnd = 0.0;
    };
    LoopWindow getLoopWindow (double blockLength) const;

    /** Moves the schedule through one block (under midiLock): every event due before
        the window's end that passes the filter goes into blockMidi. True when the last
        event has been passed. */
    bool scheduleBlock (const juce::AudioSourceChannelInfo& info, double sampleRate, double tempo, bool useTempoMap,
                        bool noteOnsOnly, LoopWindow& window);

    void renderInternalSynth (const juce::AudioSourceChannelInfo& info);
    void renderDrumkit (const juce::AudioSourceChannelInfo& info);
    void renderSystemSynth (const juce::AudioSourceChannelInfo& info);
    bool finishOrLoop (double loopStart, double loopEnd, bool regionActive, double restartSecondsPerTick,
                       double tempoForMap, const std::function<void()>& stopNotes);

    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);
    std::atomic<OutputMode> outputMode{InternalSynth};

    std::unique_ptr<InternalSynthesizer> internalSynth;
    std::unique_ptr<DrumkitEngine> drumkit;
    std::unique_ptr<SystemSynthEngine> systemSynth;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<juce::AudioSourcePlayer> sourcePlayer;

    PlaybackEngine* playbackEngine = nullptr;
    ConfigurationManager* config = nullptr;
    PluginCommandSender* ipcServer = nullptr;
    PlaybackClock* clock = &PlaybackClock::system();
    std::shared_ptr<SystemSynthUnit::Provider> systemSynthProvider;
    int modeRequest = 0; // counts output choices; a load finishing for an older one is dropped
    bool systemSynthLoading = false;
    /** One thread per load, joined (never killed) once finished or at destruction. */
    struct Loader
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Loader> systemSynthLoaders;

    // The schedule; guarded by midiLock.
    juce::MidiMessageSequence scheduledSequence;
    juce::MidiMessageSequence primingEvents;
    std::atomic<bool> primingPending{false};
    std::atomic<double> playbackStartTime{0.0};
    double tempoBpm = 120.0;
    int ticksPerQuarterNote = 480;
    int nextEventIndex = 0;
    std::vector<TempoChange> tempoChanges;
    double initialTempoBpm = 120.0;
    double sequenceDurationSeconds = 0.0;
    bool oneShotSchedule = false; // never loops, never reaches the engine

    std::atomic<bool> systemSynthResetPending{false};
    std::atomic<bool> systemSynthPrepared{false};
    std::atomic<bool> stackLoopEnabled{false};
    std::atomic<double> stackLoopDurationSeconds{0.0};

    juce::CriticalSection modeLock, midiLock;
    std::atomic<bool> initialised{false};

    double currentSampleRate = 0.0; // 0 until prepared
    int currentBlockSize = 512;
    juce::MidiBuffer blockMidi; // reused every block; reserved at preparation

    int lastLoggedMode = Plugin;
    int loopCounter = 0, drumkitLoopCounter = 0;
    std::atomic<int> stackLoopCounter{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputManager)
};
