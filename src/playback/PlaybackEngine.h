#pragma once

#include "FileTempoMap.h"
#include "PlaybackClock.h"
#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"
#include "playback/ProcessedCopyWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class AudioOutputManager;
class ConfigurationManager;
class MidiFileStore;
class PluginCommandSender;
class SafeLinkManager;
class SqliteDatabase;

/** Maps a pitch by its pitch class onto the General MIDI drum notes 35-46. */
int normalizeDrumPitchToCanonical (int pitch);

/** The one playback engine: holds the loaded file as a merged sequence, applies the
    playback transforms when playback starts, keeps position, tempo and loop state,
    hands the transformed copy to the active local output and tells its listeners.
    Message thread, except for the atomics that the audio callback reads.
*/
class PlaybackEngine : private juce::Timer
{
public:
    enum PlayState
    {
        Stopped = 0,
        Playing = 1,
        Paused = 2
    };

    class PlaybackListener
    {
    public:
        virtual ~PlaybackListener() = default;
        virtual void playbackStarted() {}
        virtual void playbackStopped() {}
        virtual void playbackPaused() {}
        virtual void playbackResumed() {}
        virtual void positionChanged (double /*seconds*/, double /*beats*/) {}
        virtual void fileChanged (int /*fileIndex*/) {}
        virtual void playbackFinished() {}
        virtual void loopRestarted() {}
    };

    /** A listener that also draws the connector plug-in's playback (the thumbnails):
        told to stop when playback moves to a local output. */
    class PluginPlaybackDisplay
    {
    public:
        virtual ~PluginPlaybackDisplay() = default;
        virtual void clearPluginPlayback() = 0;
    };

    PlaybackEngine();
    ~PlaybackEngine() override;

    //==============================================================================
    // Wiring

    void setMidiFileStore (MidiFileStore* store);
    void setAudioOutputManager (AudioOutputManager* output) noexcept { audioOutputManager = output; }
    /** The clock of position and start times; must outlive the engine. */
    void setClock (PlaybackClock& newClock) noexcept { clock = &newClock; }

    /** The Link session; the engine keeps a weak reference for every query. */
    void setLinkManager (std::shared_ptr<SafeLinkManager> manager);

    SqliteDatabase* database = nullptr;
    AudioOutputManager* audioOutputManager = nullptr;
    ConfigurationManager* configManager = nullptr;
    /** The plug-in link server's commands; stop goes to the plug-ins through it. */
    PluginCommandSender* ipcServer = nullptr;

    /** Asks the main window to press stop / play (re-routing to the plug-in). */
    std::function<void()> onStopRequested;
    std::function<void (const juce::String&)> onPlayRequested;
    /** Sends the plug-ins the current file again after a speed or tempo change; the
        engine never calls it (the speed and master-tempo handlers do). */
    std::function<void()> onRestartPluginPlayback;

    //==============================================================================
    // Listeners

    void addPlaybackListener (PlaybackListener* listener);
    void removePlaybackListener (PlaybackListener* listener);
    void notifyPlaybackStarted();
    void notifyFileChanged();
    void notifyPlaybackFinished();
    void notifyPositionChanged();

    /** A position the connector plug-in reported (beats 0); the engine's own position stays. */
    void notifyPositionForPlugin (double seconds);

    /** While on, local position reports go to the one modal listener only. */
    void setModalPlaybackMode (bool enabled, PlaybackListener* listener);
    bool isInModalPlayback() const noexcept { return modalPlaybackMode; }

    //==============================================================================
    // Loading

    /** Stops, loads the file tolerantly and plays it. */
    void startPlayback (const juce::String& path);

    /** Loads a file for playback; true when a non-empty sequence was loaded. */
    bool loadFileFromPath (const juce::String& path);
    /** Why the last load failed, in words for the user; empty after a load that worked. */
    const juce::String& getLastLoadError() const noexcept { return lastLoadError; }
    /** False for a loaded file too short to play (only meta events, say): the position
        timer stops such a file at once. */
    bool hasPlayableLength() const noexcept { return duration.load() > 0.1; }

    /** The playback length in seconds: by the file's own tempo map (the file tempo before
        its first tempo event), to the bar line at or after its last note, played at
        playTempo where the file is at fileTempo (speed, master tempo, Link). Without notes,
        to its last event that is not an end-of-track. The library's length plays no part. */
    static double resolvePlaybackDurationSeconds (const juce::MidiMessageSequence& sequence, int ticksPerQuarter,
                                                  double fileTempoBpm, double playTempoBpm,
                                                  const juce::String& fileName, const juce::String& caller);

    /** The sequence re-timed for an output that plays one tempo, the file tempo: each event
        lands at the time the file's own tempo map gives it, and none lies beyond the end
        (a program change there comes at the end). */
    static juce::MidiMessageSequence atFileTempoMap (const juce::MidiMessageSequence& sequence, int ticksPerQuarter,
                                                     double fileTempoBpm);

    //==============================================================================
    // Transport

    void play();
    void stop();
    void pause();
    void panic();
    void setLoop (bool shouldLoop);
    bool isLooping() const noexcept { return loopEnabled.load(); }
    void setLoopRegion (double startSeconds, double endSeconds);
    void clearLoopRegion();

    /** Seek: within 0..duration; playing outputs continue from there with the whole
        transform chain, paused playback resumes there. */
    void setPosition (double seconds);

    /** Where a position (seconds as played) stands on the loaded file's time axis: the
        fraction of its ticks up to the end of playback (PlaybackSpan), which is where the
        thumbnails draw what sounds then. Where the file's tempo changes it is not seconds
        over duration. 0 without a playable file. */
    double fractionAtPosition (double seconds) const;
    /** The position (seconds as played) at a fraction of the time axis: where a click on a
        thumbnail or a loop edge lands. */
    double positionAtFraction (double fraction) const;

    PlayState getPlayState() const noexcept { return playState; }
    double getPosition() const noexcept { return position; }
    double getCurrentPositionSeconds() const;
    bool isLocalAudioMode() const;
    /** True when a stop sends the plug-ins a STOP itself (plug-in output, a sender set). */
    bool stopReachesPlugins() const;
    bool getEffectiveLoop() const;

    /** The 33 ms tick: loop-restart reports, position refresh, the System Synth's end. */
    void timerCallback() override;
    void updatePosition();

    //==============================================================================
    // Tempo

    double getTempo() const;
    /** The tempo heard at the playhead: the loaded file's own tempo there, played at the
        speed, master tempo, engine tempo or Link tempo in force. The engine, master and
        Link tempi set the tempo of the file's start; its tempo changes keep their
        proportions. */
    double getHeardTempo() const;
    /** The tempo heard at the start of a file that is not loaded and starts at startBpm,
        with the settings in force. */
    double getHeardTempoForStart (double startBpm) const;
    /** The Link session exists and is enabled. */
    bool isUsingLinkTempo() const;
    double getEffectiveTempo() const;
    /** Sets the engine tempo; a playing internal synthesizer continues at the new tempo
        from the current position. */
    void setTempo (double bpm);
    void setSpeedMultiplier (double factor);
    double getSpeedMultiplier() const noexcept { return speedMultiplier; }
    /** The master tempo replaces the engine tempo for local outputs; kept within 20-300 BPM. */
    void setMasterTempo (bool enabled, double bpm);
    bool isMasterTempoEnabled() const noexcept { return masterTempoEnabled; }
    double getMasterTempoBpm() const noexcept { return masterTempoBpm; }
    void recalcDurationForEffectiveTempo();

    /** Told the new effective tempo after a speed or master-tempo change, and the tempo
        heard whenever it changes as the playhead crosses the file's tempo changes. */
    std::function<void (double)> onTempoDisplayChanged;

    //==============================================================================
    // Re-routing a loaded or running playback to another output. Each rebuilds the
    // sequence with the whole transform chain of the new output.

    /** Restarts from 0 on the internal synthesizer (already the output mode). */
    void rerouteMidiToInternalSynth();
    /** Stops, then starts the file again for the plug-ins 200 ms later. */
    void rerouteMidiToPlugin();
    /** Continue at the current position; a stopped engine starts from there. */
    void rerouteMidiToSystemSynth();
    void rerouteMidiToDrumkit();
    void clearPluginPlaybackInThumbnails();
    bool hasPendingPluginPlay() const noexcept { return pendingPluginPlay != nullptr; }

    //==============================================================================
    // Transforms: each returns a new sequence; the loaded sequence never changes.

    juce::MidiMessageSequence createTransposedSequence (const juce::MidiMessageSequence& s, int semitones) const;
    juce::MidiMessageSequence applyPitchRemapping (const juce::MidiMessageSequence& s,
                                                   const std::map<int, int>& mapping) const;
    juce::MidiMessageSequence applyDrumMapping (const juce::MidiMessageSequence& s,
                                                const std::map<int, std::vector<int>>& mapping) const;
    juce::MidiMessageSequence applyKeyShift (const juce::MidiMessageSequence& s) const;

    void setTransposition (int semitones);
    int getTransposition() const noexcept { return transposition; }
    void setPitchRemapping (const std::map<int, int>& mapping);
    void setDrumMapping (const std::map<int, std::vector<int>>& mapping, bool octaveEquivalence);
    const std::map<int, std::vector<int>>& getDrumMapping() const noexcept { return drumMapping; }
    bool getDrumMappingOctaveEquivalence() const noexcept { return drumMappingOctaveEquivalence; }
    void setKeyShift (bool enabled, int targetRoot, const juce::String& scale, const juce::String& foreignNotes,
                      const juce::String& algorithm, int sourceRoot);
    void setVivarOra (bool enabled, const MidiAlgorithms::VivarOraData& data, MidiAlgorithms::ChordMappingMode mode,
                      bool loopProgression, bool excludeDrums);
    void clearVivarOra();
    /** While set, the chord fit is left out of what the engine plays and hands the
        plug-ins, for files that must not be fitted again (a chord reference, or a file
        already fitted); every other transform still applies. */
    void setChordFitBypassed (bool bypassed) noexcept { chordFitBypassed = bypassed; }
    bool isChordFitBypassed() const noexcept { return chordFitBypassed; }
    /** The chord fit, key shift, drum mapping and transposition in force, for copies
        that must sound like playback; the caller sets the file's drum class. The key
        shift's source root is the one last set. */
    ProcessedCopyWriter::Settings getTransformSettings() const;

    //==============================================================================
    // State read by the audio callback (atomics) and by other areas

    std::atomic<bool> loopRestartPending{false};
    std::atomic<bool> loopRegionEnabled{false};
    std::atomic<double> loopRegionStart{0.0};
    std::atomic<double> loopRegionEnd{0.0};
    std::atomic<juce::uint16> channelMuteMask{0};
    std::atomic<juce::uint16> channelSoloMask{0};
    std::atomic<double> duration{0.0};
    std::atomic<double> tempo{120.0};
    std::atomic<bool> loopEnabled{true};
    /** The loaded file's own tempo at its start: every tempo setting plays the file at
        its ratio to this one. */
    std::atomic<double> fileTempo{120.0};

    int currentFileIndex = -1;
    juce::MidiMessageSequence sequence;
    int ticksPerQuarterNote = 480;
    juce::String currentFilePath;
    bool pluginFollowMode = false;

    /** The loaded sequence as the internal and system synthesizers get it when playback
        starts: every transform in force applied. */
    juce::MidiMessageSequence getLocalOutputSequence() const { return buildSequence (false); }

    /** Chord fit and key shift on every track of a file, when on, drums left alone (the
        plug-ins' copy of a file another window hands them). */
    void applyPitchProcessing (juce::MidiFile& file) const;

    /** Whether the library classes the file at a path as drums, so that a drum mapping
        takes the whole of a file without drum-channel notes: by classifyAsDrums when set
        (tools and tests), else by the library's row; false without either. */
    bool isClassedAsDrums (const juce::String& path) const;
    std::function<bool (const juce::String& path)> classifyAsDrums;

private:
    juce::String lastLoadError;
    class DelayedPluginPlay;

    double now() const { return clock->getSeconds(); }
    /** Tells onTempoDisplayChanged when the tempo heard moved since it was last told. */
    void reportHeardTempo();
    bool loadedFileClassedAsDrums() const;
    void callListeners (const std::function<void (PlaybackListener&)>& call);
    /** Pitch remapping, chord fit, key shift, drum mapping, transposition: the chain of
        the internal and system synthesizers. */
    juce::MidiMessageSequence buildSequence (bool logSteps) const;
    juce::MidiMessageSequence buildDrumkitSequence() const;
    /** The loaded sequence chord-fitted track by track, as the copies are. */
    juce::MidiMessageSequence chordFittedSequence() const;
    /** Hands the transformed sequence to the active local output from the given position. */
    void routeToOutput (double startPosition);
    /** The same for a given output mode, whatever the current one. */
    void routeToMode (int mode, double startPosition);
    /** The start tempo, and with Link on a local output the session's tempo and beat. */
    void startWithLink();
    void silenceOutputs();
    void wrapSystemSynth (double loopStart);
    std::shared_ptr<SafeLinkManager> enabledLink() const;
    bool canReroute() const;
    void startPositionTimer();
    void continueOnLocalOutput (int mode);
    void clearPluginDisplays (const juce::String& logLine);
    void rebuildRunningPlayback();
    juce::String describeFirstNoteInLoop (const juce::MidiMessageSequence& s) const;
    bool chordFitApplies() const noexcept;

    /** The loaded file before its tracks were merged into `sequence`, for the chord fit. */
    juce::MidiFile loadedTracks;
    std::map<int, std::vector<int>> drumMapping;
    bool drumMappingOctaveEquivalence = false;
    bool keyShiftEnabled = false;
    int keyShiftTargetRoot = 0;
    std::vector<int> keyShiftScaleIntervals;
    juce::String keyShiftScale{"major"};
    juce::String keyShiftForeignNotes{"filter"};
    juce::String keyShiftMode{"quantize"};
    int keyShiftSourceRoot = 0;
    bool vivarOraEnabled = false;
    MidiAlgorithms::VivarOraData vivarOraData;
    MidiAlgorithms::ChordMappingMode vivarOraMode = MidiAlgorithms::ChordMappingMode::NearestNote;
    bool vivarOraLoopProgression = true;
    bool vivarOraExcludeDrums = true;
    bool chordFitBypassed = false;
    /** Read by the audio callback too: the drum kit and the System Synth follow a Link
        session's tempo as they play, at this speed. */
    std::atomic<double> speedMultiplier{1.0};
    bool masterTempoEnabled = false;
    double masterTempoBpm = 120.0;
    PlayState playState = Stopped;
    double position = 0.0;
    double playStartTime = 0.0;
    double pausedPosition = 0.0;
    double playbackStartTempo = 120.0;
    FileTempoMap tempoMap;
    double playbackEndTick = 0.0;
    double reportedHeardTempo = 0.0;
    int transposition = 0;
    std::map<int, int> pitchRemapping;
    juce::ListenerList<PlaybackListener> listeners;
    MidiFileStore* fileStore = nullptr;
    PlaybackClock* clock = &PlaybackClock::system();
    double lastLoopRestartNotification = 0.0;
    int lastInvalidDurationIndex = -999;
    int pluginPositionUpdates = 0;
    double lastPlayheadLog = 0.0;
    double linkStartBeat = 0.0;
    bool modalPlaybackMode = false;
    PlaybackListener* modalListener = nullptr;
    int routeState = 1;
    std::shared_ptr<SafeLinkManager> linkManager;
    std::weak_ptr<SafeLinkManager> linkManagerWeak;
    std::unique_ptr<juce::Timer> pendingPluginPlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackEngine)
};
