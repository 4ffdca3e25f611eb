/*
 * Fills the two gutters with their drag, zoom and play buttons, and ties loop regions on the
 * thumbnails and in the piano roll to the LoopRegionStore. A region is always stored under its
 * owner, the reference or the selected file, even when a temporary copy is what is dragged, shown
 * or played. An edit is first saved to the store and then passed to handleStoredLoopRegionChanged,
 * which reads it back and updates the thumbnail, gutter, running playback and piano roll. Fitted
 * copies for dragging and for the detail view are written to temp files, with the owner's own file
 * as the fallback when that fails.
 */
#include "VivarOraModal.h"

#include "chordfit/ChordFitFiles.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "platform/AppPaths.h"
#include "playback/LoopRegionCut.h"
#include "playback/LoopRegionStore.h"

//==============================================================================
// Gutters

void VivarOraModal::configureReferenceGutter()
{
    configureGutter (true);
}

void VivarOraModal::configurePreviewGutter()
{
    configureGutter (false);
}

// Builds the whole button set anew from the playing flags and the stored region, so it has to run
// again after either changes. A flag set after this call leaves the old Play or Stop on show.
void VivarOraModal::configureGutter (bool reference)
{
    auto& gutter = reference ? referenceGutter : previewGutter;
    const auto owner = reference ? session.getReferencePath() : selectedMidiFilePath;

    if (owner.isEmpty())
    {
        gutter.setButtons ({});
        return;
    }

    const juce::String side = reference ? "reference" : "preview";
    const bool hasLoop = storedLoopRegion (owner).has_value();
    const bool playing = reference ? referencePlaying : previewPlaying;

    std::vector<ThumbnailGutter::ButtonConfig> buttons (3);
    auto& drag = buttons[0];
    drag.id = hasLoop ? "drag_loop" : "drag";
    drag.label = hasLoop ? "Drag loop" : "Drag";
    drag.tooltip = hasLoop ? "Drag " + side + " loop region" : "Drag " + side + " MIDI file";
    // A click on the drag button does nothing; only the start of a drag acts.
    drag.onClick = [] {};
    drag.onDragStart = [this, reference] { dragOut (reference); };

    auto& zoom = buttons[1];
    zoom.id = "zoom";
    zoom.label = "Zoom";
    zoom.tooltip = "View in piano roll";
    zoom.icon = zoomButtonImage;
    zoom.onClick = [this, reference] {
        // The path is looked up at the click, not when the button was built, so the button follows
        // a later change of file.
        const auto path = reference ? session.getReferencePath() : selectedMidiFilePath;
        if (path.isNotEmpty())
            openPianoRollDetail (path, ! reference);
    };

    auto& play = buttons[2];
    play.id = playing ? "stop" : "play";
    play.label = playing ? "Stop" : "Play";
    play.tooltip = playing ? (reference ? "Stop playback" : "Stop preview playback")
                           : (reference ? "Play reference file" : "Play mapped preview");
    play.onClick = [this, reference] { reference ? toggleReferencePlayback() : togglePreviewPlayback(); };

    gutter.setButtons (buttons);
}

juce::File VivarOraModal::fileToDragOut (bool reference)
{
    const auto owner = reference ? session.getReferencePath() : selectedMidiFilePath;
    if (owner.isEmpty() || ! mayBeRead (owner, ": nothing was dragged"))
        return {};

    const auto region = storedLoopRegion (owner);
    // Hands back the source uncut both without a stored region and when the cut left no file, so a
    // drag then gives the whole file rather than nothing.
    auto cutToRegion = [&region] (const juce::File& source) {
        if (! region)
            return source;
        const auto target = AppPaths::getUserTempFolder().getChildFile (source.getFileNameWithoutExtension() + "_loop.mid");
        const auto cut = LoopRegionCut::cutFile (source, region->first, region->second, 0.0, target);
        return cut.existsAsFile() ? cut : source;
    };

    auto dragged = juce::File (owner);
    juce::MidiFile selected;
    // Only the preview is fitted, and only while chord fit is active. If reading or writing fails,
    // dragged stays the owner's own file. The cut to the region comes afterwards and works on
    // whichever of the two was chosen.
    if (! reference && session.isActive() && ChordFitFiles::read (owner, selected))
    {
        const auto name = ChordFitFiles::fittedCopyName (juce::File (owner).getFileNameWithoutExtension(), session.getMode());
        const auto copy = ChordFitFiles::fittedDragCopy (selected, session.getChords(), session.getMode(), name);
        if (const auto written = ChordFitFiles::writeToTemp (copy, name + ".mid"); written.existsAsFile())
            dragged = written;
    }

    dragged = cutToRegion (dragged);
    // A copy made here is for other applications; dropped back on this window it must not
    // become the reference (a temporary path in the settings and the recent list).
    if (dragged.getFullPathName() != owner)
        ownDragCopies.addIfNotAlreadyThere (dragged.getFullPathName());
    return dragged;
}

void VivarOraModal::dragOut (bool reference)
{
    const auto dragged = fileToDragOut (reference);
    // The existence check also covers the invalid File returned when there is no owner or it may
    // not be read.
    if (dragged.existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (dragged.getFullPathName()), false,
                                                                    reference ? &referenceGutter : &previewGutter);
}

//==============================================================================
// Loop regions on the thumbnails

void VivarOraModal::bindLoopEditing (bool reference)
{
    auto& canvas = reference ? referenceThumbnail : previewThumbnail;
    const auto owner = reference ? session.getReferencePath() : selectedMidiFilePath;

    if (owner.isEmpty())
    {
        // The old callbacks hold the path of an earlier owner by value; left in place, they would
        // go on writing regions for a file no longer shown here.
        canvas.onSeek = nullptr;
        canvas.snapPosition = nullptr;
        canvas.onLoopRegionChanged = nullptr;
        canvas.onLoopRegionCleared = nullptr;
        canvas.setLoopRegion (0.0f, 1.0f, false);
        return;
    }

    canvas.onSeek = [this, reference] (float position) { seekOwner (reference, position); };

    // The grid is the owner's, read once per binding rather than per mouse move.
    juce::MidiFile ownerFile;
    const bool readable = ChordFitFiles::read (owner, ownerFile);
    // The lambda keeps its own copy of the MIDI file, as ownerFile ends with this function. For an
    // unreadable file there is no grid and the position is only clamped to 0..1.
    canvas.snapPosition = [ownerFile, readable] (float f) {
        return readable ? ChordFitFiles::snapToQuarterNotes (ownerFile, f) : juce::jlimit (0.0f, 1.0f, f);
    };
    // The owner is captured by value, so an edit goes to the file that was bound. After a change
    // of file this binding has to be made again.
    canvas.onLoopRegionChanged = [this, owner, reference] (float start, float end) {
        {
            LoopRegionStore store;
            store.load();
            store.setRegion (owner, start, end);
            store.saveNow();
        }
        // This must follow saveNow(): the handler loads the region from disk through a store of
        // its own and would otherwise find the old one.
        handleStoredLoopRegionChanged (owner, reference);
    };
    canvas.onLoopRegionCleared = [this, owner, reference] {
        {
            LoopRegionStore store;
            store.load();
            store.removeRegion (owner);
            store.saveNow();
        }
        handleStoredLoopRegionChanged (owner, reference);
    };

    const auto region = storedLoopRegion (owner);
    canvas.setLoopRegion (region ? region->first : 0.0f, region ? region->second : 1.0f, region.has_value());
}

// Starts the side first when it is not playing. The route is chosen only after that, because the
// start decides whether pluginPlaybackActive is set. Plug-ins take the fraction as it is, while
// the engine needs it turned into a position and is left alone until it has a duration.
void VivarOraModal::seekOwner (bool reference, float position)
{
    if (! (reference ? referencePlaying : previewPlaying))
        reference ? toggleReferencePlayback() : togglePreviewPlayback();

    if (pluginPlaybackActive && services.ipcServer != nullptr)
        services.ipcServer->sendSeekCommand (position);
    else if (services.engine != nullptr && services.engine->duration.load() > 0.0)
        services.engine->setPosition (services.engine->positionAtFraction (position));
}

// The common path for region edits made on a thumbnail or in the piano roll. The region is not
// passed in but read back from the store, so callers must have saved it. An empty owner is
// ignored.
void VivarOraModal::handleStoredLoopRegionChanged (const juce::String& owner, bool reference)
{
    if (owner.isEmpty())
        return;

    const auto region = storedLoopRegion (owner);
    auto& canvas = reference ? referenceThumbnail : previewThumbnail;
    // While the user is dragging on the canvas its region is left as drawn, since setting the
    // stored one would pull it from under the mouse.
    if (canvas.getDragMode() == ThumbnailCanvas::DragMode::None)
    {
        if (region)
            canvas.setLoopRegion (juce::jlimit (0.0f, 1.0f, region->first), juce::jlimit (0.0f, 1.0f, region->second), true);
        else
            canvas.setLoopRegion (0.0f, 1.0f, false);
        canvas.repaint();
    }

    configureGutter (reference);

    // Compares owners, not the path being played: with chord fit active the played file may be a
    // temporary context file, while the region belongs to the reference or the selected file.
    // Merged playback has no single owner and keeps running without a region.
    if (! loopOwnerIsMerged && loopOwnerPath == owner)
    {
        // Plug-in playback names its own path; otherwise the engine's current file is taken.
        // Without an engine and with nothing on the plug-ins this is empty, and no region is
        // applied.
        const auto playing = pluginPlaybackPath.isNotEmpty() || services.engine == nullptr ? pluginPlaybackPath
                                                                                           : services.engine->currentFilePath;
        if (playing.isNotEmpty())
            applyLoopRegionToCurrentPlayback (playing, owner);
    }

    if (pianoRollDetail != nullptr && pianoRollOwnerPath == owner)
        pianoRollDetail->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);

    if (onLoopRegionChanged)
        onLoopRegionChanged (owner);
}

//==============================================================================
// The piano-roll detail

void VivarOraModal::openPianoRollDetail (const juce::String& path, bool isPreview)
{
    if (path.isEmpty() || ! createPianoRoll || ! mayBeRead (path, ": nothing was opened"))
        return;

    // Removes the copy made for the previous detail before a new one is written.
    if (pianoRollTempFile != juce::File())
        pianoRollTempFile.deleteFile();

    auto detailPath = path;
    juce::MidiFile file;
    if (isPreview && session.isActive() && ChordFitFiles::read (path, file))
    {
        const auto& chords = session.getChords();
        if (chords.progressionLengthTicks > 0)
        {
            // Converts the progression's length to the file's resolution. With 7680 ticks at 480
            // per quarter and a file at 96 per quarter, the target is 7680 * 96 / 480 = 1536
            // ticks, 16 quarters in both. The cast comes first so that the product is computed in
            // 64 bits; a ppq of zero or less counts as 480.
            const auto target = (int64_t) chords.progressionLengthTicks * ChordFitFiles::ticksPerQuarter (file) / (chords.ppq > 0 ? chords.ppq : 480);
            // Only a file shorter than the progression is extended; a longer one keeps its length.
            if (ChordFitFiles::lengthTicks (file) < target)
                file = ChordFitFiles::extend (file, (int) target, 0);
        }
        const auto fitted = MidiAlgorithms::VivarOraProcessor::applyVivarOraToFile (file, chords, session.getMode(), true, true);
        pianoRollTempFile = AppPaths::getUserTempFolder().getChildFile (ChordFitFiles::pianoRollFileName);
        // If the fitted copy cannot be written, detailPath still names the unfitted file, which is
        // shown instead.
        if (const auto written = ChordFitFiles::writeToTemp (fitted, ChordFitFiles::pianoRollFileName); written.existsAsFile())
            detailPath = written.getFullPathName();
    }

    if (pianoRollDetail == nullptr)
        pianoRollDetail = createPianoRoll();
    if (pianoRollDetail == nullptr)
        return;

    const auto owner = isPreview ? selectedMidiFilePath : session.getReferencePath();
    pianoRollOwnerPath = owner;

    // The flag is shared and captured by value, so it can still be read once this window is gone.
    // True means leave at once without touching a member.
    pianoRollDetail->onClose = [this, alive = destroyedFlag] {
        // The piano roll is still inside its own close: let it return before it goes.
        juce::MessageManager::callAsync ([this, alive] {
            if (alive->load())
                return;
            if (pianoRollTempFile != juce::File())
                pianoRollTempFile.deleteFile();
            pianoRollOwnerPath = {};
            pianoRollDetail.reset();
        });
    };
    pianoRollDetail->onPlayStop = [this, isPreview] { isPreview ? togglePreviewPlayback() : toggleReferencePlayback(); };
    pianoRollDetail->onLoopRegionChanged = [this, owner, isPreview] (double, double, bool whole, float start, float end) {
        if (owner.isEmpty())
            return;
        {
            LoopRegionStore store;
            store.load();
            // A region over the whole file is removed rather than stored as 0..1, so
            // storedLoopRegion finds none and the gutter offers "Drag" instead of "Drag loop".
            if (whole)
                store.removeRegion (owner);
            else
                store.setRegion (owner, start, end);
            store.saveNow();
        }
        handleStoredLoopRegionChanged (owner, ! isPreview);
    };

    if (auto* top = getTopLevelComponent(); top != nullptr)
    {
        // A detail that is already open is only raised and then given the new file below.
        if (pianoRollDetail->getParentComponent() == top)
        {
            pianoRollDetail->toFront (true);
        }
        else
            pianoRollDetail->show (*top);
    }

    double tempo = 120.0;
    int fileId = -1;
    if (services.database != nullptr)
        if (const auto record = services.database->getFileByPath (path))
        {
            tempo = record->tempo > 0 ? record->tempo : 120.0;
            fileId = record->id;
        }

    // The preview goes in without its library id even when a record was found, as detailPath may
    // then be a fitted copy and not the library's file.
    pianoRollDetail->setFile (detailPath, isPreview ? -1 : fileId, {}, {});
    pianoRollDetail->setTempo (tempo);
    pianoRollDetail->setPlayhead (0.0f);
    // Looked up by the owner, because regions are not stored under the temporary copy's path.
    const auto region = storedLoopRegion (owner);
    pianoRollDetail->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
}
