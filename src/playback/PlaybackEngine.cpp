/*
 * Loads a MIDI file, keeps the transport state and hands transformed copies of the sequence to the
 * current output. loadFileFromPath fills the sequence, the tempo map and the duration; play routes
 * them, and a 33 ms timer then follows the position, reports it and wraps the system synth's loop.
 * Positions are seconds as played, so a change of speed or tempo recomputes the duration and, for
 * speed and master tempo, the loop region with it. An enabled Link session overrides the engine's
 * own tempo. In Plugin mode nothing is routed here, and the position is only estimated from the
 * clock.
 */
#include "PlaybackEngine.h"

#include "AudioOutputManager.h"
#include "FileTempoMap.h"
#include "PlaybackSpan.h"
#include "PluginCommandSender.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/lists/MidiFileStore.h"
#include "library/store/SqliteDatabase.h"
#include "link/SafeLinkManager.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"

#include <cmath>

PlaybackEngine::PlaybackEngine() = default;

PlaybackEngine::~PlaybackEngine()
{
    // Stopping comes first, while listeners and outputs can still be reached: an engine that is
    // playing or paused silences them and reports playbackStopped from here.
    stop();
    stopTimer();
    listeners.clear();
}

void PlaybackEngine::setLinkManager (std::shared_ptr<SafeLinkManager> manager)
{
    // The strong reference keeps the manager alive; enabledLink goes through the weak one.
    linkManager = manager;
    linkManagerWeak = manager;
}

std::shared_ptr<SafeLinkManager> PlaybackEngine::enabledLink() const
{
    // The caller gets a shared pointer, so the manager stays alive while it is used. Absent and
    // disabled both come back as null, which lets callers test a single condition.
    auto link = linkManagerWeak.lock();
    return link != nullptr && link->isEnabled() ? link : nullptr;
}

bool PlaybackEngine::isUsingLinkTempo() const
{
    return enabledLink() != nullptr;
}

void PlaybackEngine::setMidiFileStore (MidiFileStore* store)
{
    // File indexes come from the store, so nothing plays on across the change.
    if (playState == Playing)
        stop();

    fileStore = store;
}

//==============================================================================
// GCC 12 misreads the list's safe-iteration guard (a local that links itself into the
// list for the length of the call) as a dangling pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
void PlaybackEngine::callListeners (const std::function<void (PlaybackListener&)>& call)
{
    // The list's iteration allows a listener to remove itself from within its callback.
    listeners.call (call);
}
#pragma GCC diagnostic pop

void PlaybackEngine::addPlaybackListener (PlaybackListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void PlaybackEngine::removePlaybackListener (PlaybackListener* listener)
{
    // A modal listener that leaves ends modal mode with it. Otherwise positions would still go to
    // a pointer that may be gone, or, with the pointer cleared and the mode on, local positions
    // would reach nobody.
    if (listener != nullptr && listener == modalListener)
    {
        modalPlaybackMode = false;
        modalListener = nullptr;
    }

    listeners.remove (listener);
}

void PlaybackEngine::setModalPlaybackMode (bool enabled, PlaybackListener* listener)
{
    // The modal listener takes over position callbacks only; start, stop, pause and file changes
    // still reach every listener. Ending the mode drops the pointer whatever listener is passed.
    modalListener = enabled ? listener : nullptr;

    if (modalPlaybackMode != enabled)
        LogManager::debug (juce::String ("[PLAYBACK] Modal mode: ") + (enabled ? "ON" : "OFF"));

    modalPlaybackMode = enabled;
}

void PlaybackEngine::notifyPlaybackStarted()
{
    callListeners ([] (PlaybackListener& l) { l.playbackStarted(); });
}

void PlaybackEngine::notifyFileChanged()
{
    // The index is captured by value, so all listeners get the same one even if one of them loads
    // another file in its callback.
    callListeners ([index = currentFileIndex] (PlaybackListener& l) { l.fileChanged (index); });
}

void PlaybackEngine::notifyPlaybackFinished()
{
    callListeners ([] (PlaybackListener& l) { l.playbackFinished(); });
}

void PlaybackEngine::notifyPositionChanged()
{
    // Positions of the plug-ins do not come this way; they arrive through notifyPositionForPlugin.
    if (! isLocalAudioMode())
        return;

    const double seconds = position;
    // Beats at the stored tempo, without speed or master tempo: 3 s at 120 BPM are 6 beats.
    const double beats = tempo.load() / 60.0 * seconds;

    // In modal mode the others hear nothing, even when no modal listener is set.
    if (modalPlaybackMode)
    {
        if (modalListener != nullptr)
            modalListener->positionChanged (seconds, beats);
        return;
    }

    callListeners ([seconds, beats] (PlaybackListener& l) { l.positionChanged (seconds, beats); });
}

void PlaybackEngine::notifyPositionForPlugin (double seconds)
{
    // Without a modal listener this falls through to all listeners, unlike the local path. Beats
    // are reported as 0, since only the seconds are given.
    if (modalPlaybackMode && modalListener != nullptr)
    {
        modalListener->positionChanged (seconds, 0.0);
        return;
    }

    callListeners ([seconds] (PlaybackListener& l) { l.positionChanged (seconds, 0.0); });
}

void PlaybackEngine::startPlayback (const juce::String& path)
{
    // Stops a paused file too, which loading alone would not do, and leaves the engine stopped if
    // the load then fails.
    stop();

    if (loadFileFromPath (path))
        play();
    else
        juce::Logger::writeToLog ("Failed to load file for playback: " + path);
}

//==============================================================================
double PlaybackEngine::resolvePlaybackDurationSeconds (const juce::MidiMessageSequence& s, int ticksPerQuarter,
                                                       double fileTempoBpm, double playTempoBpm,
                                                       const juce::String& fileName, const juce::String& caller)
{
    // Without a usable tempo or resolution there is no length; callers take 0 as unknown.
    if (fileTempoBpm <= 0.0 || playTempoBpm <= 0.0 || ticksPerQuarter <= 0)
        return 0.0;

    const double end = PlaybackSpan::endTick (s, ticksPerQuarter);
    // The tempo map gives the file's own seconds, and the ratio of the tempos stretches them. An
    // end at 4 s in a file of 120 BPM, played at 60, gives 4 * 120 / 60 = 8 s.
    const double seconds = FileTempoMap (s, ticksPerQuarter).secondsAt (end) * fileTempoBpm / playTempoBpm;

    LogManager::debug ("[PLAYBACK_DURATION] " + caller + " | " + fileName + " | " + juce::String (seconds, 3) + "s to the bar after the last note");
    return seconds;
}

juce::MidiMessageSequence PlaybackEngine::atFileTempoMap (const juce::MidiMessageSequence& s, int ticksPerQuarter,
                                                          double fileTempoBpm)
{
    // Without a tempo or resolution no time can be computed, so the sequence is returned as it is.
    if (fileTempoBpm <= 0.0 || ticksPerQuarter <= 0)
        return s;

    // Each event moved to the tick where one steady tempo, the file's, reaches the time its
    // own tempo map gives it: an output that plays at one tempo then plays the map. What
    // lies beyond the end (a trailing end-of-track, a pad) would only hold the loop back;
    // a program change there still sets its channel, so it comes at the end.
    const FileTempoMap map (s, ticksPerQuarter);
    // At 120 BPM and 480 ticks per quarter this is 960. If the file drops to 60 BPM at tick 960,
    // one second in, an event at tick 1440 sounds at 2 s and is moved to tick 1920.
    const double ticksPerSecond = fileTempoBpm / 60.0 * ticksPerQuarter;
    const double end = PlaybackSpan::endTick (s, ticksPerQuarter);
    juce::MidiMessageSequence result;
    for (const auto* holder : s)
    {
        auto m = holder->message;
        const double t = m.getTimeStamp();
        // Half a tick of tolerance keeps an event that sits on the end despite rounding.
        if (std::isfinite (t) && t > end + 0.5)
        {
            if (m.isProgramChange())
                result.addEvent (m.withTimeStamp (map.secondsAt (end) * ticksPerSecond));
            continue;
        }
        // A negative or non-finite time has no place in the map and is kept as it stands.
        if (std::isfinite (t) && t >= 0.0)
            m.setTimeStamp (map.secondsAt (t) * ticksPerSecond);
        result.addEvent (m);
    }
    return result;
}

namespace
{
/** True once the file is there. A network or external volume may be asleep: listing
    its folder wakes it, so a volume path gets three tries before it counts as missing. */
bool wakeVolumeAndFind (const juce::File& file, const juce::String& path, bool volumePath)
{
    // Set once the retries begin, whether or not they succeed; the final existence check decides
    // the result.
    bool recovered = false;

    if (volumePath && ! file.existsAsFile())
    {
        recovered = true;

        // Blocks the calling thread for up to one second in all. The first wait is the longest, to
        // give the volume time to wake.
        for (int waitMs : {500, 250, 250})
        {
            // The listing is done for its effect on the volume, so its result is thrown away.
            juce::ignoreUnused (file.getParentDirectory().findChildFiles (
                juce::File::findFilesAndDirectories, false, "*"));
            // The wait lies between listing and checking, since a waking volume may not show its
            // files at once.
            juce::Thread::sleep (waitMs);

            if (file.existsAsFile())
                break;
        }
    }

    if (! file.existsAsFile())
    {
        juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: File does not exist: " + path);

        if (recovered)
            juce::Logger::writeToLog ("[NAS] Recovery failed (3 attempts)");

        return false;
    }

    if (volumePath)
        juce::Logger::writeToLog (juce::String ("[NAS] File accessible") + (recovered ? " (recovered)" : ""));

    return true;
}

double lastTick (const juce::MidiFile& f)
{
    // In ticks; an empty file or empty tracks give 0.
    double last = 0.0;
    for (int t = 0; t < f.getNumTracks(); ++t)
        last = juce::jmax (last, f.getTrack (t)->getEndTime());
    return last;
}

/** The file padded to its library length in bars (a copy when the library has none). */
juce::MidiFile padToLibraryLength (const juce::MidiFile& midiFile, const MidiFileRecord* record, double tempoBpm,
                                   const juce::String& fileName)
{
    const double libraryBars = record != nullptr ? record->duration : 0.0;

    juce::MidiFile working = midiFile;

    // A missing row or a length of 0 bars leaves the copy unpadded.
    if (record != nullptr && libraryBars > 0.0)
        working = padMidiToBarBoundary (midiFile, libraryBars, juce::roundToInt (tempoBpm));

    juce::String line = "[FILE_LOAD] " + fileName;
    // Whether padding happened is read off the last tick before and after, with 0.01 tick allowed
    // for rounding.
    if (record != nullptr)
        line << " | " << juce::String (libraryBars, 2) << " bars @ " << juce::String (tempoBpm, 0)
             << " BPM | Padded: " << (std::abs (lastTick (working) - lastTick (midiFile)) > 0.01 ? "YES" : "NO");
    else
        line << " | No DB info";
    LogManager::info (line);

    return working;
}

/** Whether the sequence sets a tempo anywhere. */
bool hasTempoEvent (const juce::MidiMessageSequence& sequence)
{
    for (const auto* holder : sequence)
        if (holder->message.isTempoMetaEvent())
            return true;
    return false;
}

/** A volume's watched folder that held the file is online again. */
void markWatchedFolderOnline (SqliteDatabase& database, const juce::String& path)
{
    // The trailing separator keeps a folder "Loops" from matching a file in "Loops2".
    for (const auto& folder : database.getAllWatchedFolders())
        if (folder.folderPath.isNotEmpty() && path.startsWith (juce::File::addTrailingSeparator (folder.folderPath)))
        {
            if (! folder.isOnline)
            {
                database.updateWatchedFolderOnlineStatus (folder.id, true);
                juce::Logger::writeToLog ("[NAS_STATUS] Folder came online: " + folder.displayName);
            }
            // The first folder that holds the path settles it, whether or not it was offline.
            break;
        }
}
} // namespace

bool PlaybackEngine::loadFileFromPath (const juce::String& path)
{
    // Checks the file, reads and pads it, merges its tracks and only then resets the transport. A
    // missing file changes nothing but lastLoadError, and what plays goes on. A failed read has
    // stopped playback but keeps the old sequence. A file without events has already replaced it
    // with an empty one, which play refuses.
    const juce::File file (path);
    const bool volumePath = AppPaths::isExternalVolumePath (path);
    const auto quotedName = "\"" + file.getFileName() + "\"";
    lastLoadError = {};

    if (! wakeVolumeAndFind (file, path, volumePath))
    {
        lastLoadError = quotedName + " is not on the disk";
        return false;
    }

    // Taken after the volume is awake, so that waiting for it does not show up as a slow load.
    const double loadStartMs = juce::Time::getMillisecondCounterHiRes();

    if (playState == Playing)
        stop();

    try
    {
        juce::MidiFile midiFile;

        if (const auto read = loadMidiFile (file, midiFile); read.failed())
        {
            juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: Failed to read MIDI file: " + path);
            lastLoadError = read.getErrorMessage();
            return false;
        }

        std::unique_ptr<MidiFileRecord> record;

        if (database != nullptr)
            record = database->getFileByPath (path);

        // Padded before the merge, so the merged sequence and the kept tracks have the same
        // length.
        auto working = padToLibraryLength (midiFile, record.get(), getTempo(), file.getFileName());

        // Merged before the move below, which leaves working without its tracks. The merged
        // sequence gives tempo map and length; the separate tracks are kept beside it.
        sequence = OutputTransforms::mergedTracks (working);
        loadedTracks = std::move (working);

        if (sequence.getNumEvents() == 0)
        {
            juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: MIDI file has no events: " + path);
            lastLoadError = quotedName + " holds no MIDI events";
            return false;
        }

        const int timeFormat = loadedTracks.getTimeFormat();
        // A positive time format is ticks per quarter. A negative one is SMPTE timing, which has
        // no quarter notes, so 480 and a default tempo map take its place.
        ticksPerQuarterNote = timeFormat > 0 ? timeFormat : 480;
        if (timeFormat <= 0)
            juce::Logger::writeToLog (
                "PlaybackEngine::loadFileFromPath: Invalid time format, using default 480 ticks/quarter");

        // The file's own tempo, whatever the library shows for it (a tempo taken from the
        // file name, or one limited to the table's range): what plays is the file.
        tempoMap = timeFormat > 0 ? FileTempoMap (sequence, ticksPerQuarterNote) : FileTempoMap();
        if (timeFormat > 0 && ! hasTempoEvent (sequence))
            LogManager::debug ("PlaybackEngine::loadFileFromPath: No tempo meta-event in MIDI file, using default 120 BPM");
        // The musical end of the file in ticks. The duration below and the conversions between
        // position and fraction all rest on it.
        playbackEndTick = PlaybackSpan::endTick (sequence, ticksPerQuarterNote);
        const double startBpm = tempoMap.startBpm();
        // Both start at the file's opening tempo. tempo may then follow setTempo or Link, while
        // fileTempo stays as the reference that durations and routed copies are scaled from.
        tempo.store (startBpm);
        fileTempo.store (startBpm);

        // Computed after tempo is stored, because getEffectiveTempo may read it. With a file at
        // 120 BPM and a master tempo of 60, the duration is twice the file's own.
        duration.store (resolvePlaybackDurationSeconds (sequence, ticksPerQuarterNote, startBpm, getEffectiveTempo(),
                                                        file.getFileName(), "loadFileFromPath"));
        if (duration.load() > 0.0)
            juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: Resolved duration: " + juce::String (duration.load(), 2) + " seconds");

        currentFileIndex = fileStore != nullptr ? fileStore->indexOfPath (path) : -1;
        currentFilePath = path;
        // A paused file gives way without a playbackStopped callback; listeners learn of the
        // change through fileChanged.
        playState = Stopped;
        position = playStartTime = pausedPosition = 0.0;
        // Called once every field belongs to the new file, so a listener may query the engine or
        // start playback from its callback.
        notifyFileChanged();
        reportHeardTempo();

        const double tookMs = juce::Time::getMillisecondCounterHiRes() - loadStartMs;
        if (tookMs > 100.0)
            LogManager::debug ("PlaybackEngine: SLOW file load for " + file.getFileName() + " took " + juce::String (tookMs, 1) + "ms");

        if (volumePath && database != nullptr)
            markWatchedFolderOnline (*database, path);

        return true;
    }
    catch (const std::exception& e)
    {
        // An exception becomes a failed load with a message; none leaves this method.
        juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: Exception: " + juce::String (e.what()));
        lastLoadError = "Cannot read " + quotedName + " (" + juce::String (e.what()) + ")";
    }
    catch (...)
    {
        juce::Logger::writeToLog ("PlaybackEngine::loadFileFromPath: Unknown exception");
        lastLoadError = "Cannot read " + quotedName;
    }

    return false;
}

//==============================================================================
bool PlaybackEngine::isLocalAudioMode() const
{
    // True implies that audioOutputManager is set, which is why code behind this check uses the
    // pointer without testing it again.
    return audioOutputManager != nullptr && audioOutputManager->isLocalMode();
}

bool PlaybackEngine::getEffectiveLoop() const
{
    // Plug-in playback always counts as looping; the user's setting is consulted for the other
    // outputs only, and without a configuration they loop too.
    if (audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin)
        return true;

    return configManager != nullptr ? configManager->getConfiguration().loopPlaybackEnabled : true;
}

double PlaybackEngine::fractionAtPosition (double seconds) const
{
    const double length = duration.load();
    // Written as a negated comparison so that a NaN length also ends here.
    if (! (length > 0.0))
        return 0.0;

    // Seconds as played are the file's own seconds at one ratio (speed, master tempo,
    // Link), so they are the same fraction of either length.
    const double ofTime = juce::jlimit (0.0, 1.0, seconds / length);
    const double endSeconds = tempoMap.secondsAt (playbackEndTick);
    if (! (playbackEndTick > 0.0) || ! (endSeconds > 0.0))
        return ofTime;
    // The fraction is one of ticks, not of time. Take 1920 ticks at 480 per quarter, the first
    // half at 120 BPM and the second at 60: they last 1 s and 2 s. Position 1 s of 3 is a third of
    // the time, yet tick 960, so the result is 0.5.
    return juce::jlimit (0.0, 1.0, tempoMap.tickAtSeconds (ofTime * endSeconds) / playbackEndTick);
}

double PlaybackEngine::positionAtFraction (double fraction) const
{
    const double length = juce::jmax (0.0, duration.load());
    const double f = juce::jlimit (0.0, 1.0, fraction);
    const double endSeconds = tempoMap.secondsAt (playbackEndTick);
    if (! (playbackEndTick > 0.0) || ! (endSeconds > 0.0))
        return f * length;
    // The inverse of fractionAtPosition. In the same file 0.5 is tick 960, reached after 1 of 3 s;
    // if speed stretches the duration to 6 s, the position is 2 s.
    return tempoMap.secondsAt (f * playbackEndTick) / endSeconds * length;
}

double PlaybackEngine::getCurrentPositionSeconds() const
{
    if (! isLocalAudioMode())
        return 0.0;

    // While playing, the output is asked directly, so the answer is fresher than the last timer
    // tick; otherwise the stored position holds.
    return playState == Playing ? audioOutputManager->getLocalPlaybackPositionSeconds() : position;
}

void PlaybackEngine::routeToOutput (double startPosition)
{
    routeToMode (audioOutputManager->getOutputMode(), startPosition);
}

void PlaybackEngine::routeToMode (int mode, double startPosition)
{
    // Each branch builds the transformed notes, flattens the tempo map to the file's opening tempo
    // and hands the copy over with the effective tempo. The output then needs one steady tempo,
    // and a tempo change within the file still sounds. Plugin mode matches no branch, so nothing
    // is routed.
    const double effectiveTempo = getEffectiveTempo();

    if (mode == AudioOutputManager::InternalSynth)
    {
        auto copy = atFileTempoMap (buildSequence (true), ticksPerQuarterNote, fileTempo.load());
        LogManager::debug ("[PLAY] transposition=" + juce::String (transposition) + ", events=" + juce::String (copy.getNumEvents()));
        audioOutputManager->routeMidiToSynth (copy, effectiveTempo, ticksPerQuarterNote, startPosition,
                                              duration.load());
        if (loopRegionEnabled.load())
            LogManager::debug ("[PLAY_DIAG] mode=InternalSynth, firstNoteInLoop=" + describeFirstNoteInLoop (copy));
    }
    else if (mode == AudioOutputManager::Drumkit)
    {
        auto copy = atFileTempoMap (buildDrumkitSequence(), ticksPerQuarterNote, fileTempo.load());
        // The last argument tells the output whether a pitch remapping or a drum mapping is set.
        audioOutputManager->routeMidiToDrumkit (copy, effectiveTempo, ticksPerQuarterNote, startPosition,
                                                duration.load(), ! pitchRemapping.empty() || ! drumMapping.empty());
        if (loopRegionEnabled.load())
            LogManager::debug ("[PLAY_DIAG] mode=Drumkit, firstNoteInLoop=" + describeFirstNoteInLoop (copy));
    }
    else if (mode == AudioOutputManager::SystemSynth)
    {
        auto copy = atFileTempoMap (buildSequence (true), ticksPerQuarterNote, fileTempo.load());
        LogManager::debug ("[PLAY] SystemSynth transpose=" + juce::String (transposition) + " events=" + juce::String (copy.getNumEvents()));
        audioOutputManager->routeMidiToSystemSynth (copy, effectiveTempo, ticksPerQuarterNote, startPosition,
                                                    duration.load());
        if (loopRegionEnabled.load())
            LogManager::debug ("[PLAY_DIAG] mode=SystemSynth, firstNoteInLoop=" + describeFirstNoteInLoop (copy));
    }
}

juce::String PlaybackEngine::describeFirstNoteInLoop (const juce::MidiMessageSequence& s) const
{
    // Used for log lines only. The lower limits here and below keep the division clear of zero.
    const double t = juce::jmax (tempo.load(), 1.0);
    const int d = ticksPerQuarterNote >= 2 ? ticksPerQuarterNote : 1;
    // At 120 BPM and 480 ticks per quarter a tick lasts about 1.04 ms, so tick 960 is at 1 s.
    const double secondsPerTick = 60.0 / t / d;

    for (const auto* holder : s)
    {
        const double time = holder->message.getTimeStamp() * secondsPerTick;

        // Half a millisecond on either side catches a note lying exactly on a region bound despite
        // rounding.
        if (holder->message.isNoteOn (false) && time >= loopRegionStart.load() - 0.0005 && time <= loopRegionEnd.load() + 0.0005)
            return juce::String (time, 3) + "s ch" + juce::String (holder->message.getChannel()) + " note " + juce::String (holder->message.getNoteNumber());
    }

    return "none";
}

void PlaybackEngine::play()
{
    if (sequence.getNumEvents() == 0)
    {
        juce::Logger::writeToLog ("Cannot play: no file loaded");
        return;
    }

    // Read anew at each start, so a changed setting or output takes effect without a call of its
    // own.
    setLoop (getEffectiveLoop());

    // In follow mode the engine only keeps time, so it may run without a local output; otherwise
    // it needs one.
    if (! pluginFollowMode && ! isLocalAudioMode())
    {
        const juce::String modeName =
            audioOutputManager == nullptr ? "No AudioOutputManager"
                                          : AudioOutputManager::getOutputModeName (audioOutputManager->getOutputMode());
        juce::Logger::writeToLog ("Cannot play: no audio output available");
        juce::Logger::writeToLog ("Auto-follow diagnostics: mode=" + modeName + ", virtualMidiOutput=null, portOpen=no");
        return;
    }

    if (playState == Paused)
    {
        // Pause silenced every output, so resuming schedules again from the paused point.
        playState = Playing;
        position = pausedPosition;
        // The start time is set back by the position, so that now() - playStartTime gives the
        // position again: paused at 5 s and resumed at clock time 1000, it becomes 995.
        playStartTime = now() - pausedPosition;

        if (! pluginFollowMode && isLocalAudioMode())
            routeToOutput (pausedPosition);

        // About 30 updates a second, the pace at which listeners get positions.
        startTimer (33);
        callListeners ([] (PlaybackListener& l) { l.playbackResumed(); });
        return;
    }

    if (playState == Playing)
    {
        juce::Logger::writeToLog ("Already playing");
        return;
    }

    playState = Playing;
    // Before the routing below, because under Link it takes over the session's tempo first.
    startWithLink();

    if (loopRegionEnabled.load() && isLocalAudioMode())
    {
        // A start outside the region, or within its first 10 ms, begins at the region's start. For
        // a region of 2-4 s, positions 1 and 4.5 become 2, while 3 stays.
        if (position < loopRegionStart.load() + 0.01 || position > loopRegionEnd.load())
            position = loopRegionStart.load();
    }
    else if (position < 0.01)
    {
        position = 0.0;
    }
    else
    {
        LogManager::debug ("[PLAYBACK_ENGINE] Keeping current position: " + juce::String (position, 3) + "s");
    }

    // Set after the position is final, or the clock-driven position would start with the wrong
    // offset.
    playStartTime = now() - position;
    startTimer (33);

    if (! pluginFollowMode && isLocalAudioMode())
        routeToOutput (position);

    // Sent after the output has its notes, so a listener finds playback already running.
    notifyPlaybackStarted();
}

void PlaybackEngine::startWithLink()
{
    const auto link = isLocalAudioMode() ? enabledLink() : nullptr;

    // Without a session, or in Plugin mode, only the start tempo is noted and Link is not touched.
    if (link == nullptr)
    {
        playbackStartTempo = getEffectiveTempo();
        return;
    }

    // The session's tempo and beat rule a local start, and the peers hear that we play.
    tempo.store (link->getTempo());
    playbackStartTempo = tempo.load() * speedMultiplier;
    link->playInternalSynth();
    linkStartBeat = link->getBeatAtTime (link->getCurrentTimeInSeconds(), 1.0);
    LogManager::debug ("[TEMPO_SYNC] Using Ableton Link at start: Tempo: " + juce::String (tempo.load(), 1) + " BPM, Start beat: " + juce::String (linkStartBeat, 2));
}

void PlaybackEngine::silenceOutputs()
{
    // Expects audioOutputManager to be set; stop and pause check it first. Clearing the buffer
    // deals with what is still scheduled, while the kit and the system synth are also told to end
    // what sounds already. Plugin mode has no local sound to end.
    switch (audioOutputManager->getOutputMode())
    {
    case AudioOutputManager::InternalSynth:
        audioOutputManager->clearMidiBuffer();
        break;
    case AudioOutputManager::Drumkit:
        if (auto* kit = audioOutputManager->getDrumkit())
            kit->allNotesOff (0, false);
        audioOutputManager->clearMidiBuffer();
        break;
    case AudioOutputManager::SystemSynth:
        if (auto* synth = audioOutputManager->getSystemSynth())
            synth->fullReset();
        audioOutputManager->clearMidiBuffer();
        break;
    case AudioOutputManager::Plugin:
    default:
        break;
    }
}

bool PlaybackEngine::stopReachesPlugins() const
{
    // True only with a server and an output manager in Plugin mode, so stopping a local output
    // sends the plug-ins nothing.
    return ipcServer != nullptr && audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin;
}

void PlaybackEngine::stop()
{
    // A second stop does nothing, so listeners get one playbackStopped for each playback, and stop
    // may be called freely.
    if (playState == Stopped)
        return;

    // Matches playInternalSynth in startWithLink, which is called in local mode only.
    if (isLocalAudioMode())
        if (auto link = enabledLink())
            link->stopInternalSynth();

    // Changed before anyone is called, so a listener that calls stop again returns at once.
    playState = Stopped;
    position = pausedPosition = 0.0;

    if (audioOutputManager != nullptr)
    {
        silenceOutputs();

        // The plug-ins play on in the DAW unless told.
        if (stopReachesPlugins())
        {
            ipcServer->sendStopCommand();
            LogManager::info ("PlaybackEngine: IPC stop command sent to plugin");
        }
    }

    stopTimer();
    callListeners ([] (PlaybackListener& l) { l.playbackStopped(); });
    // The position is back at 0, where the file's tempo may differ from the one last shown.
    reportHeardTempo();
}

void PlaybackEngine::pause()
{
    if (playState != Playing)
        return;

    // Refreshes the position, which may be a timer tick old. It must run while the state is still
    // Playing, since updatePosition returns otherwise, and before the outputs are silenced.
    updatePosition();
    pausedPosition = position;
    playState = Paused;

    // Every output falls silent; resume schedules again from the paused position.
    if (audioOutputManager != nullptr)
        silenceOutputs();

    stopTimer();
    callListeners ([] (PlaybackListener& l) { l.playbackPaused(); });
}

void PlaybackEngine::panic()
{
    // Stopping does nothing in an engine that is already stopped, so the outputs are silenced
    // again below in any case; a note left hanging after a stop is reached that way.
    stop();

    if (audioOutputManager == nullptr)
        return;

    const auto mode = audioOutputManager->getOutputMode();

    if (mode == AudioOutputManager::InternalSynth || mode == AudioOutputManager::Drumkit)
    {
        audioOutputManager->panic();
    }
    else if (mode == AudioOutputManager::SystemSynth)
    {
        if (auto* synth = audioOutputManager->getSystemSynth())
            synth->fullReset();

        audioOutputManager->clearMidiBuffer();
    }
}

void PlaybackEngine::setLoop (bool shouldLoop)
{
    // The exchange sets the flag and returns the old value in one step; only a real change is
    // logged.
    if (loopEnabled.exchange (shouldLoop) != shouldLoop)
        LogManager::debug (juce::String ("[PLAYBACK] Loop: ") + (shouldLoop ? "ON" : "OFF"));
}

void PlaybackEngine::setLoopRegion (double startSeconds, double endSeconds)
{
    const double start = juce::jmax (0.0, startSeconds);
    // An end at or before the start gives a region of 0.1 s: 3 and 2 become 3.0-3.1. A loop of no
    // length would wrap without pause.
    const double end = endSeconds > start ? endSeconds : start + 0.1;
    loopRegionStart.store (start);
    loopRegionEnd.store (end);
    // Stored last, so that whoever sees a region newly switched on also finds its bounds in place.
    loopRegionEnabled.store (true);
    LogManager::debug ("[PLAYBACK] Loop region: " + juce::String (start, 2) + "s - " + juce::String (end, 2) + "s");

    // What plays moves into a region set away from it, as the plug-in does, so the
    // playhead (limited to the region) shows what is heard.
    if (playState == Playing && isLocalAudioMode() && audioOutputManager != nullptr)
        if (const double playing = audioOutputManager->getLocalPlayingSeconds(); playing < start || playing >= end)
            setPosition (start);
}

void PlaybackEngine::clearLoopRegion()
{
    // Switched off before the bounds are zeroed, so the region is not taken for one of 0-0 s. The
    // playing position is not moved.
    loopRegionEnabled.store (false);
    loopRegionStart.store (0.0);
    loopRegionEnd.store (0.0);
    LogManager::debug ("[PLAYBACK] Loop region cleared (full file)");
}

void PlaybackEngine::setPosition (double seconds)
{
    // A NaN or infinite position becomes 0. When stopped, this is all that happens, and the next
    // play begins from here.
    position = std::isfinite (seconds) ? juce::jlimit (0.0, juce::jmax (0.0, duration.load()), seconds) : 0.0;

    if (playState == Paused)
    {
        // Resuming reads pausedPosition, so a seek while paused has to change it too.
        pausedPosition = position;
    }
    else if (playState == Playing)
    {
        double wallOffset = position;

        // File seconds become seconds at the session's tempo.
        if (auto link = enabledLink(); link != nullptr && fileTempo.load() > 0.0 && link->getTempo() > 0.0)
            wallOffset = fileTempo.load() / link->getTempo() * position;

        playStartTime = now() - wallOffset;

        if (audioOutputManager != nullptr && sequence.getNumEvents() > 0)
        {
            const auto mode = audioOutputManager->getOutputMode();

            // A seek to the very start is rescheduled like any other, with the same chain as play.
            if (mode == AudioOutputManager::InternalSynth || mode == AudioOutputManager::SystemSynth)
            {
                // The old schedule goes first; otherwise its remaining notes would sound along
                // with the new ones.
                audioOutputManager->clearMidiBuffer();
                routeToOutput (position);
            }
            else if (mode == AudioOutputManager::Drumkit && duration.load() > 0.0)
            {
                // The drumkit seeks within what it already has, by fraction of the duration: 3 s
                // of 12 is 0.25. The length check above guards the division.
                audioOutputManager->seekToPosition (juce::jlimit (0.0, 1.0, position / duration.load()));
            }
        }
    }

    notifyPositionChanged();
}

//==============================================================================
void PlaybackEngine::updatePosition()
{
    if (playState != Playing)
        return;

    if (! isLocalAudioMode())
    {
        // There is no local output to ask, so the position is the clock time since the start, held
        // within the file.
        position = juce::jlimit (0.0, juce::jmax (0.0, duration.load()), now() - playStartTime);

        // One log line in 30 updates, roughly one a second at the timer's pace.
        if (++pluginPositionUpdates % 30 == 0)
            LogManager::debug ("[PLAYBACK_ENGINE] Plugin mode position update: " + juce::String (position, 3) + "s / " + juce::String (duration.load(), 3) + "s");
        return;
    }

    if (auto link = enabledLink())
    {
        const double linkTempo = link->getTempo();

        if (std::abs (linkTempo - tempo.load()) > 0.1)
            LogManager::debug ("[TEMPO_SYNC] Detected Link tempo change: " + juce::String (tempo.load(), 1) + " -> " + juce::String (linkTempo, 1) + " BPM");

        // The engine's tempo follows the session here. setTempo relies on it, since under Link it
        // changes only the session.
        tempo.store (linkTempo);
    }

    const double local = audioOutputManager->getLocalPlaybackPositionSeconds();

    if (loopRegionEnabled.load())
    {
        // The inner jmax keeps the upper limit from falling below the lower one, which jlimit
        // requires, even if the bounds change between the reads.
        position = juce::jlimit (loopRegionStart.load(), juce::jmax (loopRegionStart.load(), loopRegionEnd.load()), local);

        if (now() - lastPlayheadLog >= 1.0)
        {
            lastPlayheadLog = now();
            const double d = duration.load();
            LogManager::debug ("[PLAYHEAD] position=" + juce::String (position, 3) + "s, duration=" + juce::String (d, 3) + "s, progress=" + juce::String (d > 0.0 ? position / d : 0.0, 4) + ", loopEnd=" + juce::String (loopRegionEnd.load(), 3) + "s, loopProgress=" + juce::String (d > 0.0 ? loopRegionEnd.load() / d : 0.0, 4));
        }
    }
    else
        position = duration.load() > 0.0 ? juce::jlimit (0.0, duration.load(), local) : local;
}

void PlaybackEngine::wrapSystemSynth (double loopStart)
{
    // The system synth's loop is driven from the timer: at the end of the region or file the notes
    // are scheduled anew from the loop start. Position and start time are reset first, so the next
    // update measures from there.
    position = loopStart;
    playStartTime = now() - loopStart;

    if (auto link = enabledLink())
    {
        playbackStartTempo = link->getTempo();
        // The new pass has its own start beat, taken at the session's quantum.
        linkStartBeat = link->getBeatAtTime (link->getCurrentTimeInSeconds(), link->getQuantum());
    }

    if (sequence.getNumEvents() > 0)
    {
        // Clears what is left of the old pass before the next one is queued.
        audioOutputManager->clearMidiBuffer();
        audioOutputManager->routeMidiToSystemSynth (atFileTempoMap (buildSequence (false), ticksPerQuarterNote,
                                                                    fileTempo.load()),
                                                    getEffectiveTempo(), ticksPerQuarterNote, loopStart,
                                                    duration.load());
    }

    if (loopEnabled.load() || pluginFollowMode)
    {
        // Leaves a mark that the next timerCallback turns into loopRestarted, so restarts are
        // announced in one place.
        loopRestartPending.store (true);
        notifyPositionChanged();
    }
    else
    {
        // Without looping, the end of the file ends playback: listeners first get playbackStopped,
        // then playbackFinished, then the position, by now 0.
        stop();
        notifyPlaybackFinished();
        notifyPositionChanged();
    }
}

void PlaybackEngine::timerCallback()
{
    // The exchange reads and clears the mark together, so one restart is handled once and one set
    // meanwhile is kept for the next tick.
    if (loopRestartPending.exchange (false))
    {
        if (isLocalAudioMode())
        {
            const double loopStart = loopRegionEnabled.load() ? loopRegionStart.load() : 0.0;
            const double audioPosition = audioOutputManager->getLocalPlaybackPositionSeconds();
            // Set to the loop start before updatePosition runs below, so the step back at a wrap
            // is not reported as a position jump.
            position = pausedPosition = loopStart;
            playStartTime = now() - loopStart;
            LogManager::debug ("[LOOP_SYNC] loopStart=" + juce::String (loopStart, 3) + "s, audioPosition=" + juce::String (audioPosition, 3) + "s");
        }

        // At most one loopRestarted in 0.1 s, so very short loops do not flood the listeners. The
        // position is still sent each time.
        if (now() - lastLoopRestartNotification >= 0.1)
        {
            lastLoopRestartNotification = now();
            callListeners ([] (PlaybackListener& l) { l.loopRestarted(); });
        }

        notifyPositionChanged();
    }

    if (playState != Playing)
        return;

    // Kept to compare with the updated position: a step of more than 0.5 s is logged, for
    // diagnosis only. Positions up to 0.1 s are left out, since playback is just starting there.
    const double previous = position;
    updatePosition();

    if (std::abs (position - previous) > 0.5 && previous > 0.1)
    {
        const auto mode = audioOutputManager != nullptr ? audioOutputManager->getOutputMode() : AudioOutputManager::Plugin;
        const juce::String modeName = mode == AudioOutputManager::SystemSynth     ? "SystemSynth"
                                      : mode == AudioOutputManager::InternalSynth ? "InternalSynth"
                                                                                  : "Plugin";
        LogManager::info ("[PLAYBACK_TIMER] WARNING - POSITION JUMP DETECTED!");
        LogManager::info ("  Previous: " + juce::String (previous, 3) + "s, Current: " + juce::String (position, 3) + "s, Delta: " + juce::String (position - previous, 3) + "s");
        LogManager::info ("  Mode: " + modeName + ", Looping: " + (loopEnabled.load() ? "YES" : "NO"));
    }

    if (! hasPlayableLength())
    {
        // Logged once per file index, so repeated attempts at the same file do not fill the log.
        if (currentFileIndex != lastInvalidDurationIndex)
        {
            LogManager::info ("[PLAYBACK_ENGINE] ERROR - Invalid duration detected: " + juce::String (duration.load()) + "s for file index " + juce::String (currentFileIndex) + " - stopping playback");
            lastInvalidDurationIndex = currentFileIndex;
        }

        stop();
        return;
    }

    if (isLocalAudioMode() && audioOutputManager->getOutputMode() == AudioOutputManager::SystemSynth)
    {
        const bool region = loopRegionEnabled.load();
        const double loopEnd = region ? loopRegionEnd.load() : duration.load();
        const double loopStart = region ? loopRegionStart.load() : 0.0;

        // Wraps 2 ms early: with an end at 4 s, a position of 3.998 s is enough.
        if (position >= loopEnd - 0.002)
        {
            LogManager::debug ("[LOOP] Loop boundary reached at " + juce::String (position, 3) + "s, loopEnd=" + juce::String (loopEnd, 3) + "s, loopStart=" + juce::String (loopStart, 3) + "s, mode=SystemSynth");
            wrapSystemSynth (loopStart);
            // wrapSystemSynth has sent the position itself, so the calls below would only repeat
            // it.
            return;
        }
    }

    notifyPositionChanged();
    // Asked on every tick, because the file's tempo map or the Link session can change the tempo
    // as playback moves on.
    reportHeardTempo();
}

//==============================================================================
double PlaybackEngine::getTempo() const
{
    // The session's tempo, or the engine's own; speed and master tempo are left out, unlike in
    // getEffectiveTempo.
    if (auto link = enabledLink())
        return link->getTempo();

    return tempo.load();
}

double PlaybackEngine::getEffectiveTempo() const
{
    // Under Link the session's tempo rules; the master tempo does not apply.
    if (linkManager != nullptr)
        if (auto link = enabledLink())
            return link->getTempo() * speedMultiplier;

    // In Plugin mode neither speed nor master tempo is applied here.
    if (audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin)
        return tempo.load();

    // The master tempo replaces the file's tempo, and the speed then scales either one: a master
    // tempo of 100 at speed 1.5 gives 150, whatever the file's tempo.
    return (masterTempoEnabled ? masterTempoBpm : tempo.load()) * speedMultiplier;
}

double PlaybackEngine::getHeardTempo() const
{
    // The plug-ins get the file scaled by the speed and play it at the host's tempo.
    const bool plugin = audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin;
    // Speed counts for the plug-ins here although getEffectiveTempo leaves it out, because this is
    // the tempo to show, not one to schedule with.
    const double played = plugin ? tempo.load() * speedMultiplier : getEffectiveTempo();
    const double reference = fileTempo.load();

    // Without a valid reference no ratio can be formed, so the map is not consulted.
    if (! (reference > 0.0) || ! (played > 0.0))
        return played;

    // The playhead in seconds as played, turned into the file's own seconds.
    const double ratio = played / reference;
    // A file starting at 120 BPM and played at 60 has ratio 0.5. At 4 s as played it is 2 s into
    // its own time; if the map says 90 there, 45 is heard.
    return tempoMap.bpmAtSeconds (position * ratio) * ratio;
}

double PlaybackEngine::getHeardTempoForStart (double startBpm) const
{
    // The tempo at which a file starting at startBpm would be heard, without loading it. The order
    // of rules is that of getHeardTempo: Link first, then the plug-ins, then master tempo. With
    // 120 BPM, speed 1.5 and no master tempo it is 180.
    if (linkManager != nullptr)
        if (auto link = enabledLink())
            return link->getTempo() * speedMultiplier;

    if (audioOutputManager != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::Plugin)
        return startBpm * speedMultiplier;

    return (masterTempoEnabled ? masterTempoBpm : startBpm) * speedMultiplier;
}

void PlaybackEngine::reportHeardTempo()
{
    const double heard = getHeardTempo();

    // Differences below 0.01 BPM are not reported, so the display is not called on every timer
    // tick.
    if (std::abs (heard - reportedHeardTempo) < 0.01)
        return;

    // Stored before the callback, so a report made from within it finds no change and ends there.
    reportedHeardTempo = heard;
    if (onTempoDisplayChanged)
        onTempoDisplayChanged (heard);
}

void PlaybackEngine::setSpeedMultiplier (double factor)
{
    // Limited before the comparison: asking for 5 when the speed is already 4 counts as no change.
    const double limited = juce::jlimit (0.25, 4.0, factor);

    if (std::abs (speedMultiplier - limited) < 0.001)
        return;

    speedMultiplier = limited;
    juce::Logger::writeToLog ("PlaybackEngine: Speed set to " + juce::String (limited, 2) + "x");
    // The duration and loop region are brought up to date before the display callback, which may
    // read them. Notes already scheduled are not routed again here.
    recalcDurationForEffectiveTempo();

    if (onTempoDisplayChanged)
        onTempoDisplayChanged (getEffectiveTempo());
}

void PlaybackEngine::setMasterTempo (bool enabled, double bpm)
{
    const double limited = juce::jlimit (20.0, 300.0, bpm);

    // The tempo is compared even while the master tempo is off, so a new value is kept for the
    // moment it is switched on.
    if (enabled == masterTempoEnabled && std::abs (masterTempoBpm - limited) < 0.01)
        return;

    masterTempoEnabled = enabled;
    masterTempoBpm = limited;
    juce::Logger::writeToLog ("PlaybackEngine: Master Tempo " + juce::String (enabled ? "ON" : "OFF") + " @ " + juce::String (limited) + " BPM");
    recalcDurationForEffectiveTempo();

    if (onTempoDisplayChanged)
        onTempoDisplayChanged (getEffectiveTempo());
}

void PlaybackEngine::setTempo (double bpm)
{
    // The negated comparison rejects NaN as well as zero and negative values; isfinite catches
    // infinity.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
    {
        LogManager::info ("PlaybackEngine::setTempo - WARNING: Invalid tempo: " + juce::String (bpm, 6, false));
        return;
    }

    // The engine's tempo follows the session on the next position update.
    if (auto link = enabledLink())
    {
        link->setTempo (bpm);
        return;
    }

    const double old = tempo.load();

    // Setting the same tempo again must not interrupt the synth by routing everything anew.
    if (std::abs (old - bpm) <= 0.01)
        return;

    // Stored before the duration is computed, since getEffectiveTempo reads it. With a master
    // tempo switched on, the effective tempo and so the duration stay the same.
    tempo.store (bpm);
    LogManager::debug ("PlaybackEngine::setTempo - Tempo changed from " + juce::String (old) + " to " + juce::String (bpm) + " BPM");

    if (sequence.getNumEvents() > 0 && ticksPerQuarterNote > 0)
    {
        // At the tempo the outputs are scheduled with, so that speed and master tempo hold,
        // and from the sequence also when the library does not know the file.
        const double t = getEffectiveTempo();
        const double oldDuration = duration.load();

        double candidate = resolvePlaybackDurationSeconds (sequence, ticksPerQuarterNote, fileTempo.load(), t,
                                                           juce::File (currentFilePath).getFileName(), "setTempo");

        // An unresolved length keeps the old duration, because a duration of 0 would not be a
        // playable one.
        if (candidate <= 0.0)
            candidate = oldDuration;

        if (std::abs (oldDuration - candidate) > 0.01)
            LogManager::debug ("PlaybackEngine::setTempo - Duration recalculated from " + juce::String (oldDuration, 2) + "s to " + juce::String (candidate, 2) + "s");

        duration.store (candidate);
    }

    reportHeardTempo();

    // Only the internal synth is routed again; for the other outputs the new tempo and duration
    // are merely stored.
    if (playState != Playing || audioOutputManager == nullptr || audioOutputManager->getOutputMode() != AudioOutputManager::InternalSynth)
        return;

    LogManager::info ("PlaybackEngine::setTempo - Re-routing MIDI to internal synth with new tempo");
    // The playhead is read before the buffer is cleared, so the new schedule continues from where
    // the sound was.
    updatePosition();
    double p = position;

    if (loopRegionEnabled.load())
        p = juce::jlimit (loopRegionStart.load(), juce::jmax (loopRegionStart.load(), loopRegionEnd.load()), p);
    else
        p = juce::jlimit (0.0, juce::jmax (0.0, duration.load()), p);

    audioOutputManager->clearMidiBuffer();
    routeToOutput (p); // the whole chain of the current output, as play builds it
    position = p;
    // Position and start time move together, so elapsed clock time keeps matching the position.
    playStartTime = now() - p;
    LogManager::info ("PlaybackEngine::setTempo - MIDI re-routed with tempo: " + juce::String (bpm) + " BPM, position adjusted to " + juce::String (p, 2) + "s");
}

void PlaybackEngine::recalcDurationForEffectiveTempo()
{
    const double t = getEffectiveTempo();

    // Without a valid tempo, duration and region stay as they were.
    if (t <= 0.0)
        return;

    const double old = duration.load();

    // The same rule as loading, at the new tempo: an end-of-track tail never lengthens it.
    if (sequence.getNumEvents() > 0 && ticksPerQuarterNote > 0)
        duration.store (resolvePlaybackDurationSeconds (sequence, ticksPerQuarterNote, fileTempo.load(), t,
                                                        juce::File (currentFilePath).getFileName(),
                                                        "recalcDurationForEffectiveTempo"));

    const double fresh = duration.load();

    // Both lengths must be above 1 ms, since their ratio would otherwise be meaningless or divide
    // by zero.
    if (loopRegionEnabled.load() && old > 0.001 && fresh > 0.001)
    {
        // The region is held in seconds as played, so it has to shrink or grow with the duration
        // to cover the same bars. Going from 8 s to 4 s, a region of 2-6 s becomes 1-3 s.
        const double ratio = fresh / old;
        const double start = juce::jlimit (0.0, fresh, loopRegionStart.load() * ratio);
        double end = juce::jlimit (0.0, fresh, loopRegionEnd.load() * ratio);

        // A region squeezed below 10 ms is widened to that, though never past the end of the file.
        if (end - start < 0.01)
            end = juce::jmin (fresh, start + 0.01);

        loopRegionStart.store (start);
        loopRegionEnd.store (end);
    }
}
