/*
 * Carries play, seek, transpose and loop requests to the local engine or to the connected
 * plug-ins, according to the output mode. For the plug-ins a file is read from disk, changed by
 * pluginCopy and sent through the server, followed by its loop region and a PLAY; the engine loads
 * the same file without starting, for seeking and duration. The last copy sent is kept with its
 * path, so restartPluginPlayback can send it again without reading the disk. Without a plug-in,
 * playFile and playFromPanel fall back to the engine.
 */
#include "PluginOutputRouter.h"

#include "AudioOutputManager.h"
#include "EnginePlaybackHost.h"
#include "LoopRegionStore.h"
#include "OutputTransforms.h"
#include "PlaybackEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "midi/MidiFileUtils.h"
#include "midi/KeyboardRange.h"
#include "midi/NoteOverlapMerger.h"
#include "link/AppIPCServer.h"
#include "link/PluginProgressSource.h"
#include "link/ProgressCoordinator.h"

#include <cmath>

namespace
{
juce::MidiMessage withNote (const juce::MidiMessage& m, int note)
{
    // Builds a new message, because the note number passes through KeyboardRange::fold first. A
    // note-on with velocity 0 is no note-on for JUCE, so it comes out as a real note-off.
    const auto channel = m.getChannel();
    const auto velocity = (juce::uint8) juce::jmin (127, (int) m.getVelocity());
    note = KeyboardRange::fold (note);
    auto out = m.isNoteOn() ? juce::MidiMessage::noteOn (channel, note, velocity)
                            : juce::MidiMessage::noteOff (channel, note, velocity);
    // The factory functions give a stamp of 0; without this line each rewritten note would move to
    // the start.
    out.setTimeStamp (m.getTimeStamp());
    return out;
}

/** Rebuilds every track, letting the function replace each note event by any number of events. */
template <typename NoteFn>
void rewriteNotes (juce::MidiFile& file, NoteFn&& fn)
{
    juce::MidiFile out;
    const auto format = (int) file.getTimeFormat();
    // A positive format is ticks per quarter. A negative one is SMPTE, with the negated frame rate
    // in the high byte and the sub-frames in the low one: -6360 gives -(-6360 >> 8) = 25 frames
    // and -6360 & 0xff = 40 sub-frames.
    if (format > 0)
        out.setTicksPerQuarterNote (format);
    else
        out.setSmpteTimeFormat (-(format >> 8), format & 0xff);

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track;
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& m = holder->message;
            // The function adds the replacements itself, so a note for which it adds nothing
            // disappears. Tempo, controllers and other events are copied as they are.
            if (m.isNoteOnOrOff())
                fn (m, track);
            else
                track.addEvent (m);
        }
        // Two notes that were on different keys may now share one and overlap, so each track is
        // merged after its notes are rewritten.
        NoteOverlapMerger::mergeOverlaps (track);
        out.addTrack (track);
    }
    // Assigned only at the end, because the loop above still reads the tracks of the old file.
    file = std::move (out);
}

bool hasLoadedSequence (const PlaybackEngine& engine)
{
    return engine.sequence.getNumEvents() > 0;
}

bool namesFile (const juce::String& path)
{
    // The order matters: juce::File expects an absolute path, so the text is tested before a File
    // is made from it.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}
} // namespace

PluginOutputRouter::PluginOutputRouter (PlaybackEngine* e, AudioOutputManager* o, AppIPCServer* s,
                                        ProgressCoordinator* p, ConfigurationManager* c)
    : engine (e), output (o), server (s), progress (p), config (c)
{
}

//==============================================================================
bool PluginOutputRouter::pluginConnected() const
{
    // True also means that server is not null; the callers use it without another test after this.
    return server != nullptr && server->getConnectedPluginCount() >= 1;
}

bool PluginOutputRouter::isLocalOutput (const AudioOutputManager* output)
{
    // No output manager means not local, and so isPluginOutput() is true then.
    // strictPluginOutput() is false in that case: it wants a manager that is really in Plugin
    // mode.
    if (output == nullptr)
        return false;
    const auto mode = output->getOutputMode();
    return mode == AudioOutputManager::InternalSynth || mode == AudioOutputManager::Drumkit || mode == AudioOutputManager::SystemSynth;
}

bool PluginOutputRouter::localOutput() const
{
    return isLocalOutput (output);
}

bool PluginOutputRouter::isPluginOutput() const
{
    return ! localOutput();
}

bool PluginOutputRouter::strictPluginOutput() const
{
    return output != nullptr && output->getOutputMode() == AudioOutputManager::Plugin;
}

int PluginOutputRouter::selectedFileId() const
{
    // 0 stands for no known file when the window gave no callback.
    return getSelectedFile ? getSelectedFile().fileId : 0;
}

void PluginOutputRouter::applyFollowAndLoop (bool follow)
{
    // Needs an engine; the callers have tested it.
    applyFollowAndLoop (*engine, follow);
}

void PluginOutputRouter::applyFollowAndLoop (PlaybackEngine& engine, bool follow)
{
    engine.pluginFollowMode = follow;
    const auto* engineOutput = engine.audioOutputManager;
    // Plugin mode loops whatever the setting says, and so does an engine without a configuration.
    // The mode comes from the engine's own output manager, since this function is static and is
    // also called by PluginConnectionStatus.
    const bool loop = (engineOutput != nullptr && engineOutput->getOutputMode() == AudioOutputManager::Plugin) || engine.configManager == nullptr || engine.configManager->getConfiguration().loopPlaybackEnabled;
    engine.setLoop (loop);
}

juce::MidiFile PluginOutputRouter::pluginCopy (const juce::String& path, const juce::MidiFile& file, int semitones) const
{
    // The engine holds the application's drum mapping, as the active mapping applied it.
    OutputTransforms::Settings settings;
    // Without an engine the settings keep their defaults, and only the transposition below is
    // applied.
    if (engine != nullptr)
    {
        settings = engine->getTransformSettings();
        // The engine keeps the bypass apart from the setting, so the two are combined here; the
        // copy for the plug-ins then leaves chord fitting out whenever the engine does.
        settings.chordFitEnabled = settings.chordFitEnabled && ! engine->isChordFitBypassed();
        settings.classedAsDrums = engine->isClassedAsDrums (path);
        if (! settings.drumMap.empty())
            LogManager::debug ("Drum mapping applied: " + DrumMappingParser::describe (settings.drumMap));
    }
    // Set last, to replace the engine's own value: the caller decides the shift, which for the
    // panel is the octave of that file and not of the one playing before. The file passed in is
    // not changed.
    settings.transposition = semitones;
    return OutputTransforms::applyToFile (file, settings);
}

void PluginOutputRouter::switchProgressToPlugin (int fileId, const juce::String& path, const juce::MidiFile* file,
                                                 const char* tag)
{
    if (progress == nullptr || engine == nullptr)
        return;
    // Lives only for this call, to let the duration be worked out. The file may be null, as when
    // playFile has just loaded the engine and has no copy yet.
    EnginePlaybackHost host (*engine, output, config);
    progress->switchToPluginMode (fileId, path, resolvePluginProgressDurationSeconds (path, file, &host, tag));
}

juce::Result PluginOutputRouter::sendReplacingFile (const juce::String& path, const juce::MidiFile& file)
{
    // STOP goes out before the new file, with a short pause between them, so the plug-ins are no
    // longer playing when the file arrives. The caller has made sure that server is set.
    server->sendStopCommand();
    pause (50);
    // Kept before sending, already transformed: restartPluginPlayback sends exactly this copy
    // again and must not transform it twice.
    lastPluginMidiFile = file;
    lastPluginFilePath = path;
    auto sent = server->sendMidiFileToAllPlugins (path, file, true);
    // The loop region names this file by its path, so it follows only once the file has been
    // handed over.
    if (sent.wasOk())
        syncLoopRegion (path);
    return sent;
}

bool PluginOutputRouter::reportNothingHandedOver (const juce::String& path, const juce::String& why)
{
    LogManager::info ("PluginOutputRouter: nothing handed over to the plug-ins for " + path + " - " + why);
    // The caller may already have switched the progress to plug-in mode for this file, so it is
    // taken back here.
    if (progress != nullptr)
        progress->stopPlayback();
    if (onNothingPlayed)
        onNothingPlayed (path, "\"" + juce::File (path).getFileName() + "\" could not be handed to the plug-ins (" + why + ")");
    // The result is fixed, so that callers can report and return false in one statement.
    return false;
}

//==============================================================================
bool PluginOutputRouter::playFile (const juce::String& path)
{
    const int fileId = selectedFileId();
    // What the first step managed to do. The fallback at the end reads both, to avoid a second
    // load or a second start.
    bool loadedHere = false, startedHere = false;

    if (engine != nullptr && path.isNotEmpty())
    {
        // Stopped before the mode flags and the file change, so the old file does not run on under
        // the new settings.
        engine->stop();
        if (progress != nullptr)
            progress->stopPlayback();

        const bool local = localOutput();
        applyFollowAndLoop (! local);

        // Not yet final: with plug-ins the file is still read and sent on its own, and the local
        // fallback loads again and reports the engine's error.
        if (! engine->loadFileFromPath (path))
        {
            LogManager::debug ("Failed to load file into PlaybackEngine: " + path);
        }
        else if (local)
        {
            // Asked before play(), and only after a load, since the answer is about the file now
            // in the engine.
            if (reportIfNothingToPlay (path))
                return false;
            loadedHere = true;
            engine->play();
            startedHere = true;
            if (progress != nullptr)
                progress->switchToInternalSynthMode (fileId, path, engine->duration.load());
        }
        else
        {
            // Loaded but left stopped: in this mode the plug-ins make the sound, and the engine
            // only supplies the position and the duration.
            loadedHere = true;
            switchProgressToPlugin (fileId, path, nullptr, "preload-seek");
            LogManager::debug ("PlaybackEngine loaded for seeking but NOT started (plugin will send position updates)");
        }
    }

    if (pluginConnected())
    {
        // On a local output the engine has already been dealt with above, so the plug-ins get
        // nothing.
        if (path.isEmpty() || ! isPluginOutput())
            return true;

        LogManager::debug ("Sending MIDI file to plugin (Plugin mode active)");
        auto file = readFile (path);
        if (! file)
            return reportNothingHandedOver (path, "it cannot be read as a MIDI file");

        // Takes the engine's current transposition, while playFromPanel takes the octave stored
        // for the path.
        file = pluginCopy (path, *file, engine != nullptr ? engine->getTransposition() : 0);

        // A PLAY without the file would start whatever the plug-ins had before.
        if (const auto sent = sendReplacingFile (path, *file); sent.failed())
            return reportNothingHandedOver (path, sent.getErrorMessage());

        // A length of 0 is not passed on, so the thumbnails never get a span they cannot draw a
        // position in.
        if (onPluginPlayingFile)
            if (const auto length = lengthSeconds (*file); length > 0.0)
                onPluginPlayingFile (path, length);

        // Repeated after the hand-over, now with the path the engine really holds. Skipped if its
        // load failed and it has no events.
        if (engine != nullptr && hasLoadedSequence (*engine))
            switchProgressToPlugin (fileId, engine->currentFilePath, nullptr, "send-to-plugin");

        server->sendPlayCommand();
        // restartForNewKey and restartPluginPlayback read this to learn that the plug-ins are
        // playing, as the engine itself stands still.
        if (output != nullptr)
            output->pluginPlaybackActive = true;
        return true;
    }

    // No plug-in: the local fallback. A file the first step already loaded is not
    // loaded again, and one it already started is not started twice.
    if (engine == nullptr || ! namesFile (path))
        return true;

    applyFollowAndLoop (isPluginOutput());
    if (onLocalPlayingFile)
        onLocalPlayingFile (path);

    if (startedHere)
        return true;

    // Reached on the plug-in output without a plug-in, or after the first load failed. The second
    // attempt is what gives the error text for the window.
    if (! loadedHere && ! engine->loadFileFromPath (path))
    {
        LogManager::info ("MainComponent: Failed to load MIDI file from path: " + path);
        if (onNothingPlayed)
            onNothingPlayed (path, engine->getLastLoadError());
        return false;
    }
    if (reportIfNothingToPlay (path))
        return false;
    engine->play();
    return true;
}

void PluginOutputRouter::liveTranspose (const juce::String& path, int semitones)
{
    if (! pluginConnected())
        return;

    if (! namesFile (path))
    {
        LogManager::info ("MainComponent: MIDI file does not exist for live transposition: " + path);
        return;
    }
    // Starts from the file on disk and not from the last copy sent, so semitones is the whole
    // shift: going from +12 to +24 sends the original shifted by 24, not by 36.
    auto file = readFile (path);
    if (! file)
    {
        LogManager::info ("MainComponent: Failed to load MIDI file for live transposition: " + path);
        return;
    }
    lastPluginMidiFile = pluginCopy (path, *file, semitones);
    lastPluginFilePath = path;
    server->sendMidiFileToAllPlugins (path, lastPluginMidiFile, true);

    // A fraction of the length, as the seek command takes it. 0 means no position is known, and no
    // seek is sent then.
    double resume = 0.0;
    if (engine != nullptr && hasLoadedSequence (*engine))
    {
        const double length = engine->duration.load();
        const double seconds = engine->getCurrentPositionSeconds();
        if (engine->getPlayState() == PlaybackEngine::Playing && seconds > 0.0)
        {
            // The engine's own clock counts while it plays: 30 of 120 seconds gives 0.25. A length
            // of 0 would divide by zero and gives 0 instead.
            resume = length > 0.0 ? seconds / length : 0.0;
        }
        else if (server->getConnectedPluginCount() >= 1)
        {
            // The engine is loaded but not running, or is still at 0, so the position last
            // reported by a plug-in is used.
            resume = server->getLastPluginProgress();
            LogManager::debug ("[OCTAVE] Preserving plugin position: " + juce::String (resume, 3));
        }
    }

    // Sent only after the position has been read, so that stopping cannot disturb the value to
    // return to.
    server->sendStopCommand();
    // On a local output the plug-ins have the new notes but are not started.
    if (! isPluginOutput())
        return;

    server->sendPlayCommand();
    // Leaves the plug-ins a moment to start before the seek arrives.
    pause (30);
    if (resume > 0.0)
    {
        server->sendSeekCommand (resume);
        LogManager::debug ("[OCTAVE] Restored position: " + juce::String (resume, 3));
    }
}

//==============================================================================
bool PluginOutputRouter::playFromPanel (int fileId, const juce::String& path)
{
    // Stays false without an output manager, so a connected plug-in then gets the file.
    bool local = false;
    if (output != nullptr)
    {
        const int mode = output->getOutputMode();
        local = localOutput();
        const char* name = mode == 1 ? "Internal Synth" : mode == 2 ? "Drumkit"
                                                      : mode == 3   ? "System Synth"
                                                                    : "Plugin";
        LogManager::debug (juce::String ("RightPanel play: Audio mode is ") + name);
    }

    const bool connected = pluginConnected();

    // The plug-in route needs all three: a connection, a path and an output that is not local.
    if (connected && path.isNotEmpty() && ! local)
    {
        if (! namesFile (path))
            return false;

        if (engine != nullptr)
        {
            engine->stop();
            if (progress != nullptr)
                progress->stopPlayback();
            // Set before loading, so the engine already follows the plug-ins when it takes the new
            // file.
            engine->pluginFollowMode = true;
            // A failed load is only logged, because the file is read separately for the plug-ins.
            // Without events in the engine, the progress switch further down is skipped.
            if (engine->loadFileFromPath (path))
                LogManager::debug ("File loaded into PlaybackEngine for plugin seeking: " + path);
            else
                LogManager::debug ("Failed to load file into PlaybackEngine for seeking: " + path);
        }

        auto file = readFile (path);
        if (! file)
            return reportNothingHandedOver (path, "it cannot be read as a MIDI file");

        // The panel stores octaves and the copy wants semitones: a shift of -1 becomes -12.
        // Without the callback the shift is 0.
        file = pluginCopy (path, *file, 12 * (getOctaveShiftForPath ? getOctaveShiftForPath (path) : 0));

        if (const auto sent = sendReplacingFile (path, *file); sent.failed())
            return reportNothingHandedOver (path, sent.getErrorMessage());
        // After the file and before PLAY, so playback begins at the loop start and not at the top
        // of the file.
        primeAtLoopStart (path);

        // Passes the copy along, so the duration can be taken from the notes actually sent.
        if (engine != nullptr && hasLoadedSequence (*engine))
            switchProgressToPlugin (fileId, path, &*file, "initial-play");

        server->sendPlayCommand();
        if (output != nullptr)
            output->pluginPlaybackActive = true;

        if (onPluginPlayingFile)
            if (const auto length = lengthSeconds (*file); length > 0.0)
                onPluginPlayingFile (path, length);
        return true;
    }

    // Also covers the plug-in output with nothing connected: the engine plays then. An empty path
    // or a missing engine leaves nothing to do, which counts as success.
    if (engine != nullptr && path.isNotEmpty() && (local || ! connected))
        return playLocally (fileId, path);
    return true;
}

bool PluginOutputRouter::playLocally (int fileId, const juce::String& path)
{
    // The engine has been tested by playFromPanel; the path is checked here, before the running
    // playback is stopped, so a missing file leaves that untouched.
    if (! namesFile (path))
    {
        LogManager::info ("MainComponent: MIDI file does not exist: " + path);
        return false;
    }
    LogManager::debug ("RightPanel play: Using internal synth for playback");

    engine->stop();
    if (progress != nullptr)
        progress->stopPlayback();
    applyFollowAndLoop (false);

    if (! engine->loadFileFromPath (path))
    {
        LogManager::info ("MainComponent: Failed to load MIDI file directly from path: " + path);
        if (onNothingPlayed)
            onNothingPlayed (path, engine->getLastLoadError());
        return false;
    }
    // Before the callbacks, so that the window does not mark a file as playing that never starts.
    if (reportIfNothingToPlay (path))
        return false;
    if (onLocalFileLoaded)
        onLocalFileLoaded();
    if (onLocalPlayingFile)
        onLocalPlayingFile (path);

    // This file's octave, not the one of whatever played before.
    engine->setTransposition (12 * (getOctaveShiftForPath ? getOctaveShiftForPath (path) : 0));
    // After setTransposition, so the very first notes sound in the right octave.
    engine->play();
    if (progress != nullptr)
        progress->switchToInternalSynthMode (fileId, path, engine->duration.load());
    return true;
}

// The engine would start such a file and stop it on its next tick, leaving the row and
// the panel showing a file that plays nothing.
bool PluginOutputRouter::reportIfNothingToPlay (const juce::String& path)
{
    // Returns true when playback must not go on, and has then told the window why. Needs an engine
    // with the file already loaded.
    if (engine->hasPlayableLength())
        return false;
    LogManager::info ("MainComponent: MIDI file has nothing to play: " + path);
    if (onNothingPlayed)
        onNothingPlayed (path, "\"" + juce::File (path).getFileName() + "\" is empty or too short to play");
    return true;
}

void PluginOutputRouter::rerouteForOutputMode()
{
    // A stopped engine needs no re-routing.
    if (engine == nullptr || engine->getPlayState() != PlaybackEngine::Playing)
        return;

    LogManager::debug ("MainComponent: Re-routing playback for mode change during active playback");
    const int mode = output != nullptr ? (int) output->getOutputMode() : 0;

    // Leaves before the progress is touched; the switches further down are for local outputs only.
    if (mode == AudioOutputManager::Plugin)
    {
        LogManager::debug ("  Re-routing to Plugin");
        engine->rerouteMidiToPlugin();
        return;
    }

    const auto name = AudioOutputManager::getOutputModeName (mode);
    LogManager::debug ("  Re-routing to Local Audio: " + name);

    if (progress != nullptr)
    {
        // The right panel draws progress only for its own file id; keep it when that
        // file is the one playing.
        const auto selected = getSelectedFile ? getSelectedFile() : SelectedFile{};
        // An id of 0 when another file is selected, so the panel does not draw this progress over
        // the wrong file.
        const int fileId = selected.path == engine->currentFilePath && selected.fileId >= 0 ? selected.fileId : 0;
        const double length = engine->duration.load();

        // The system synth has no branch of its own, here or in the engine call below: it goes the
        // way of the internal synth.
        if (mode == AudioOutputManager::Drumkit)
            progress->switchToDrumkitMode (fileId, engine->currentFilePath, length);
        else
            progress->switchToInternalSynthMode (fileId, engine->currentFilePath, length);
        LogManager::debug ("  Notified ProgressCoordinator - file: " + engine->currentFilePath + ", duration: " + juce::String (length));
    }

    if (mode == AudioOutputManager::Drumkit)
        engine->rerouteMidiToDrumkit();
    else
        engine->rerouteMidiToInternalSynth();
}

void PluginOutputRouter::seek (double position)
{
    // Without events there is no tempo map and no length to place the position on.
    if (engine == nullptr || ! hasLoadedSequence (*engine))
        return;

    // The position is a place on the picture, whose time follows the file's tempo map.
    const double seconds = engine->positionAtFraction (position);
    engine->setPosition (seconds);

    if (progress != nullptr)
    {
        // Gets the fraction of the picture and not the seconds.
        progress->handleSeek ((float) position);
        LogManager::debug ("MainComponent::onThumbnailSeek - Notified ProgressCoordinator of seek to: " + juce::String (position, 3));
    }

    if (isLocalOutput (engine->audioOutputManager))
    {
        // The local synths take a fraction of the time, which differs from the picture's when the
        // tempo changes: if half the picture lies at 40 of 100 seconds, this passes 0.4 and not
        // 0.5. Without a duration the picture's fraction is used as it is.
        if (output != nullptr)
            output->seekToPosition (engine->duration.load() > 0.0 ? seconds / engine->duration.load() : position);
    }
    else if (progress == nullptr && pluginConnected())
    {
        // Sent directly only when there is no coordinator; otherwise handleSeek above is the one
        // call made for the plug-ins.
        server->sendSeekCommand (position);
    }
}

void PluginOutputRouter::forceSync()
{
    if (server == nullptr)
        return;

    static constexpr char command[] = "FORCE_SYNC";
    // Held for the whole round, so that no connection is added or removed while the list is
    // walked.
    const juce::ScopedLock lock (server->getConnectionLock());
    LogManager::info ("AppIPCServer: Sending FORCE_SYNC to all plugins");
    server->forEachHandshakenConnection ([this] (AppIPCServer::PluginConnection& c, juce::uint32) {
        // sizeof counts the closing zero of the text, so one is taken off: 11 - 1 = 10 bytes are
        // sent.
        server->sendMessage (&c, AppIPCServer::MessageType::TEXT_COMMAND, command, sizeof (command) - 1);
    });
}

void PluginOutputRouter::restartForNewKey()
{
    if (engine == nullptr)
        return;
    // The plug-ins can be playing while the engine stands still, so either of the two is reason
    // enough to restart.
    const bool pluginPlaying = output != nullptr && output->pluginPlaybackActive.load();
    if (engine->getPlayState() != PlaybackEngine::Playing && ! pluginPlaying)
        return;

    // Plugin mode with nobody connected counts as internal too. When this is false, output and
    // server are both set, which the rest of the method relies on.
    const bool internal = output == nullptr || output->getOutputMode() != AudioOutputManager::Plugin || server == nullptr || server->getConnectedPluginCount() == 0;
    if (internal)
    {
        // Read before stop() and set again after play(), so the restart goes on from the same
        // place.
        const double position = engine->getCurrentPositionSeconds();
        engine->stop();
        engine->play();
        engine->setPosition (position);
        return;
    }

    // Read before the STOP, while the coordinator still shows where the plug-ins are.
    const double resume = progress != nullptr ? (double) progress->getCurrentProgress().progress : 0.0;
    server->sendStopCommand();
    const auto path = engine->currentFilePath;
    const auto file = readFile (path);
    if (! file)
        return;
    // Made afresh from the file on disk, so the new key replaces the old one and is not added to
    // it.
    lastPluginMidiFile = pluginCopy (path, *file, engine->getTransposition());
    lastPluginFilePath = path;
    server->sendMidiFileToAllPlugins (path, lastPluginMidiFile, true);
    syncLoopRegion (path);
    primeAtLoopStart (path);
    server->sendPlayCommand();
    // Comes after the loop priming and so overrides it: at 0.4 playback goes on from 0.4. At 0.005
    // nothing is sent, and the loop start, if there is one, stands.
    if (resume > 0.01)
        server->sendSeekCommand (resume);
}

void PluginOutputRouter::restartPluginPlayback()
{
    // The order protects output: strictPluginOutput() is false for a null pointer, so the next
    // test is not reached.
    if (server == nullptr || ! strictPluginOutput() || ! output->pluginPlaybackActive.load() || ! pluginConnected())
        return;
    // Nothing has been handed over yet, so there is nothing to send again.
    if (lastPluginFilePath.isEmpty() || lastPluginMidiFile.getNumTracks() == 0)
        return;

    server->sendStopCommand();
    LogManager::debug ("PluginOutputRouter: restarting plug-in playback for a speed or tempo change");

    // Waits without blocking the message thread. The router may be deleted meanwhile, hence the
    // weak reference. File and path are read when the timer fires, so a file sent during the wait
    // is the one repeated.
    juce::Timer::callAfterDelay (50, [weak = juce::WeakReference<PluginOutputRouter> (this)] {
        if (weak == nullptr || weak->server == nullptr)
            return;
        weak->server->sendMidiFileToAllPlugins (weak->lastPluginFilePath, weak->lastPluginMidiFile, true);
        weak->server->sendPlayCommand();
    });
}

//==============================================================================
juce::String PluginOutputRouter::targetPath (const juce::String& path) const
{
    // An empty path stands for the selected file; without one the result is empty, and the callers
    // then send nothing.
    if (path.isNotEmpty())
        return path;
    return getSelectedFile ? getSelectedFile().path : juce::String();
}

PluginOutputRouter::LoopSpan PluginOutputRouter::resolveLoop (const juce::String& target, bool& enabled) const
{
    enabled = false;
    if (getSelectedFile)
    {
        const auto selected = getSelectedFile();
        // For the selected file the panel has the last word: if it holds no loop, the answer is
        // none, even where the store still has a region for that path.
        if (selected.path == target)
        {
            if (selected.fileId >= 0 && selected.storedLoop)
            {
                enabled = true;
                return *selected.storedLoop;
            }
            return {};
        }
    }

    // Loaded anew for each question, so regions saved since the last call are seen.
    LoopRegionStore store;
    store.load();
    if (const auto region = store.getRegion (target))
    {
        enabled = true;
        return {region->start, region->end};
    }
    // Tried last, only for a file that is neither selected nor in the store.
    if (getSelectedFileLoopFallback)
        if (const auto fallback = getSelectedFileLoopFallback())
        {
            enabled = true;
            return *fallback;
        }
    return {};
}

void PluginOutputRouter::syncLoopRegion (const juce::String& path)
{
    if (server == nullptr || ! strictPluginOutput())
        return;
    const auto target = targetPath (path);
    if (target.isEmpty())
        return;

    bool enabled = false;
    const auto span = resolveLoop (target, enabled);
    // Sent even when there is no loop: enabled is false then, which tells the plug-ins that this
    // file has none.
    server->sendLoopRegionUpdateNormalized (target, span.start, span.end, enabled);
}

void PluginOutputRouter::primeAtLoopStart (const juce::String& path)
{
    if (server == nullptr || ! strictPluginOutput())
        return;
    const auto target = targetPath (path);
    if (target.isEmpty())
        return;

    float start = 0.0f;
    // The optional separates a missing callback from a selected file with an empty path, and the
    // callback is asked only once.
    const auto selected = getSelectedFile ? std::optional<SelectedFile> (getSelectedFile()) : std::nullopt;
    if (selected && selected->path == target)
    {
        // As in resolveLoop, the selected file's own loop decides, and the store is not asked in
        // its place.
        if (selected->fileId >= 0 && selected->storedLoop)
            start = juce::jlimit (0.0f, 1.0f, selected->storedLoop->start);
    }
    else
    {
        LoopRegionStore store;
        store.load();
        // Clamped like the panel's value, because a seek position runs from 0 to 1.
        if (const auto region = store.getRegion (target))
            start = juce::jlimit (0.0f, 1.0f, region->start);
    }

    // A start of 0 is where PLAY begins anyway, so no seek is sent.
    if (start > 0.0f)
    {
        LogManager::debug ("[PLUGIN_PRIME] Seeking plugin to loop start " + juce::String (start, 4));
        server->sendSeekCommand (start);
    }
}

//==============================================================================
void PluginOutputRouter::transposeNotes (juce::MidiFile& file, int semitones)
{
    // Note-ons and note-offs get the same shift and the same folding, so each pair still meets on
    // one key.
    rewriteNotes (file, [semitones] (const juce::MidiMessage& m, juce::MidiMessageSequence& track) {
        track.addEvent (withNote (m, m.getNoteNumber() + semitones));
    });
}

void PluginOutputRouter::applyDrumMap (juce::MidiFile& file, const DrumMappingParser::PlaybackMap& map)
{
    if (map.empty())
        return;
    // One hit may become several: with 36 mapped to 35 and 36, its note-on gives two note-ons and
    // its note-off two note-offs, so no target is left sounding.
    rewriteNotes (file, [&map] (const juce::MidiMessage& m, juce::MidiMessageSequence& track) {
        const auto it = map.find (m.getNoteNumber());
        // A note without targets is kept as it is, not dropped.
        if (it == map.end() || it->second.empty())
        {
            track.addEvent (m);
            return;
        }
        for (int target : it->second)
            track.addEvent (withNote (m, target));
    });
}

double PluginOutputRouter::lengthSeconds (const juce::MidiFile& file)
{
    double endTick = 0.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        // Searches each track from its end and stops at the first usable stamp, which is the
        // track's latest because tracks are in time order. End-of-track events are passed over, as
        // they may lie far behind the music.
        for (int i = track->getNumEvents(); --i >= 0;)
        {
            const auto& m = track->getEventPointer (i)->message;
            if (m.isEndOfTrackMetaEvent())
                continue;
            const double stamp = m.getTimeStamp();
            if (std::isfinite (stamp) && stamp >= 0.0 && stamp <= 1.0e9)
            {
                endTick = juce::jmax (endTick, stamp);
                break;
            }
        }
    }

    const int format = file.getTimeFormat();
    if (format <= 0)
        return endTick;

    // The tempo that MIDI files assume when they name none.
    double bpm = 120.0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isTempoMetaEvent())
            {
                bpm = tempoBpmOf (holder->message);
                break;
            }

    // Ticks to quarters to seconds, with one tempo for the whole length: 1920 ticks at 480 a
    // quarter are 4 quarters, and at 120 bpm they last 2 seconds.
    return endTick / format * 60.0 / bpm;
}

std::optional<juce::MidiFile> PluginOutputRouter::readFile (const juce::String& path)
{
    // A bad path, a file that cannot be opened and one that cannot be parsed all give the same
    // empty result; the callers add their own message.
    if (! namesFile (path))
        return std::nullopt;
    auto stream = openMidiFile (juce::File (path));
    if (stream == nullptr)
        return std::nullopt;
    juce::MidiFile file;
    if (! readMidiStream (*stream, file))
        return std::nullopt;
    return file;
}
