#pragma once

#include "DrumMappingParser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;
class ProgressCoordinator;

/** Decides for every file the library or the right panel plays whether it sounds on a
    local output or goes to the connector plug-ins (STOP, FILE_READY, loop region, PLAY),
    and keeps the plug-ins' copy in step with octave changes and loop regions.

    Usage (main window, after the services exist; any pointer may be null):
        router = std::make_unique<PluginOutputRouter> (engine, output, server, progress, config);
        router->getSelectedFile = [this] { return selection of rightPanel (id, path, stored loop); };
        router->getOctaveShiftForPath = ...;  router->onPluginPlayingFile = ...;  (all optional)
        integrator->onPlayFileRequested = [this] (auto p) { router->playFile (p); };
        integrator->onLiveTransposition = [this] (auto p, int s) { router->liveTranspose (p, s); };
        rightPanel->onPlayButtonClicked = [this] (int id, auto p) { panel UI first; router->playFromPanel (id, p); };
    Message thread only. The services must outlive the router.
*/
class PluginOutputRouter
{
public:
    PluginOutputRouter (PlaybackEngine* engine, AudioOutputManager* output, AppIPCServer* server,
                        ProgressCoordinator* progress, ConfigurationManager* config);

    //==============================================================================
    // What the window provides (each optional)

    struct LoopSpan
    {
        float start = 0.0f;
        float end = 1.0f;
    };

    /** The right panel's file: its library id (-1 none), path, and the loop region it
        keeps for that id. */
    struct SelectedFile
    {
        int fileId = -1;
        juce::String path;
        std::optional<LoopSpan> storedLoop;
    };

    std::function<SelectedFile()> getSelectedFile;
    /** The right panel's own reading of its file's region (getSelectedFileLoopRegionNormalized). */
    std::function<std::optional<LoopSpan>()> getSelectedFileLoopFallback;
    /** The octave shift of the file at this path (octaves). */
    std::function<int (const juce::String& path)> getOctaveShiftForPath;
    /** Thumbnails: the plug-ins play this file (length in seconds). */
    std::function<void (const juce::String& path, double seconds)> onPluginPlayingFile;
    /** Thumbnails: a local output starts this file (clear the per-file progress first). */
    std::function<void (const juce::String& path)> onLocalPlayingFile;
    /** The right panel hands its file's loop region to the engine (forced). */
    std::function<void()> onLocalFileLoaded;
    /** Nothing plays: a local output could not load the file, it holds nothing to play,
        or the plug-ins could not be handed it. The reason is for the user. */
    std::function<void (const juce::String& path, const juce::String& reason)> onNothingPlayed;
    /** Blocks between commands; tests may replace it. */
    std::function<void (int milliseconds)> pause = [] (int ms) { juce::Thread::sleep (ms); };

    //==============================================================================
    // Requests

    /** The library's play request (library row or galaxy point). False when nothing
        plays: a local output could not load the file, or the plug-ins were handed nothing. */
    bool playFile (const juce::String& path);
    /** The octave of the loaded file changed; the plug-ins get the transposed copy. */
    void liveTranspose (const juce::String& path, int semitones);
    /** The right panel's play button; its own UI state is the caller's. False as for playFile. */
    bool playFromPanel (int fileId, const juce::String& path);
    /** The right panel's seek to a fraction of the file: the engine, the progress display,
        a local output, or the plug-ins when no progress display exists. */
    void seek (double position);
    /** The "Force Sync" button: every handshaken plug-in gets the FORCE_SYNC command. */
    void forceSync();
    /** The output mode changed: a running playback moves to the new output. */
    void rerouteForOutputMode();
    /** The key shift changed: what plays restarts so the new key is heard (locally from
        the same position; the plug-ins get the file again and resume where they were). */
    void restartForNewKey();

    /** A speed or tempo change while the plug-ins play: they stop, and 50 ms later get the
        file again (made at the new speed) and play. Returns at once; the rest runs on a timer. */
    void restartPluginPlayback();

    /** Sends a file's loop region to the plug-ins (empty path: the right panel's file). */
    void syncLoopRegion (const juce::String& path);
    /** Seeks the plug-ins to the file's loop start when it is above 0. */
    void primeAtLoopStart (const juce::String& path);

    bool pluginConnected() const;
    /** No audio output, or one in none of the local modes. */
    bool isPluginOutput() const;

    /** The plug-ins' copy of a file at the given octave (semitones): the engine's chord
        fit, key shift and drum mapping, by the one output rule. Send it with the server's
        pitch processing off. */
    juce::MidiFile pluginCopy (const juce::String& path, const juce::MidiFile& file, int semitones) const;

    const juce::MidiFile& getLastPluginMidiFile() const noexcept { return lastPluginMidiFile; }
    const juce::String& getLastPluginFilePath() const noexcept { return lastPluginFilePath; }

    //==============================================================================
    // Note transforms on a whole file, in place

    /** Adds the semitones to every note-on/off, kept within 0-127; a note-on with
        velocity 0 becomes a note-off. */
    static void transposeNotes (juce::MidiFile& file, int semitones);
    /** Every mapped note becomes all its targets, as in local playback. */
    static void applyDrumMap (juce::MidiFile& file, const DrumMappingParser::PlaybackMap& map);
    /** Seconds to the last event that is not an end-of-track. */
    static double lengthSeconds (const juce::MidiFile& file);
    /** The audio output is in one of the local modes (Internal Synth, Drumkit, System Synth). */
    static bool isLocalOutput (const AudioOutputManager* output);
    /** Sets the engine's plug-in follow flag and its loop: always on while the engine's own
        output is the plug-in, otherwise "loopPlaybackEnabled" (on without a configuration). */
    static void applyFollowAndLoop (PlaybackEngine& engine, bool follow);

    /** Reads a MIDI file with matching note-offs; nothing when missing or unreadable. */
    static std::optional<juce::MidiFile> readFile (const juce::String& path);

private:
    int selectedFileId() const;
    bool strictPluginOutput() const;
    bool localOutput() const;
    void applyFollowAndLoop (bool follow);
    juce::Result sendReplacingFile (const juce::String& path, const juce::MidiFile& file);
    /** Nothing reached the plug-ins, so they are not told to play: says why and returns false. */
    bool reportNothingHandedOver (const juce::String& path, const juce::String& why);
    LoopSpan resolveLoop (const juce::String& target, bool& enabled) const;
    juce::String targetPath (const juce::String& path) const;
    void switchProgressToPlugin (int fileId, const juce::String& path, const juce::MidiFile* file,
                                 const char* tag);
    bool playLocally (int fileId, const juce::String& path);
    bool reportIfNothingToPlay (const juce::String& path);

    PlaybackEngine* engine;
    AudioOutputManager* output;
    AppIPCServer* server;
    ProgressCoordinator* progress;
    ConfigurationManager* config;

    juce::MidiFile lastPluginMidiFile;
    juce::String lastPluginFilePath;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginOutputRouter)
};
