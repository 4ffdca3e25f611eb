/*
 * Runs the window's three auditions, reference, preview and both together, of which at most one
 * plays at a time. Each toggle notes whether its side was playing, stops everything, and starts
 * again only if it was not. A start goes to the connector plug-ins when they are selected and
 * connected, otherwise to the engine, and in either case may play a temporary file in place of the
 * owner's. The engine's positions or the plug-ins' progress reports set progressTarget, and the
 * timer eases the thumbnails towards it. stopAllPlayback undoes the engine's modal mode and chord
 * fit bypass, which the starts set.
 */
#include "VivarOraModal.h"

#include "chordfit/ChordFitFiles.h"
#include "config/LogManager.h"
#include "link/AppIPCServer.h"
#include "playback/AudioOutputManager.h"
#include "playback/LoopRegionStore.h"

namespace
{
juce::String yesNo (bool b)
{
    return b ? "yes" : "no";
}

juce::String outputName (const AudioOutputManager* output)
{
    if (output == nullptr)
        return "Unknown";
    switch (output->getOutputMode())
    {
    case AudioOutputManager::Plugin:
        return "Plugin";
    case AudioOutputManager::InternalSynth:
        return "InternalSynth";
    case AudioOutputManager::Drumkit:
        return "Drumkit";
    case AudioOutputManager::SystemSynth:
        return "SystemSynth";
    }
    // Reached only for a mode the switch does not name.
    return "Unknown";
}
} // namespace

//==============================================================================
std::optional<std::pair<float, float>> VivarOraModal::storedLoopRegion (const juce::String& path)
{
    if (path.isEmpty())
        return std::nullopt;
    LoopRegionStore store;
    store.load();
    if (const auto region = store.getRegion (path))
        return std::pair (region->start, region->end);
    return std::nullopt;
}

// Plug-in mode alone is not enough: with no plug-in connected the answer is false and the audition
// is played by the engine.
bool VivarOraModal::usesPluginRoute() const
{
    return services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::Plugin && services.ipcServer != nullptr && services.ipcServer->getConnectedPluginCount() > 0;
}

// Writes the temporary file that is played in place of the owner's while chord fit is active. No
// value means "play the owner's file as it is", which is how startSingle takes it, so a failed
// read or write still leaves something to hear. The selected file is needed for the reference as
// well, since its context is built from both.
std::optional<juce::String> VivarOraModal::buildContextFile (bool reference) const
{
    if (! session.isActive())
        return std::nullopt;

    juce::MidiFile selected, referenceFile;
    if (! ChordFitFiles::read (selectedMidiFilePath, selected))
        return std::nullopt;

    std::optional<juce::MidiFile> context;
    if (reference)
    {
        if (! ChordFitFiles::read (session.getReferencePath(), referenceFile))
            return std::nullopt;
        context = ChordFitFiles::referenceContext (referenceFile, selected, session.getChords());
    }
    else
    {
        context = ChordFitFiles::previewContext (selected, session.getChords());
    }

    if (! context)
        return std::nullopt;

    const auto written = ChordFitFiles::writeToTemp (*context, reference ? ChordFitFiles::referenceContextFileName
                                                                         : ChordFitFiles::previewContextFileName);
    if (written == juce::File())
        return std::nullopt;
    return written.getFullPathName();
}

// Returns an empty string when either file cannot be read or the result cannot be written. The
// melody is fitted during the merge, with the session's state and mode, so the file has to be
// played with the engine's chord fit bypassed.
juce::String VivarOraModal::buildMergedFile() const
{
    juce::MidiFile reference, selected;
    if (! ChordFitFiles::read (session.getReferencePath(), reference) || ! ChordFitFiles::read (selectedMidiFilePath, selected))
        return {};

    const auto merged = ChordFitFiles::merge (reference, selected, session.getChords(), session.isActive(), session.getMode());
    const auto written = ChordFitFiles::writeToTemp (merged.file, ChordFitFiles::mergedFileName);
    LogManager::info ("[VivarOra:PlayBoth] " + juce::File (session.getReferencePath()).getFileName() + "(" + juce::String (merged.referenceEnd) + ") + " + juce::File (selectedMidiFilePath).getFileName() + "(" + juce::String (merged.selectedEnd) + ")");
    return written == juce::File() ? juce::String() : written.getFullPathName();
}

//==============================================================================
void VivarOraModal::toggleReferencePlayback()
{
    if (services.engine == nullptr || session.getReferencePath().isEmpty())
        return;
    // Must be read before stopAllPlayback, which clears the flag; read afterwards, a click on Stop
    // would start the file again.
    const bool wasPlaying = referencePlaying;
    stopAllPlayback();
    if (! wasPlaying && mayBeRead (session.getReferencePath(), ": nothing was played"))
        startSingle (true);
}

void VivarOraModal::togglePreviewPlayback()
{
    if (services.engine == nullptr || selectedMidiFilePath.isEmpty())
        return;
    const bool wasPlaying = previewPlaying;
    stopAllPlayback();
    if (! wasPlaying && mayBeRead (selectedMidiFilePath, ": nothing was played"))
        startSingle (false);
}

// Hands the file to the plug-ins and records what is playing, but does not start it: the caller
// sends the loop region, any seek and then the play command. An empty owner marks merged playback.
// The engine and the IPC server are used unchecked, so callers must have made sure of both.
bool VivarOraModal::startOnPlugins (const juce::String& playPath, const juce::MidiFile& file, const juce::String& owner)
{
    services.engine->setModalPlaybackMode (true, this);
    services.ipcServer->sendStopCommand();
    // Keeps the stop command 50 ms ahead of the new file. The wait blocks the message thread.
    juce::Thread::sleep (50);
    services.ipcServer->sendMidiFileToAllPlugins (playPath, file);
    if (services.progress != nullptr)
        services.progress->switchToPluginMode (0, playPath, ChordFitFiles::durationAt120 (playPath));
    pluginPlaybackActive = true;
    pluginPlaybackPath = playPath;
    loopOwnerPath = owner;
    loopOwnerIsMerged = owner.isEmpty();
    return true;
}

void VivarOraModal::startSingle (bool reference)
{
    auto& engine = *services.engine;
    const auto owner = reference ? session.getReferencePath() : selectedMidiFilePath;
    // From here on two paths matter: playPath is what sounds, perhaps a context file, and owner is
    // the file whose loop region applies.
    const auto playPath = buildContextFile (reference).value_or (owner);
    const auto region = storedLoopRegion (owner);
    const float startFraction = region ? juce::jlimit (0.0f, 1.0f, region->first) : 0.0f;
    const auto instrument = reference ? referenceInstrument : previewInstrument;
    const juce::String what = reference ? "Reference" : "Preview";

    // A reference fitted to its own chords would be a different progression.
    engine.setChordFitBypassed (reference);

    juce::MidiFile file;
    // If playPath cannot be read here, the start falls through to the engine below.
    if (usesPluginRoute() && ChordFitFiles::read (playPath, file))
    {
        startOnPlugins (playPath, file, owner);
        // The region and the start position go out before the play command, so that playback
        // begins inside the loop. A region of 0.25 to 0.5 sends a seek to 0.25; one that begins at
        // 0 needs no seek.
        syncLoopRegionToPlugins (playPath, owner);
        if (startFraction > 0.0f)
            services.ipcServer->sendSeekCommand (startFraction);
        services.ipcServer->sendPlayCommand();
        services.output->pluginPlaybackActive = true;
        (reference ? referencePlaying : previewPlaying) = true;
        // Both values are set together, so the progress starts at the loop's beginning instead of
        // gliding there from the last position.
        progressTarget = displayedProgress = startFraction;
        startTimer (16);
        reference ? configureReferenceGutter() : configurePreviewGutter();
        LogManager::info ("VivarOraModal: " + what + " playback via plugin");
        return;
    }

    engine.setModalPlaybackMode (true, this);
    engine.setLoop (true);
    if (! engine.loadFileFromPath (playPath))
    {
        LogManager::info ("[VivarOra] ERROR: loadFileFromPath FAILED for " + what.toLowerCase());
        return;
    }
    setSynthInstrument (1, instrument);
    LogManager::info ("[VivarOra] " + what + " play: " + juce::File (playPath).getFileName() + " instr=" + juce::String (instrument));

    // Relies on stopAllPlayback having cleared loopOwnerIsMerged: were it still set from "Play
    // Both", the region would be cleared here instead of applied. It also comes after the load, as
    // the engine's duration is needed to place the region.
    applyLoopRegionToCurrentPlayback (playPath, owner);
    if (startFraction > 0.0f && engine.duration.load() > 0.0)
        engine.setPosition (engine.positionAtFraction (startFraction));
    engine.play();

    // The flags are set only once the engine really plays, so after a failed start the gutter
    // still offers Play.
    if (engine.getPlayState() != PlaybackEngine::Playing)
        return;

    loopOwnerPath = owner;
    loopOwnerIsMerged = false;
    (reference ? referencePlaying : previewPlaying) = true;
    progressTarget = displayedProgress = startFraction;
    startTimer (16);
    reference ? configureReferenceGutter() : configurePreviewGutter();
}

void VivarOraModal::toggleBothPlayback()
{
    if (services.engine == nullptr)
        return;
    if (session.getReferencePath().isEmpty() || selectedMidiFilePath.isEmpty())
    {
        LogManager::info ("VivarOraModal: Cannot play both - missing reference or preview file");
        return;
    }

    const bool wasPlaying = bothPlaying;
    stopAllPlayback();
    // wasPlaying is tested first, so a click that only stops does not ask whether the files may be
    // read.
    if (wasPlaying || ! mayBeRead (session.getReferencePath(), ": nothing was played") || ! mayBeRead (selectedMidiFilePath, ": nothing was played"))
        return;

    mergedFilePath = buildMergedFile();
    if (mergedFilePath.isEmpty())
    {
        LogManager::info ("VivarOraModal: Failed to create merged MIDI file");
        return;
    }

    const bool plugin = usesPluginRoute();
    LogManager::info ("VivarOraModal: Play Both - mode=" + outputName (services.output) + ", refDuration=" + juce::String (referenceDurationSeconds, 2) + ", prevDuration=" + juce::String (previewDurationSeconds, 2));
    LogManager::info ("VivarOraModal: Plugin check - hasAOM=" + yesNo (services.output != nullptr) + ", isPluginMode=" + yesNo (services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::Plugin) + ", hasIPC=" + yesNo (services.ipcServer != nullptr) + ", pluginCount=" + juce::String (services.ipcServer != nullptr ? services.ipcServer->getConnectedPluginCount() : 0) + ", usePlugin=" + yesNo (plugin));

    auto& engine = *services.engine;
    // The merged melody is fitted already and the reference must stay as written.
    engine.setChordFitBypassed (true);

    if (plugin)
    {
        juce::MidiFile merged;
        if (! ChordFitFiles::read (mergedFilePath, merged))
        {
            LogManager::info ("VivarOraModal: Failed to read merged file for Plugin playback");
            return;
        }
        // The empty owner makes this merged playback, so progress is later taken as a share of the
        // whole file and not of a loop.
        startOnPlugins (mergedFilePath, merged, {});
        // Tells the plug-ins that no loop region applies to the merged file, whatever is stored
        // for its two sources.
        services.ipcServer->sendLoopRegionUpdateNormalized (mergedFilePath, 0.0f, 1.0f, false);
        services.ipcServer->sendPlayCommand();
        services.output->pluginPlaybackActive = true;
        bothPlaying = true;
        progressTarget = displayedProgress = 0.0;
        startTimer (16);
        playBothButton.setButtonText ("Stop");
        LogManager::info ("VivarOraModal: Play Both started via Plugin IPC");
        return;
    }

    LogManager::info ("[VivarOra] toggleBothPlayback - local playback path");
    engine.setModalPlaybackMode (true, this);
    engine.setLoop (true);
    if (! engine.loadFileFromPath (mergedFilePath))
    {
        LogManager::info ("[VivarOra] ERROR: loadFileFromPath FAILED for merged file");
        return;
    }
    engine.clearLoopRegion();
    // No owner and the merged flag together keep an edit of either file's region, made while both
    // play, away from this playback.
    loopOwnerPath = {};
    loopOwnerIsMerged = true;
    // The two sides keep separate instruments: the reference's on channel 1, the preview's on
    // channel 2.
    setSynthInstrument (1, referenceInstrument);
    setSynthInstrument (2, previewInstrument);
    engine.play();

    if (engine.getPlayState() != PlaybackEngine::Playing)
    {
        LogManager::info ("VivarOraModal: Play Both failed to start playback");
        return;
    }

    referenceDurationSeconds = previewDurationSeconds = engine.duration.load();
    LogManager::info ("VivarOraModal: Play Both - actualDuration=" + juce::String (referenceDurationSeconds, 2));
    bothPlaying = true;
    progressTarget = displayedProgress = 0.0;
    startTimer (16);
    playBothButton.setButtonText ("Stop");
}

// Serves both the start of a file and an edit made while it plays. Merged playback never has a
// region, the plug-in route gets it as fractions, and the engine gets it in its own positions.
void VivarOraModal::applyLoopRegionToCurrentPlayback (const juce::String& playPath, const juce::String& owner)
{
    auto* engine = services.engine;
    if (engine == nullptr)
        return;
    if (loopOwnerIsMerged)
        return engine->clearLoopRegion();
    if (pluginPlaybackActive || usesPluginRoute())
        return syncLoopRegionToPlugins (playPath, owner);

    const auto region = storedLoopRegion (owner);
    const auto duration = engine->duration.load();
    if (! region)
        engine->clearLoopRegion();
    else if (duration > 0.0)
    {
        // Places on the picture, whose time follows the file's tempo map.
        const auto start = juce::jlimit (0.0, duration, engine->positionAtFraction (region->first));
        // The end is clamped to no less than the start. With a duration of 8, a start of 6 and an
        // end of 4, the end becomes 6, so the engine is never given a reversed region.
        engine->setLoopRegion (start, juce::jlimit (start, duration, engine->positionAtFraction (region->second)));
    }
}

// The region is looked up by owner but sent under playPath, the file the plug-ins were given.
// Without a stored region the full range is sent with the loop switched off, which replaces one
// sent earlier.
void VivarOraModal::syncLoopRegionToPlugins (const juce::String& playPath, const juce::String& owner)
{
    if (services.ipcServer == nullptr || playPath.isEmpty())
        return;
    if (const auto region = storedLoopRegion (owner))
        services.ipcServer->sendLoopRegionUpdateNormalized (playPath, region->first, region->second, true);
    else
        services.ipcServer->sendLoopRegionUpdateNormalized (playPath, 0.0f, 1.0f, false);
}

//==============================================================================
void VivarOraModal::stopAllPlayback()
{
    // Depends on the output mode and not on this window's own flag, so in plug-in mode the stop
    // command goes out even when the window started nothing.
    if (services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::Plugin)
    {
        if (services.ipcServer != nullptr)
            services.ipcServer->sendStopCommand();
        services.output->pluginPlaybackActive = false;
    }
    // Tested before the flag is cleared below: the coordinator is stopped only if this window had
    // started plug-in playback.
    if (pluginPlaybackActive && services.progress != nullptr)
        services.progress->stopPlayback();

    pluginPlaybackActive = false;
    pluginPlaybackPath = loopOwnerPath = {};
    loopOwnerIsMerged = false;

    if (auto* engine = services.engine)
    {
        engine->panic();
        engine->clearLoopRegion();
        // Gives the engine back to the rest of the application. A bypass left on would keep chord
        // fit from applying to files played outside this window.
        engine->setModalPlaybackMode (false, nullptr);
        engine->setChordFitBypassed (false);
    }

    resetPlayState();
}

void VivarOraModal::resetPlayState()
{
    // Cleared before the gutters are configured, because these choose between Play and Stop by the
    // same flags.
    referencePlaying = previewPlaying = bothPlaying = false;
    referenceThumbnail.setPlaybackProgress (0.0f);
    previewThumbnail.setPlaybackProgress (0.0f);
    configureReferenceGutter();
    configurePreviewGutter();
    if (playBothButton.getButtonText() != "Play Both")
        playBothButton.setButtonText ("Play Both");
}

//==============================================================================
void VivarOraModal::playbackStarted()
{
    LogManager::debug ("VivarOraModal::playbackStarted()");
    startTimer (16);
}

// Resets only the sides that were playing, so a second call does nothing more than log. The timer
// is not stopped here; it stops itself at its next tick, once no flag is set.
void VivarOraModal::playbackStopped()
{
    LogManager::debug ("VivarOraModal::playbackStopped - isPlayingReference=" + juce::String (referencePlaying ? "true" : "false") + ", isPlayingPreview=" + juce::String (previewPlaying ? "true" : "false") + ", isPlayingBoth=" + juce::String (bothPlaying ? "true" : "false"));

    if (referencePlaying)
    {
        referencePlaying = false;
        referenceThumbnail.setPlaybackProgress (0.0f);
        configureReferenceGutter();
    }
    if (previewPlaying)
    {
        previewPlaying = false;
        previewThumbnail.setPlaybackProgress (0.0f);
        configurePreviewGutter();
    }
    if (bothPlaying)
    {
        bothPlaying = false;
        progressTarget = displayedProgress = 0.0;
        // "Play Both" moves both thumbnails and has a button of its own, so the full reset is
        // used.
        resetPlayState();
        LogManager::debug ("VivarOraModal::playbackStopped - Play Both stopped, progress reset");
    }
}

void VivarOraModal::playbackFinished()
{
    LogManager::debug ("VivarOraModal::playbackFinished() called");
    playbackStopped();
}

void VivarOraModal::positionChanged (double seconds, double)
{
    // During plug-in playback the progress comes from progressUpdated, and the engine's position
    // must not overwrite it.
    if (pluginPlaybackActive || services.engine == nullptr)
        return;
    const auto duration = services.engine->duration.load();
    if (duration <= 0.0)
        return;
    // The engine converts the time to a fraction of the picture; seconds divided by duration would
    // drift from the notes in a file with tempo changes.
    progressTarget = services.engine->fractionAtPosition (seconds);
    if (pianoRollDetail != nullptr)
        pianoRollDetail->setPlayhead ((float) juce::jlimit (0.0, 1.0, progressTarget));
}

void VivarOraModal::progressUpdated (const ProgressCoordinator::ProgressData& data)
{
    if (! pluginPlaybackActive)
        return;
    // Ignores reports about a file other than the one handed over last, such as late ones for the
    // file before it.
    if (pluginPlaybackPath.isNotEmpty() && data.filePath != pluginPlaybackPath)
        return;

    // The plug-in reports its progress within the loop.
    double progress = juce::jlimit (0.0f, 1.0f, data.progress);
    if (! loopOwnerIsMerged)
    {
        if (const auto region = storedLoopRegion (loopOwnerPath))
        {
            const auto s = juce::jlimit (0.0f, 1.0f, region->first);
            const auto e = juce::jlimit (s, 1.0f, region->second);
            // Maps progress within the loop to a place in the whole file. With a region of 0.5 to
            // 0.75 and a reported 0.4, the result is 0.5 + 0.25 * 0.4 = 0.6. The region is read
            // from the store at each report, so an edit made during playback counts at once.
            if (s < e)
                progress = s + (e - s) * progress;
        }
    }
    progressTarget = progress;
    if (pianoRollDetail != nullptr)
        pianoRollDetail->setPlayhead ((float) progress);
}

void VivarOraModal::playbackStateChanged (PlaybackMode mode)
{
    // Acts only on the end of plug-in playback. When stopAllPlayback has already cleared the flag,
    // there is nothing left to do.
    if (mode != PlaybackMode::None || ! pluginPlaybackActive)
        return;
    pluginPlaybackActive = false;
    pluginPlaybackPath = loopOwnerPath = {};
    loopOwnerIsMerged = false;
    resetPlayState();
}

void VivarOraModal::timerCallback()
{
    // A step back of more than 0.03, as when a loop wraps from 0.75 to 0.25, is shown at once
    // instead of sliding backwards. Otherwise a fifth of the distance is covered per tick: from
    // 0.5 towards 0.6 the display goes to 0.52, then 0.536.
    if (progressTarget < displayedProgress - 0.03)
        displayedProgress = progressTarget;
    else
        displayedProgress += (progressTarget - displayedProgress) * 0.2;

    const auto shown = (float) juce::jlimit (0.0, 1.0, displayedProgress);
    if (referencePlaying || bothPlaying)
        referenceThumbnail.setPlaybackProgress (shown);
    if (previewPlaying || bothPlaying)
        previewThumbnail.setPlaybackProgress (shown);

    // The timer ends itself here, after which the code that clears the flags need not stop it.
    // Each start calls startTimer again.
    if (! referencePlaying && ! previewPlaying && ! bothPlaying)
    {
        LogManager::debug ("VivarOraModal::timerCallback - stopping timer (nothing playing)");
        stopTimer();
    }
}
