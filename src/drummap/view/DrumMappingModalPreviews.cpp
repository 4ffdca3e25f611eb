// The drum mapping editor's two previews: their pictures, gutters, playback through the
// engine or the plug-ins, loop regions and the piano-roll detail.
#include "DrumMappingModal.h"
#include "playback/OutputTransforms.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "midi/MidiFileUtils.h"
#include "panels/RightPanelIcons.h"
#include "pianoroll/view/PianoRollModal.h"
#include "playback/AudioOutputManager.h"
#include "playback/LoopRegionStore.h"
#include "table/DragOperationHandler.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "ui/TessaroMessageDialog.h"
#include "variations/view/ThumbnailLoopBinder.h"

namespace
{
// Reads the saved regions anew on each call instead of keeping a store, so a region saved through
// another LoopRegionStore a moment ago is found. The pair holds start and end as fractions of the
// file's length, 0 to 1. An empty path or a file with no saved region gives an empty optional,
// which callers treat as "loop the whole file".
std::optional<std::pair<float, float>> storedRegion (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    LoopRegionStore store;
    store.load();
    if (const auto region = store.getRegion (path))
        return std::make_pair (region->start, region->end);
    return {};
}
} // namespace

// An icon that fails to load is not fatal: configureGutters leaves out the zoom button without its
// icon, and the drum button unless both of its pictures are valid.
void DrumMappingModal::loadIcons()
{
    zoomIcon = RightPanelIcons::load ("zoom_button.png");
    drumOnIcon = RightPanelIcons::load ("drum_white.png");
    drumOffIcon = RightPanelIcons::load ("drum_grey.png");
}

DrumMappedFile::Octaves DrumMappingModal::octaves() const
{
    // The analysed shift of the source counts only while the automatic shift is on; otherwise the
    // default octave settings are used.
    auto read = autoShift() ? DrumMappedFile::Octaves{sourceAnalysis.octaveShift, true} : DrumMappedFile::Octaves{};
    // Looked up again on each call, so a changed classification takes effect with the next picture
    // or mapped file. Without a database or a source path the file counts as not classed as drums.
    read.classedAsDrums = database != nullptr && sourceMidiPath.isNotEmpty() && OutputTransforms::classedAsDrums (*database, sourceMidiPath);
    return read;
}

//==============================================================================
// Pictures and the mapped file

bool DrumMappingModal::sourceMayBeRead (const juce::String& ending)
{
    // True means the caller may go on. On a refusal the callback shows the reason in a dialog, so
    // callers just return without a message of their own. The ending, such as ": nothing was
    // played", tells the user what did not happen.
    return ! AwayPlaces::refuses (sourceMidiPath, AwayPlaces::Act::read, ending, [this] (const juce::String& why) {
        TessaroMessageDialog::show (this, "File Unavailable", why, nullptr);
    });
}

// Writes the source with the current rows applied, and returns the file or an empty juce::File on
// failure. With an output given, the file belongs to the caller. Without one it goes to the
// temporary folder and is remembered in mappedPreviewFile, which cleanupMappedPreviewFile deletes
// later.
juce::File DrumMappingModal::createMappedPreviewFile (const juce::File& output)
{
    const juce::File source (sourceMidiPath);
    if (sourceMidiPath.isEmpty() || ! source.existsAsFile())
        return {};
    // Only the last extension is cut, so a mapping "kit.v2.txt" gives "kit.v2", and a source
    // "groove.mid" then gets the title "groove - kit.v2". With no mapping name the title is the
    // source's name alone.
    const auto mappingStem = currentFileName.upToLastOccurrenceOf (".", false, false);
    const auto title = source.getFileNameWithoutExtension() + (mappingStem.isNotEmpty() ? " - " + mappingStem : juce::String());
    const auto target = output != juce::File() ? output
                                               : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                     .getChildFile (DrumMappedFile::previewFileName (source.getFileNameWithoutExtension(), mappingStem,
                                                                                                     juce::Time::getCurrentTime()));
    target.getParentDirectory().createDirectory();
    const auto written = DrumMappedFile::write (source, DrumMappingParser::toPlaybackMap (rows), target, octaves(), title);
    // After a failed write mappedPreviewFile keeps its old value, so a caller must look at the
    // returned file and not at the member.
    if (written == juce::File())
        LogManager::debug ("DrumMapping: Failed to create mapped file: " + target.getFullPathName());
    else if (output == juce::File())
        mappedPreviewFile = written;
    return written;
}

// Deletes both temporary files and empties their members, so a second call does nothing. An empty
// mappedPreviewFile also makes applyLoopRegionToCurrentPlayback name the source path to the
// plug-ins.
void DrumMappingModal::cleanupMappedPreviewFile()
{
    for (auto* file : {&mappedPreviewFile, &noteDragFile})
    {
        if (file->existsAsFile())
            file->deleteFile();
        *file = juce::File();
    }
}

void DrumMappingModal::regenerateThumbnails()
{
    const juce::File source (sourceMidiPath);
    juce::MidiFile midi;
    // Another drive's file at the source's place is not drawn for it.
    if (sourceMidiPath.isEmpty() || ! AwayPlaces::isRowsFile (sourceMidiPath) || ! loadMidiFileRobust (source, midi))
    {
        // Old pictures must not stay beside a source that can't be drawn. The gutters are still
        // rebuilt, because their buttons are greyed out when the path is empty or the file at that
        // place is another one.
        sourceCanvas.setImage ({});
        targetCanvas.setImage ({});
        configureGutters();
        return;
    }
    // A generator set from outside is preferred. Otherwise one is made at the first need and owned
    // by ownGenerator, while thumbnailGenerator only points to it, so ownGenerator has to live as
    // long as that pointer is used.
    if (thumbnailGenerator == nullptr)
    {
        ownGenerator = std::make_unique<ThumbnailGenerator>();
        thumbnailGenerator = ownGenerator.get();
    }

    const auto sourceImage = thumbnailGenerator->generateImageFromMidiData (midi, 270, 100);
    const auto map = DrumMappingParser::toPlaybackMap (rows);
    // The picture follows the application's switch; the mapped preview sound does not.
    const bool mappingOn = (config != nullptr ? config->getConfiguration().drumMappingEnabled : useDrumMapping) && ! map.empty();
    sourceCanvas.setImage (sourceImage);
    // The mapping is applied to the MIDI data in memory, so drawing needs no temporary file. With
    // the switch off or no usable rows, the target shows the very same image as the source.
    targetCanvas.setImage (mappingOn ? thumbnailGenerator->generateImageFromMidiData (DrumMappedFile::apply (midi, map, octaves()), 270, 100)
                                     : sourceImage);
    configureGutters();
}

// Rebuilds both button lists from scratch. Labels, enabled state, loop region and the play-or-stop
// choice are fixed into the buttons here, so this has to run again after each change of playback,
// region, source or mapping switch; otherwise a click would act on the old state.
void DrumMappingModal::configureGutters()
{
    const bool enabled = sourceMidiPath.isNotEmpty() && AwayPlaces::isRowsFile (sourceMidiPath);
    const auto sourceRegion = storedRegion (sourceMidiPath);
    const auto targetRegion = getActiveLoopRegionForSlot (PluginPreviewSlot::Target);
    // The callbacks live in the gutters and may run late, so each one checks this pointer before
    // it touches the modal.
    const auto safe = juce::Component::SafePointer<DrumMappingModal> (this);
    auto button = [enabled] (const juce::String& id, const juce::String& label, const juce::String& tooltip) {
        ThumbnailGutter::ButtonConfig b;
        b.id = id;
        b.label = label;
        b.tooltip = tooltip;
        b.enabled = enabled;
        return b;
    };

    std::vector<ThumbnailGutter::ButtonConfig> sourceButtons, targetButtons;
    for (const bool isSource : {true, false})
    {
        auto& list = isSource ? sourceButtons : targetButtons;
        const auto slot = isSource ? PluginPreviewSlot::Source : PluginPreviewSlot::Target;
        // The target's region can differ from the source's once it has been edited in the mapped
        // piano roll. The drag callback below keeps its own copy of the region.
        const auto region = isSource ? sourceRegion : targetRegion;
        const juce::String what = isSource ? "original" : "mapped";
        if (zoomIcon.isValid())
        {
            auto zoom = button ("zoom", "Zoom", "View detailed piano roll (" + what + ")");
            zoom.icon = zoomIcon;
            zoom.onClick = [safe, isSource] {
                if (safe != nullptr)
                    safe->openPianoRollDetail (isSource);
            };
            list.push_back (zoom);
        }
        auto drag = region ? button ("drag_loop", "Drag loop", isSource ? "Drag loop region to DAW or desktop" : "Drag mapped loop region to DAW or desktop")
                           : button ("drag", "Drag file", isSource ? "Drag original MIDI file to DAW or desktop" : "Drag mapped MIDI file to DAW or desktop");
        drag.onDragStart = [safe, isSource, region] {
            if (safe == nullptr || ! safe->sourceMayBeRead (": nothing was dragged"))
                return;
            // The mapped file is written when the drag starts, not when the button is built, so it
            // holds the rows as they are at that moment. A failed write returns an empty file, and
            // no drag begins.
            const auto file = isSource ? juce::File (safe->sourceMidiPath) : safe->createMappedPreviewFile();
            if (file.existsAsFile())
                safe->dragFile (file, region, isSource ? static_cast<juce::Component&> (safe->sourceGutter) : safe->targetGutter);
        };
        list.push_back (drag);
        if (! isSource && drumOnIcon.isValid() && drumOffIcon.isValid())
        {
            auto drum = button ("drum", "Drum mapping", "Toggle Use Drum Mapping");
            drum.icon = useDrumMapping ? drumOnIcon : drumOffIcon;
            drum.active = useDrumMapping;
            drum.onClick = [safe] {
                if (safe != nullptr)
                    safe->toggleDrumMapping();
            };
            list.push_back (drum);
        }
        const bool playing = isPreviewPlaying (slot);
        auto play = playing ? button ("stop", "Stop", isSource ? "Stop original preview" : "Stop mapped preview")
                            : button ("play", "Play", isSource ? "Play original preview" : "Play mapped preview");
        // The click does what the label said when the button was built: "Stop" stops, "Play"
        // starts this side. setPlaying rebuilds the gutters on each change, which keeps label and
        // action in step.
        play.onClick = [safe, isSource, playing] {
            if (safe == nullptr)
                return;
            if (playing)
                safe->stopPreview();
            else if (isSource)
                safe->previewSource();
            else
                safe->previewMapped();
        };
        list.push_back (play);
    }
    sourceGutter.setButtons (sourceButtons);
    targetGutter.setButtons (targetButtons);
    LogManager::debug ("DrumMappingModal: Gutter buttons configured - source=" + juce::String ((int) sourceButtons.size()) + ", target=" + juce::String ((int) targetButtons.size()));
}

// With a region only the cut-out part is dragged. If the cut can't be made, the whole file is
// dragged instead. The component is the gutter where the drag began.
void DrumMappingModal::dragFile (const juce::File& file, std::optional<std::pair<float, float>> region, juce::Component& from)
{
    auto dragged = file;
    if (region)
        if (const auto cut = DragOperationHandler::filterMidiByLoopRegion (file, region->first, region->second); cut.existsAsFile())
            dragged = cut;
    // The false says that the receiver may not move the file, only copy it; this matters because
    // the dragged file can be the user's original.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({dragged.getFullPathName()}, false, &from);
}

void DrumMappingModal::toggleDrumMapping()
{
    useDrumMapping = ! useDrumMapping;
    targetLabel.setText (useDrumMapping ? "Target/Mapped:" : "Target/Mapped: (Mapping not enabled! Click drum icon.)",
                         juce::dontSendNotification);
    targetLabel.setColour (juce::Label::textColourId, useDrumMapping ? juce::Colours::white : juce::Colour (0xffff0000));
    if (config != nullptr)
    {
        // The switch has to be saved before regenerateThumbnails runs, since that method reads the
        // configuration and looks at useDrumMapping only when there is no configuration.
        auto& c = config->getConfiguration();
        c.drumMappingEnabled = useDrumMapping;
        config->saveConfiguration (c);
    }
    regenerateThumbnails();
    if (onDrumMappingToggled)
        onDrumMappingToggled (useDrumMapping);
    configureGutters();
}

//==============================================================================
// Playing

bool DrumMappingModal::isPluginPlaybackAvailable() const
{
    // The output set on the modal goes first, then the engine's own. The start and stop of a
    // plug-in preview choose in the same order, so that the flag they set lands on the output
    // tested here.
    auto* output = audioOutputManager != nullptr ? audioOutputManager
                                                 : (playbackEngine != nullptr ? playbackEngine->audioOutputManager : nullptr);
    if (output == nullptr || output->getOutputMode() != AudioOutputManager::Plugin)
        return false;
    // Plug-in mode alone is not enough: with no plug-in connected nothing would sound, so the
    // answer is false and startPreview uses the engine.
    if (ipcServer != nullptr && ipcServer->getConnectedPluginCount() > 0)
        return true;
    LogManager::debug ("DrumMappingModal: Plugin mode selected but no plugin connected");
    return false;
}

bool DrumMappingModal::isPreviewPlaying (PluginPreviewSlot slot) const
{
    // None is ruled out first because both slots hold None while nothing plays, and the comparison
    // would then report None as playing.
    return slot != PluginPreviewSlot::None && (activePluginSlot == slot || enginePreviewSlot == slot);
}

void DrumMappingModal::previewSource()
{
    startPreview (PluginPreviewSlot::Source);
}

void DrumMappingModal::previewMapped()
{
    startPreview (PluginPreviewSlot::Target);
}

// Tries the plug-ins first and falls back to the engine. The engine is required even for the
// plug-in route, which borrows its modal mode and perhaps its output manager. At most one of
// activePluginSlot and enginePreviewSlot is set afterwards.
void DrumMappingModal::startPreview (PluginPreviewSlot slot)
{
    if (playbackEngine == nullptr || sourceMidiPath.isEmpty() || ! sourceMayBeRead (": nothing was played"))
        return;
    // Must come before the mapped file is made: stopping a mapped plug-in preview deletes
    // mappedPreviewFile, which would otherwise be the file about to be played.
    stopPreview();
    // Both routes play a file that already holds the mapping, so that the rows sound at
    // the octave settings shown; the application's own mapping stays out until the end.
    const auto file = slot == PluginPreviewSlot::Source ? juce::File (sourceMidiPath) : createMappedPreviewFile();
    if (file == juce::File())
        return;
    if (isPluginPlaybackAvailable() && startPluginPreview (slot, file))
        return;

    if (preview == nullptr)
        preview = std::make_unique<DrumPreviewMapping> (playbackEngine);
    preview->use ({}, false);
    // The modal listens to one engine at a time. The check keeps it from being added again at each
    // preview and moves it over when the engine has been replaced.
    if (listenedEngine != playbackEngine)
    {
        if (listenedEngine != nullptr)
            listenedEngine->removePlaybackListener (this);
        listenedEngine = playbackEngine;
        listenedEngine->addPlaybackListener (this);
    }
    playbackEngine->setModalPlaybackMode (true, this);
    playbackEngine->setLoop (true);
    // By now the modal mode and the application's mapping have been taken over, so a failed load
    // goes through stopEnginePreview to give both back. The slot is still None, so no border or
    // button changes.
    if (! playbackEngine->loadFileFromPath (file.getFullPathName()))
        return stopEnginePreview();
    // The region can be applied only once the file is loaded, because its fractions are turned
    // into seconds with the loaded file's duration. Playback starts last, so that it begins with
    // the loop in place.
    enginePreviewSlot = slot;
    applyLoopRegionToCurrentPlayback (slot);
    playbackEngine->play();
    setPlaying (slot, true);
}

// Call this only after isPluginPlaybackAvailable has returned true: ipcServer is used without a
// check. False means that nothing was sent and no state changed, so the caller can still play the
// file through the engine.
bool DrumMappingModal::startPluginPreview (PluginPreviewSlot slot, const juce::File& file)
{
    juce::MidiFile midi;
    if (! loadMidiFileRobust (file, midi))
    {
        LogManager::debug ("DrumMappingModal: Failed to load MIDI for plugin preview: " + file.getFileName());
        return false;
    }
    if (playbackEngine != nullptr)
    {
        playbackEngine->setModalPlaybackMode (true, this);
        playbackEngine->setLoop (true);
    }
    ipcServer->sendStopCommand();
    ipcServer->sendMidiFileToAllPlugins (file.getFullPathName(), midi);
    // Set before the region is applied, because applyLoopRegionToCurrentPlayback sends to the
    // plug-ins only when this slot is set and would otherwise change the engine's loop.
    activePluginSlot = slot;
    pluginPreviewUsesMappedFile = slot == PluginPreviewSlot::Target;
    applyLoopRegionToCurrentPlayback (slot);
    // A loop that starts later in the file needs a seek, or the first pass would begin outside it.
    // A region of 0.25 to 0.5 seeks to 0.25; one that starts at 0 needs none.
    if (const auto region = getActiveLoopRegionForSlot (slot); region && juce::jmin (region->first, 1.0f) > 0.0f)
        ipcServer->sendSeekCommand (juce::jmin (region->first, 1.0f));
    ipcServer->sendPlayCommand();
    if (auto* output = audioOutputManager != nullptr ? audioOutputManager : playbackEngine->audioOutputManager)
        output->pluginPlaybackActive = true;
    setPlaying (slot, true);
    LogManager::debug (juce::String ("DrumMappingModal: Starting ") + (slot == PluginPreviewSlot::Source ? "source" : "target") + " preview via plugin: " + file.getFileName());
    return true;
}

// Does nothing unless a plug-in preview is running, so stopPreview may call it at any time.
void DrumMappingModal::stopPluginPreview()
{
    if (activePluginSlot == PluginPreviewSlot::None)
        return;
    if (ipcServer != nullptr)
        ipcServer->sendStopCommand();
    if (auto* output = audioOutputManager != nullptr ? audioOutputManager : (playbackEngine != nullptr ? playbackEngine->audioOutputManager : nullptr))
        output->pluginPlaybackActive = false;
    if (playbackEngine != nullptr)
        playbackEngine->setModalPlaybackMode (false, nullptr);
    // The slot is cleared before setPlaying, which rebuilds the gutters through isPreviewPlaying;
    // with the slot still set the button would go on saying "Stop".
    const auto slot = activePluginSlot;
    activePluginSlot = PluginPreviewSlot::None;
    setPlaying (slot, false);
    // Only the mapped side plays a temporary file. The flag keeps the end of a source preview from
    // deleting a mapped file that something else still uses.
    if (pluginPreviewUsesMappedFile)
        cleanupMappedPreviewFile();
    pluginPreviewUsesMappedFile = false;
}

void DrumMappingModal::stopEnginePreview()
{
    // The slot is cleared before the engine is stopped. If stop() reports back through
    // playbackStopped, that method then finds None and does not enter here a second time.
    const auto slot = enginePreviewSlot;
    enginePreviewSlot = PluginPreviewSlot::None;
    // A preview object exists only while this modal has taken over the engine. Without one the
    // engine may be playing something else, and it is left alone.
    if (playbackEngine != nullptr && preview != nullptr)
    {
        playbackEngine->stop();
        playbackEngine->setModalPlaybackMode (false, nullptr);
    }
    preview.reset(); // gives the application's mapping back
    setPlaying (slot, false);
}

// Both calls do nothing when their route is idle, so this can be called without asking first
// whether something plays.
void DrumMappingModal::stopPreview()
{
    stopPluginPreview();
    stopEnginePreview();
}

void DrumMappingModal::playbackStopped()
{
    // The modal stays a listener after its preview has ended, so stops of other playback arrive
    // here too; the slot tells them apart.
    if (enginePreviewSlot != PluginPreviewSlot::None)
        stopEnginePreview();
}

void DrumMappingModal::positionChanged (double seconds, double)
{
    if (playbackEngine == nullptr)
        return;
    const double duration = playbackEngine->duration.load();
    // With neither route active the position belongs to other playback and must not move the
    // playheads here.
    const auto slot = activePluginSlot != PluginPreviewSlot::None ? activePluginSlot : enginePreviewSlot;
    if (slot == PluginPreviewSlot::None)
        return;
    // The engine's seconds go to the place on the picture where the file's tempo map puts them.
    const double progress = duration > 0 ? (seconds >= duration - 0.05 ? 1.0 : playbackEngine->fractionAtPosition (seconds)) : 0.0;
    getCanvas (slot == PluginPreviewSlot::Source).setPlaybackProgress ((float) progress);
    // The piano roll follows only when it shows the side that is playing.
    if (pianoRollDetail != nullptr && pianoRollDetailSlot == slot)
        pianoRollDetail->setPlayhead ((float) progress);
}

void DrumMappingModal::setPlaying (PluginPreviewSlot slot, bool playing)
{
    // None is accepted and ignored, which lets the stop methods pass on whatever slot they held.
    if (slot == PluginPreviewSlot::None)
        return;
    const bool isSource = slot == PluginPreviewSlot::Source;
    const juce::Colour border (playing ? 0xffffa500 : 0xff505050);
    getCanvas (isSource).setBorderColour (border);
    getGutter (isSource).setBorderColour (border);
    if (! playing)
        getCanvas (isSource).setPlaybackProgress (0.0f);
    configureGutters();
}

//==============================================================================
// Loop regions

std::optional<std::pair<float, float>> DrumMappingModal::getActiveLoopRegionForSlot (PluginPreviewSlot slot) const
{
    // A region edited in the mapped piano roll wins for the target. Until there is one, both sides
    // share the region saved for the source.
    if (slot == PluginPreviewSlot::Target && targetLoopRegionOverride)
        return targetLoopRegionOverride;
    return storedRegion (sourceMidiPath);
}

// The slot chooses the region, while activePluginSlot chooses the route, so pass the slot that is
// playing.
void DrumMappingModal::applyLoopRegionToCurrentPlayback (PluginPreviewSlot slot)
{
    const auto region = getActiveLoopRegionForSlot (slot);
    if (activePluginSlot != PluginPreviewSlot::None)
    {
        if (ipcServer != nullptr)
            ipcServer->sendLoopRegionUpdateNormalized (mappedPreviewFile != juce::File() && activePluginSlot == PluginPreviewSlot::Target ? mappedPreviewFile.getFullPathName() : sourceMidiPath,
                                                       region ? region->first : 0.0f, region ? region->second : 1.0f, region.has_value());
        return;
    }
    if (playbackEngine == nullptr)
        return;
    if (! region)
        return playbackEngine->clearLoopRegion();
    const double d = playbackEngine->duration.load();
    if (d <= 0)
        return;
    // Places on the picture, whose time follows the file's tempo map.
    const double start = juce::jlimit (0.0, d, playbackEngine->positionAtFraction (region->first));
    // The end is limited to start and duration, so a region with its ends the wrong way round
    // shrinks to nothing instead of running backwards.
    playbackEngine->setLoopRegion (start, juce::jlimit (start, d, playbackEngine->positionAtFraction (region->second)));
}

float DrumMappingModal::snapToSixteenths (float position) const
{
    double tempo = 120, seconds = 1;
    if (database != nullptr)
        if (const auto record = database->getFileByPath (sourceMidiPath))
        {
            tempo = record->tempo > 0 ? record->tempo : 120;
            seconds = record->duration > 0 ? record->duration * (60.0 / tempo) * 4.0 : 1.0;
        }
    double grid = seconds / (60.0 / tempo) * 4.0;
    if (grid <= 0)
        grid = 1;
    return juce::jlimit (0.0f, 1.0f, (float) (std::round (position * grid) / grid));
}

void DrumMappingModal::bindSourceLoopEditing()
{
    if (sourceMidiPath.isEmpty())
        return;
    const auto safe = juce::Component::SafePointer<DrumMappingModal> (this);
    // The binder's callbacks can outlive the modal. Then the snap returns the position unchanged
    // and the other two do nothing.
    ThumbnailLoopBinder::bind (
        &sourceCanvas, sourceMidiPath, [safe] (float p) { return safe != nullptr ? safe->snapToSixteenths (p) : p; },
        [safe] {
            if (safe != nullptr)
                safe->configureGutters();
        },
        [safe] (std::optional<std::pair<float, float>> region) {
            if (safe != nullptr)
                safe->sourceLoopChanged (region);
        });
}

// The saved region must already be up to date when this is called: the playing loop and the target
// picture read it from the store again, and only the piano roll uses the argument.
void DrumMappingModal::sourceLoopChanged (std::optional<std::pair<float, float>> region)
{
    // A playing target is updated too, because it follows the source's region as long as it has no
    // region of its own.
    if (activePluginSlot != PluginPreviewSlot::None)
        applyLoopRegionToCurrentPlayback (activePluginSlot);
    else if (enginePreviewSlot != PluginPreviewSlot::None)
        applyLoopRegionToCurrentPlayback (enginePreviewSlot);
    showTargetLoopRegion();
    if (pianoRollDetail != nullptr && pianoRollDetailSlot == PluginPreviewSlot::Source)
        pianoRollDetail->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
    if (onLoopRegionChanged)
        onLoopRegionChanged (sourceMidiPath);
}

void DrumMappingModal::showTargetLoopRegion()
{
    if (const auto region = getActiveLoopRegionForSlot (PluginPreviewSlot::Target))
        targetCanvas.setLoopRegion (juce::jlimit (0.0f, 1.0f, region->first), juce::jlimit (0.0f, 1.0f, region->second), true);
    else
        targetCanvas.setLoopRegion (0.0f, 1.0f, false);
    targetCanvas.repaint();
    // Needed when the region was edited on the mapped side, where no other call updates the
    // running loop.
    if (isPreviewPlaying (PluginPreviewSlot::Target))
        applyLoopRegionToCurrentPlayback (PluginPreviewSlot::Target);
    configureGutters();
}

//==============================================================================
// The piano-roll detail

void DrumMappingModal::openPianoRollDetail (bool showSource)
{
    const juce::File source (sourceMidiPath);
    if (sourceMidiPath.isEmpty() || ! sourceMayBeRead (": nothing was opened"))
        return;
    // createMappedPreviewFile replaces the member without deleting the file it named, so the old
    // one is kept here and dealt with at the end.
    const auto previous = mappedPreviewFile;
    const auto file = showSource ? source : createMappedPreviewFile();
    if (! file.existsAsFile())
        return;
    // An open piano roll is used again for either side. Its pointers and callbacks are set anew
    // each time, as the callbacks carry the side they were made for.
    if (pianoRollDetail == nullptr)
        pianoRollDetail = std::make_unique<PianoRollModal>();
    pianoRollDetail->playbackEngine = playbackEngine;
    pianoRollDetail->configManager = config;
    pianoRollDetail->database = database;
    pianoRollDetail->audioOutputManager = audioOutputManager;
    const auto safe = juce::Component::SafePointer<DrumMappingModal> (this);
    pianoRollDetail->onClose = [safe] {
        if (safe == nullptr)
            return;
        safe->cleanupMappedPreviewFile();
        safe->pianoRollDetailSlot = PluginPreviewSlot::None;
        // The piano roll's close ends with this call: delete it once the call has returned.
        juce::MessageManager::callAsync ([roll = std::shared_ptr<PianoRollModal> (safe->pianoRollDetail.release())] {});
    };
    pianoRollDetail->onPlayStop = [safe, showSource] {
        if (safe == nullptr)
            return;
        if (safe->isPreviewPlaying (showSource ? PluginPreviewSlot::Source : PluginPreviewSlot::Target))
            safe->stopPreview();
        else if (showSource)
            safe->previewSource();
        else
            safe->previewMapped();
    };
    pianoRollDetail->onLoopRegionChanged = [safe, showSource] (double, double, bool wholeFile, float start, float end) {
        if (safe == nullptr)
            return;
        if (! showSource)
        {
            // The target's region lives only in this modal and is not written to the store, so
            // editing the mapped side leaves the source's saved region as it was.
            safe->targetLoopRegionOverride = wholeFile ? std::nullopt : std::optional (std::make_pair (start, end));
            safe->showTargetLoopRegion();
            return;
        }
        {
            // Saved before sourceLoopChanged below, which loads the store again and would
            // otherwise apply the old region.
            LoopRegionStore store;
            store.load();
            if (wholeFile)
                store.removeRegion (safe->sourceMidiPath);
            else
                store.setRegion (safe->sourceMidiPath, start, end);
            store.saveNow();
        }
        safe->sourceCanvas.setLoopRegion (wholeFile ? 0.0f : start, wholeFile ? 1.0f : end, ! wholeFile);
        safe->sourceLoopChanged (wholeFile ? std::nullopt : std::optional (std::make_pair (start, end)));
    };

    auto* host = getTopLevelComponent();
    if (pianoRollDetail->getParentComponent() == host)
        pianoRollDetail->toFront (true);
    else
        pianoRollDetail->show (*host);

    double tempo = 120.0;
    int id = -1;
    if (database != nullptr)
        if (const auto record = database->getFileByPath (sourceMidiPath))
        {
            tempo = record->tempo > 0 ? record->tempo : 120.0;
            id = record->id;
        }
    // The mapped file is a temporary one without a database record of its own, so it gets -1 and
    // not the source's id. The tempo still comes from the source's record, or is 120 without one.
    pianoRollDetail->setFile (file.getFullPathName(), showSource ? id : -1, {}, {});
    pianoRollDetail->setTimeSignature (4, 4);
    pianoRollDetail->setTempo (tempo);
    // From here on positionChanged and sourceLoopChanged treat the roll as showing this side.
    pianoRollDetailSlot = showSource ? PluginPreviewSlot::Source : PluginPreviewSlot::Target;
    const auto region = getActiveLoopRegionForSlot (pianoRollDetailSlot);
    pianoRollDetail->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
    pianoRollDetail->setPlayhead (0.0f);

    // The earlier mapped file goes only if its name differs from the new one. If both have the
    // same name, it is the file the roll has just opened.
    if (showSource)
        cleanupMappedPreviewFile();
    else if (previous != juce::File() && ! previous.getFullPathName().equalsIgnoreCase (mappedPreviewFile.getFullPathName()) && previous.existsAsFile())
        previous.deleteFile();
}
