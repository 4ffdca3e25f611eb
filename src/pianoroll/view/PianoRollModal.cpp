/*
 * Shows one file's notes as an editable piano roll and carries its session edits through loading,
 * playback, saving and closing. setFile resets the state, startLoad reads the notes on a worker
 * thread, and applyLoad takes them over on the message thread. loadedNotes stays as read, while
 * displayedNotes is rebuilt from it through transforms after an edit, and the playback engine is
 * given the new shift or remap. Saving writes a new file from the source and transforms. Closing
 * ends in finishClosing, which stops the worker, restores playback and lets the opener delete the
 * object.
 */
#include "PianoRollModal.h"

#include "PianoRollHelpModal.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "drummap/DrumMappingFormat.h"
#include "library/drives/AwayPlaces.h"
#include "pianoroll/PianoRollFile.h"
#include "pianoroll/PianoRollGeometry.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "table/DragOperationHandler.h"
#include "ui/TessaroMessageDialog.h"

#include <utility>

// Loop start and end in ticks by file id. Being static, the map outlives each window, so a file
// opened again in the same run gets its loop back; negative ids are not stored.
std::map<int, std::pair<double, double>> PianoRollModal::sessionLoopRegions;

namespace
{
// Only positive numbers need a sign added: 2 gives "+2", while 0 and -1 stay as they are.
juce::String signedNumber (int value)
{
    return (value > 0 ? "+" : "") + juce::String (value);
}

/** Why a kept edit may not be written where its draft says; empty when it may. The draft
    is a file on disk that anyone may have changed: only a MIDI file's name beside the
    file the edit belongs to is taken. */
juce::String whyDraftPlaceRefused (const juce::String& targetPath, const juce::String& sourcePath)
{
    // juce::File expects an absolute path, so the strings are tested before they become Files.
    // Empty strings fail here too.
    if (! juce::File::isAbsolutePath (targetPath) || ! juce::File::isAbsolutePath (sourcePath))
        return "it names no place to be saved to";
    const juce::File target (targetPath), source (sourcePath);
    if (! AppPaths::hasMidiExtension (target.getFileName(), false))
        return "the place it names, \"" + target.getFullPathName() + "\", is not a MIDI file name";
    if (! source.existsAsFile())
        return "the file it belongs to, \"" + source.getFullPathName() + "\", is not there";
    // The folder must be the same one, not one below it: for a source /a/c.mid the target /a/b.mid
    // passes and /a/d/b.mid is refused.
    if (target.getParentDirectory() != source.getParentDirectory())
        return "the place it names, \"" + target.getFullPathName() + "\", is not in the folder of the file it belongs to, \"" + source.getFullPathName() + "\"";
    return AwayPlaces::refusalOf (sourcePath, AwayPlaces::Act::write);
}
} // namespace

/** The "Drag in DAW" button: a drag of 6 pixels or more exports the file. */
class PianoRollModal::DragButton : public juce::TextButton
{
public:
    explicit DragButton (PianoRollModal& o)
        : juce::TextButton ("Drag in\nDAW"), owner (o) {}

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (e.getDistanceFromDragStart() >= 6)
            owner.dragOut();
    }

private:
    // The button belongs to the owner's dragOutButton, so the reference stays valid for as long as
    // the button exists.
    PianoRollModal& owner;
};

// Sets up the child components without adding them; show adds them once there is a host.
PianoRollModal::PianoRollModal()
{
    setWantsKeyboardFocus (true);

    fileNameLabel.setName ("FileNameLabel");
    fileNameLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    fileNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    fileNameLabel.setJustificationType (juce::Justification::centred);

    drumNamesButton.setButtonText ("GM Drum\nInstruments");
    drumNamesButton.setTooltip ("Show/hide GM drum instrument labels in piano roll");
    drumNamesButton.setClickingTogglesState (true);
    drumNamesButton.onClick = [this] {
        showDrumNames = drumNamesButton.getToggleState();
        if (! displayedNotes.empty())
            centreOnNotes();
        // The gutter's width depends on whether names are shown, so the cached one is dropped
        // before the scene is drawn again.
        cachedGutterWidth = -1;
        redrawScene();
    };

    octaveLabel.setName ("OctaveValueLabel");
    octaveLabel.setText ("Octave: 0", juce::dontSendNotification);
    octaveLabel.setTooltip ("Octave in effect: this file's octave from the library plus the \"-\" and \"+\" steps of this session");
    octaveLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    octaveLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    octaveLabel.setJustificationType (juce::Justification::centredLeft);

    dragOutButton = std::make_unique<DragButton> (*this);
    dragOutButton->setTooltip ("Drag this button to your DAW to export MIDI file (includes all modifications)");

    transposeLabel.setName ("transposeLabel");
    transposeLabel.setText ("12 semitones", juce::dontSendNotification);
    transposeLabel.setFont (juce::Font (11.0f));
    transposeLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    transposeLabel.setJustificationType (juce::Justification::centred);

    transposeDownButton.setButtonText ("-");
    transposeDownButton.setTooltip ("Transpose down by 1 octave (temporary, session-only)");
    transposeDownButton.onClick = [this] { transposeStep (-1); };
    transposeUpButton.setButtonText ("+");
    transposeUpButton.setTooltip ("Transpose up by 1 octave (temporary, session-only)");
    transposeUpButton.onClick = [this] { transposeStep (1); };

    helpButton.setButtonText ("?");
    helpButton.setTooltip ("Show Piano Roll help and keyboard shortcuts");
    helpButton.onClick = [this] {
        // A click while the help is already open reuses the overlay and only brings it back to the
        // front.
        if (helpOverlay == nullptr)
        {
            helpOverlay = std::make_unique<PianoRollHelpModal>();
            helpOverlay->onClose = [this] {
                // The move leaves helpOverlay null, so the next click builds a new overlay. A
                // shared_ptr carries the old one because the message callback must be copyable,
                // which a captured unique_ptr would prevent.
                removeChildComponent (helpOverlay.get());
                // Deleted on the next message: the overlay is still inside its own handler.
                juce::MessageManager::callAsync ([gone = std::shared_ptr<PianoRollHelpModal> (std::move (helpOverlay))] {});
                grabKeyboardFocus();
            };
        }
        addAndMakeVisible (*helpOverlay);
        helpOverlay->setBounds (getLocalBounds());
        helpOverlay->toFront (true);
        helpOverlay->grabKeyboardFocus();
    };

    closeButton.setButtonText ("X");
    closeButton.setTooltip ("Close detail view (ESC)");
    closeButton.onClick = [this] { close(); };

    pitchScrollBar.setAutoHide (false);
    // The bar covers the 128 MIDI pitches from high to low: its start is 127 minus the top visible
    // pitch, so position 0 shows pitch 127 at the top.
    pitchScrollBar.setRangeLimits (0.0, 128.0);
    pitchScrollBar.setCurrentRange (0.0, 24.0);
    pitchScrollBar.addListener (this);
}

PianoRollModal::~PianoRollModal()
{
    // The flag goes up before the join so that the loader can stop early. The join itself is
    // required: the worker reads cancelLoad through this, and destroying a joinable std::thread
    // ends the program.
    cancelLoad = true;
    if (loaderThread != nullptr && loaderThread->joinable())
        loaderThread->join();
    pitchScrollBar.removeListener (this);
}

//==============================================================================
// Opening and loading

void PianoRollModal::show (juce::Component& host)
{
    host.addAndMakeVisible (this);
    setBounds (host.getLocalBounds());
    for (juce::Component* c : std::initializer_list<juce::Component*>{&fileNameLabel, &drumNamesButton, &octaveLabel,
                                                                      dragOutButton.get(), &transposeLabel,
                                                                      &transposeDownButton, &transposeUpButton,
                                                                      &helpButton, &closeButton, &pitchScrollBar})
        addAndMakeVisible (c);
    setAlwaysOnTop (true);
    toFront (true);
    // Focus can only be taken by a component that is showing, so this follows the adding to the
    // host.
    grabKeyboardFocus();
    redrawScene();
}

void PianoRollModal::setFile (const juce::String& path, int fileId, const juce::String& displayName,
                              const juce::String& libraryPath)
{
    // The same file with its image ready is left alone, edits included. An id of -1 identifies no
    // file, so such a path is set up afresh each time.
    if (path == currentFilePath && fileId != -1 && fileId == currentFileId && backgroundImage.isValid())
        return;
    currentFilePath = path;
    libraryFilePath = libraryPath;
    currentFileId = fileId;
    // This clears what showsProcessedCopy set, so that call has to follow setFile.
    shownCopy = {};
    shownName = displayName.isNotEmpty() ? displayName : juce::File (path).getFileName();
    refreshFileAway();
    backgroundImage = {};
    lastRenderWidth = lastRenderHeight = 0;
    transforms.libraryOctave = 0;
    transforms.drums = OutputTransforms::DrumScope::None;

    // For a processed copy the library knows the original, not the path shown, so octave and drum
    // class are looked up under the library path. With no library path the two are the same file.
    const auto lookup = libraryPath.isNotEmpty() ? libraryPath : path;
    if (database != nullptr && lookup.isNotEmpty())
        if (auto record = database->getFileByPath (lookup))
            transforms.libraryOctave = record->octaveOffset;
    // The engine's reading, so the octaves spare the notes playback spares.
    fileClassedAsDrums = playbackEngine != nullptr ? playbackEngine->isClassedAsDrums (lookup)
                                                   : database != nullptr && lookup.isNotEmpty() && OutputTransforms::classedAsDrums (*database, lookup);
    // A total of 0 means the length is not known yet. setLoopRegionNormalized then parks its
    // values until applyLoad can turn them into ticks.
    totalTicks = 0.0;
    loopStartTick = loopEndTick = 0.0;
    loopDragMode = 0;
    transforms.resetForNewFile();
    updateOctaveLabel();
    if (showDrumNames)
    {
        // With drum names on, the view opens at a fixed place instead of centring on the notes.
        // The two values must agree: 127 - 59 = 68.
        topVisiblePitch = 59;
        pitchScrollBar.setCurrentRangeStart (68.0, juce::dontSendNotification);
        autoCentrePending = false;
    }
    else
    {
        topVisiblePitch = 0;
        autoCentrePending = true;
    }
    juce::Logger::writeToLog ("[PianoRoll] setFile: " + juce::File (path).getFileName());
    resized();
}

// These settings go into the name and the message of a saved file. A non-empty drumMapping also
// stops applyLoad from expanding the drum map over notes that already carry it.
void PianoRollModal::showsProcessedCopy (bool chordFit, bool keyShift, const juce::String& drumMapping)
{
    shownCopy.chordFit = chordFit;
    shownCopy.keyShift = keyShift;
    shownCopy.drumMapping = drumMapping;
}

void PianoRollModal::updateOctaveLabel()
{
    // Library and session octaves are added: +1 from the library and -2 from the session read
    // "Octave: -1".
    octaveLabel.setText ("Octave: " + signedNumber (transforms.octaveInEffect()), juce::dontSendNotification);
}

void PianoRollModal::setTempo (double bpm)
{
    tempoBpm = bpm;
    // The loop is kept in ticks and does not move with the tempo, but its times in seconds do, so
    // the listener is told again.
    if (totalTicks > 0.0 && loopEndTick > loopStartTick)
        notifyLoopRegionChanged();
    repaint();
}

void PianoRollModal::setLoopRegionNormalized (float start, float end)
{
    const float s = juce::jlimit (0.0f, 1.0f, start);
    // An end before the start collapses to an empty loop at the start: 0.6 and 0.2 become 0.6 and
    // 0.6.
    const float e = end < s ? s : std::min (end, 1.0f);
    if (totalTicks <= 0.0)
    {
        // Held as fractions until the length is known. applyLoad uses them only if the start lies
        // before the end.
        pendingLoopStart = s;
        pendingLoopEnd = e;
        return;
    }
    loopStartTick = s * totalTicks;
    loopEndTick = e * totalTicks;
    // The region is remembered, but onLoopRegionChanged is not called: the value came from outside
    // through this setter.
    if (currentFileId >= 0)
        sessionLoopRegions[currentFileId] = {loopStartTick, loopEndTick};
    redrawScene();
}

void PianoRollModal::setPlayhead (float position)
{
    // The strip follows playbackProgress, so the old one must be taken before the position is
    // stored. Only the two strips are repainted, and nothing at all when the move is too small to
    // change the strip.
    const auto before = playheadStrip();
    playbackProgress = position;
    if (const auto after = playheadStrip(); after != before)
    {
        repaint (before);
        repaint (after);
    }
}

void PianoRollModal::setTimeSignature (int numerator, int denominator)
{
    timeSigNumerator = numerator;
    timeSigDenominator = denominator;
    redrawScene();
}

void PianoRollModal::notifyLoopRegionChanged()
{
    // Stored before the listener is looked at, so the region is remembered even when nobody
    // listens.
    if (currentFileId >= 0 && loopEndTick > 0.0)
        sessionLoopRegions[currentFileId] = {loopStartTick, loopEndTick};
    if (! onLoopRegionChanged || totalTicks <= 0.0)
        return;
    // Ticks over ticks per quarter gives quarters, times seconds per quarter gives seconds. At 960
    // ticks and 120 bpm a loop from 1920 to 3840 is 1 s to 2 s; in a file of 7680 ticks the
    // fractions are 0.25 and 0.5. The fallbacks are 960 ticks and half a second, which is 120 bpm.
    const double q = ticksPerQuarter > 0 ? ticksPerQuarter : 960;
    const double p = tempoBpm > 0.0 ? 60.0 / tempoBpm : 0.5;
    onLoopRegionChanged (loopStartTick / q * p, loopEndTick / q * p, loopCoversFile(), (float) (loopStartTick / totalTicks),
                         (float) (loopEndTick / totalTicks));
}

void PianoRollModal::startLoad()
{
    // The order matters: the old worker is told to stop and joined before the flag is lowered for
    // the new one. Lowered earlier, the old load could miss the cancellation and this thread would
    // wait for all of it.
    cancelLoad = true;
    if (loaderThread != nullptr && loaderThread->joinable())
        loaderThread->join();
    loaderThread.reset();
    loading = true;
    cancelLoad = false;
    placeholderText = "Loading...";

    const auto box = PianoRollGeometry::contentBox (getWidth(), getHeight());
    lastRenderWidth = box.getWidth();
    lastRenderHeight = box.getHeight();
    // The worker gets copies of the path, sizes and drum class, so later changes to the members do
    // not reach a load already running.
    const PianoRollLoader::Request request{currentFilePath, database, computeGutterWidth(), box.getWidth(), box.getHeight(),
                                           fileClassedAsDrums};
    // The worker uses this only for cancelLoad, which is valid because the thread is joined before
    // the object goes. The result is handed over on the message thread, where the weak reference
    // tells whether the piano roll still exists.
    loaderThread = std::make_unique<std::thread> ([this, request, safe = juce::WeakReference<PianoRollModal> (this)] {
        auto result = PianoRollLoader::load (request, cancelLoad);
        if (! result)
            return;
        juce::MessageManager::callAsync ([safe, r = std::move (*result)]() mutable {
            if (auto* self = safe.get())
                self->applyLoad (std::move (r));
        });
    });
}

void PianoRollModal::applyLoad (PianoRollLoader::Result result)
{
    lowestPitch = result.lowestPitch;
    highestPitch = result.highestPitch;
    totalTicks = result.totalTicks;
    ticksPerQuarter = result.ticksPerQuarter;
    loopDragMode = 0;

    // Looked up before notifyLoopRegionChanged runs below, since that overwrites the stored entry.
    const auto stored = sessionLoopRegions.find (currentFileId);
    // A range set while loading wins over the remembered one, and that over the whole file.
    // Resetting to -1 marks it as used, so a later load does not apply it again.
    if (pendingLoopStart >= 0.0f && pendingLoopStart < pendingLoopEnd)
    {
        loopStartTick = pendingLoopStart * totalTicks;
        loopEndTick = pendingLoopEnd * totalTicks;
        pendingLoopStart = pendingLoopEnd = -1.0f;
    }
    else if (stored != sessionLoopRegions.end() && stored->second.second > 0.0 && stored->second.second <= totalTicks + 1.0)
    {
        // Taken only if the end still fits the file, with one tick of tolerance. A remembered end
        // of 7680 in a file that now has 3840 ticks falls through to the whole file.
        loopStartTick = stored->second.first;
        loopEndTick = stored->second.second;
    }
    else
    {
        loopStartTick = 0.0;
        loopEndTick = totalTicks;
    }
    notifyLoopRegionChanged();

    referenceWidth = result.referenceWidth;
    // Must be set before the layers are applied below, since it decides which notes the octaves
    // spare.
    transforms.drums = result.drums;
    // A processed copy holds the mapping already: mapped again, its notes would move twice.
    loadedNotes = shownCopy.drumMapping.isNotEmpty()
                      ? result.notes
                      : PianoRollLoader::expandDrumMap (result.notes, drumNoteMap, drumNoteMapFolds, result.drums);
    displayedNotes = loadedNotes;
    notesReady = ! loadedNotes.empty();
    // Edits made while the notes were loading are already in transforms and reach the notes here,
    // as does the library octave.
    if (transforms.libraryOctave != 0 || transforms.isModified())
        reapplyAllTransformations();

    backgroundImage = std::move (result.image);
    placeholderText = result.unreadText.isNotEmpty() ? result.unreadText : juce::String ("No notes");
    loading = false;
    // Centring happens once for each setFile that asked for it; a later load of the same file
    // keeps the scroll position.
    if (autoCentrePending && ! result.notes.empty())
    {
        if (! displayedNotes.empty())
            centreOnNotes();
        autoCentrePending = false;
    }
    redrawScene();
}

//==============================================================================
// Transforms

void PianoRollModal::reapplyAllTransformations()
{
    // Each rebuild starts from the loaded notes so that shifts do not add up. Two steps up give
    // one shift of 24 semitones, where shifting the displayed notes again by the full amount would
    // give 12 + 24.
    displayedNotes = loadedNotes;
    transforms.apply (displayedNotes);
    if (displayedNotes.empty())
        return;
    const auto [lo, hi] = std::minmax_element (displayedNotes.begin(), displayedNotes.end(),
                                               [] (const auto& a, const auto& b) { return a.noteNumber < b.noteNumber; });
    lowestPitch = lo->noteNumber;
    highestPitch = hi->noteNumber;
    cachedGutterWidth = -1;
}

void PianoRollModal::centreOnNotes()
{
    // The limits start inverted so that the first note sets both. Callers make sure there are
    // notes, as an empty list would leave the low limit above the high one.
    int lo = 127, hi = 0;
    for (const auto& n : displayedNotes)
    {
        lo = std::min (lo, n.noteNumber);
        hi = std::max (hi, n.noteNumber);
    }
    topVisiblePitch = PianoRollGeometry::centredTopPitch (lo, hi);
    // Without a notification the bar follows the view and does not report the change back. A top
    // pitch of 60 puts its start at 67.
    pitchScrollBar.setCurrentRangeStart (127.0 - topVisiblePitch, juce::dontSendNotification);
}

void PianoRollModal::pushToPlayback()
{
    if (playbackEngine == nullptr)
        return;
    // Tells finishClosing that the engine holds session values it has to take back.
    playbackChanged = true;
    playbackEngine->setPitchRemapping (transforms.getRemap());
    // The shift includes the library octave: library +1 and session +1 send 24, not 12.
    playbackEngine->setTransposition (transforms.shift());
}

void PianoRollModal::transposeStep (int direction)
{
    // At the limit of the range nothing has changed, so there is no toast, flash or message to
    // playback.
    if (! transforms.transposeStep (direction))
        return;
    updateOctaveLabel();
    showToast (direction < 0 ? "-12 semitones" : "+12 semitones");
    LogManager::debug ("[PIANO_ROLL] Global octave: " + juce::String (transforms.libraryOctave) + ", Session transpose: " + juce::String (transforms.getSessionTranspose()));
    reapplyAllTransformations();
    if (! displayedNotes.empty())
        centreOnNotes();
    if (playbackEngine != nullptr)
    {
        playbackEngine->setTransposition (transforms.shift());
        playbackChanged = true;
    }
    flashActive = true;
    flashStartMs = juce::Time::currentTimeMillis();
    // The piano roll can be closed within these 300 ms, so the callback holds a SafePointer and
    // not this.
    juce::Timer::callAfterDelay (300, [safe = juce::Component::SafePointer<PianoRollModal> (this)] {
        if (safe != nullptr)
        {
            safe->flashActive = false;
            safe->repaint();
        }
    });
    startTimer (30);
    redrawScene();
}

// Both pitches are shown pitches, after the octaves. Equal ones remove the mapping. The view is
// not centred again, unlike after a transpose, so the rows stay where the user was working.
void PianoRollModal::applyRemapping (int from, int to)
{
    LogManager::debug ("[PIANO_ROLL] Remapping: " + juce::String (from) + " -> " + juce::String (to));
    transforms.remap (from, to);
    reapplyAllTransformations();
    if (playbackEngine == nullptr)
        LogManager::debug ("[PIANO_ROLL] WARNING: PlaybackEngine is null!");
    pushToPlayback();
    redrawScene();
}

void PianoRollModal::undo()
{
    if (! transforms.undo())
        return;
    updateOctaveLabel();
    reapplyAllTransformations();
    // Undo can bring back both another remap and another transpose, so the engine gets both.
    pushToPlayback();
    if (! displayedNotes.empty())
        centreOnNotes();
    redrawScene();
}

void PianoRollModal::showToast (const juce::String& text)
{
    toastText = text;
    toastVisible = true;
    toastStartMs = juce::Time::currentTimeMillis();
    juce::Timer::callAfterDelay (1000, [safe = juce::Component::SafePointer<PianoRollModal> (this)] {
        if (safe != nullptr)
        {
            safe->toastVisible = false;
            safe->repaint();
        }
    });
    startTimer (30);
    repaint();
}

//==============================================================================
// Writing, saving, closing and dragging out

void PianoRollModal::refreshFileAway()
{
    // The label shows the state at this moment. It is refreshed when a file is set and when a save
    // is refused, so a drive that went away in between shows up then.
    const auto why = AwayPlaces::refusalOf (homePath());
    fileNameLabel.setText (why.isEmpty() ? shownName : shownName + " (offline)", juce::dontSendNotification);
    fileNameLabel.setTooltip (why.isEmpty() ? juce::String() : why + ": nothing is saved there");
}

// Returns the first reason against going on, or an empty string. A save needs the library file's
// folder to be writable and the shown file to be readable; a draft or a drag needs only the
// latter.
juce::String PianoRollModal::refusalNow (bool saving) const
{
    // A processed copy is the row's own notes, made while its file was; the library's
    // file is asked again at the save, which writes beside it.
    if (saving)
        if (const auto why = AwayPlaces::refusalOf (homePath(), AwayPlaces::Act::write); why.isNotEmpty())
            return why;
    return AwayPlaces::refusalOf (currentFilePath);
}

juce::String PianoRollModal::createRemappedMidiFile (bool temporary)
{
    if (! transforms.isModified())
        return {};
    const juce::File source (currentFilePath);
    // An empty path is the answer for no edits, a missing source and a refusal alike, so callers
    // that must explain a refusal ask refusalNow first.
    if (currentFilePath.isEmpty() || ! source.existsAsFile() || refusalNow (! temporary).isNotEmpty())
        return {};
    // A processed copy lives in a temporary folder that goes at log-out: a save belongs
    // beside the library's own file, under its name.
    const juce::File home (homePath());
    const auto target = temporary ? PianoRollFile::temporaryFile()
                                  : PianoRollFile::savedFileFor (home, PianoRollFile::Applied::of (transforms, shownCopy),
                                                                 juce::Time::getCurrentTime());
    // The notes come from the file shown, even when the target lies beside the library's own. A
    // temporary file is readable by its owner only.
    return PianoRollFile::write (source, transforms, target,
                                 temporary ? AtomicFileWriter::Access::ownerOnly : AtomicFileWriter::Access::usual)
        .getFullPathName();
}

std::optional<UnsavedWork::Draft> PianoRollModal::makeDraft() const
{
    const juce::File source (currentFilePath);
    // No draft is made when closing would lose nothing, or when the source cannot be read to build
    // one.
    if (! hasUnsavedChanges() || ! source.existsAsFile() || refusalNow (false).isNotEmpty())
        return std::nullopt;
    const auto edited = PianoRollFile::write (source, transforms, PianoRollFile::temporaryFile(), AtomicFileWriter::Access::ownerOnly);
    juce::MemoryBlock bytes;
    const bool read = edited.existsAsFile() && edited.loadFileAsData (bytes);
    // Deleted before the read is judged, so the temporary file goes whether or not the draft
    // succeeds.
    edited.deleteFile();
    if (! read)
        return std::nullopt;
    const juce::File home (libraryFilePath.isNotEmpty() ? libraryFilePath : currentFilePath);
    auto* kept = new juce::DynamicObject();
    // The draft names the library's file and not a processed copy, because saveDraft later
    // requires the source to exist and the target to lie in the same folder.
    kept->setProperty ("source", home.getFullPathName());
    kept->setProperty ("target", PianoRollFile::savedFileFor (home, PianoRollFile::Applied::of (transforms, shownCopy), juce::Time::getCurrentTime()).getFullPathName());
    // This is JUCE's own base64 form, with the byte count in front, and not the standard one.
    // saveDraft reads it with the matching JUCE call.
    kept->setProperty ("midi", bytes.toBase64Encoding());
    return Draft{draftKind, "the piano roll's edit of \"" + home.getFileName() + "\" (Open saves it as its Save does)", juce::JSON::toString (juce::var (kept), false)};
}

PianoRollModal::SavedDraft PianoRollModal::saveDraft (const juce::String& text)
{
    const auto kept = juce::JSON::parse (text);
    juce::MemoryBlock bytes;
    // Text that is not JSON or lacks the entry yields an empty string, which fails to decode, so
    // damaged drafts end here before any path is looked at.
    if (! bytes.fromBase64Encoding (kept["midi"].toString()) || bytes.isEmpty())
        return {{}, juce::Result::fail ("it holds no MIDI file")};
    const auto targetPath = kept["target"].toString();
    if (const auto why = whyDraftPlaceRefused (targetPath, kept["source"].toString()); why.isNotEmpty())
    {
        LogManager::info ("PianoRollModal: a kept edit is not saved: " + why);
        return {{}, juce::Result::fail (why)};
    }
    // A file (or folder) of that name made since stays as it is.
    const juce::File target (targetPath);
    const auto free = target.exists() ? target.getNonexistentSibling (false) : target;
    // On failure the File stays empty and the Result carries the reason; a File is returned only
    // once its bytes are written.
    if (const auto written = AtomicFileWriter::writeBlock (free, bytes); written.failed())
        return {{}, written};
    return {free, juce::Result::ok()};
}

std::function<void()> PianoRollModal::focusBack()
{
    // The keys (Escape above all) must reach the piano roll again, not the window below.
    // A question in a window of its own took the X focus: when it comes back, the peer
    // focuses the component it saw focused last, so that is made the piano roll, now and
    // once the question's window is gone.
    const auto take = [] (juce::Component::SafePointer<PianoRollModal> roll) {
        if (roll == nullptr || ! roll->isShowing())
            return;
        roll->grabKeyboardFocus();
        // The peer is cycled only when the piano roll or one of its children really got the focus;
        // otherwise it would remember some other component.
        if (auto* peer = roll->getPeer(); peer != nullptr && roll->hasKeyboardFocus (true))
        {
            peer->handleFocusLoss();
            peer->handleFocusGain();
        }
    };
    return [take, safe = juce::Component::SafePointer<PianoRollModal> (this)] {
        take (safe);
        juce::MessageManager::callAsync ([take, safe] { take (safe); });
    };
}

bool PianoRollModal::saveRemappedMidiFile()
{
    if (! transforms.isModified())
    {
        TessaroMessageDialog::show (this, "No Changes", "No modifications to save.", focusBack());
        return false;
    }
    // Asked at the save, not when the window opened: the drive may have gone since.
    if (const auto why = refusalNow (true); why.isNotEmpty())
    {
        LogManager::info ("[PIANO_ROLL] Not saved, the row's file is not its own now: " + why);
        refreshFileAway();
        TessaroMessageDialog::show (this, "Not Saved", why + ": nothing was saved", focusBack());
        return false;
    }
    const juce::File written (createRemappedMidiFile (false));
    // Covers both an empty path, for which no file was attempted, and a write that left no file
    // behind.
    if (written == juce::File() || ! written.existsAsFile())
    {
        TessaroMessageDialog::show (this, "Error", "Failed to create modified MIDI file.", focusBack());
        return false;
    }
    if (database != nullptr)
        PianoRollFile::recordSavedFile (*database, written);
    // Only the unsaved flag is cleared. The transpose and remap stay in effect, so the view and
    // playback do not change, and saving again writes again.
    transforms.markSaved();
    if (onFileSaved)
        onFileSaved (written.getFullPathName());

    juce::String message = "Successfully saved modified MIDI file:\n\nFile: " + written.getFileName() + "\n";
    for (const auto& line : PianoRollFile::Applied::of (transforms, shownCopy).dialogLines())
        message << line << "\n";
    message << "\nPath: " << written.getFullPathName();
    TessaroMessageDialog::show (this, "Save Successful", message, focusBack());
    return true;
}

bool PianoRollModal::hasUnsavedChanges() const
{
    // The flag alone is not enough: one step up and one down set it but leave nothing modified.
    // Likewise a remap of a pitch no note has, or a transpose of a file that is all drums, moves
    // nothing and needs no question.
    if (! transforms.hasUnsavedChanges() || ! transforms.isModified())
        return false;
    // Until the notes are in, a change cannot be told from none.
    return loading.load() || transforms.movesAnyNote (loadedNotes);
}

void PianoRollModal::close()
{
    askBeforeClosing();
}

// Only the layers in effect are listed, the transpose in octaves, as in "+2 octaves". The letters
// in brackets are the keys showUnsavedWorkQuestion gives the buttons.
UnsavedWork::Question PianoRollModal::describeUnsavedWork() const
{
    juce::String message = "You have unsaved modifications:";
    if (! transforms.getRemap().empty())
        message << (transforms.drums != OutputTransforms::DrumScope::None ? "\n- Drum pitch remapping" : "\n- Note remapping");
    if (transforms.getSessionTranspose() != 0)
        message << "\n- Session transpose (" << signedNumber (transforms.getSessionTranspose()) << " octaves)";
    message << "\n\nSave to new MIDI file?";
    return {"Unsaved Changes", message, "(S)ave", "(D)on't Save"};
}

// done is called with false at once when the save fails, and with true on a later message when it
// succeeds. If the piano roll is gone by then, done is not called at all.
void PianoRollModal::saveUnsavedWork (std::function<void (bool)> done)
{
    if (! saveRemappedMidiFile())
        return done (false); // the piano roll stays open with its edits; its message says why
    // The question's window is still finishing its modal state: the closing follows it.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<PianoRollModal> (this), done] {
        if (safe.get() != nullptr)
            done (true);
    });
}

void PianoRollModal::discardUnsavedWork()
{
    transforms.discard();
}

void PianoRollModal::closeWindowOfWork()
{
    // The edits are dropped before the window goes. Nothing may follow finishClosing, which can
    // delete this object.
    transforms.discard();
    finishClosing();
}

juce::Component* PianoRollModal::showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer)
{
    unsavedQuestion = std::make_unique<juce::AlertWindow> (question.title, question.message, juce::MessageBoxIconType::WarningIcon, this);
    // The numbers come back as the callback's result: 1 saves, 2 discards, and whatever else
    // arrives counts as cancel.
    unsavedQuestion->addButton (question.saveText, 1, juce::KeyPress ('s'));
    unsavedQuestion->addButton (question.discardText, 2, juce::KeyPress ('d'));
    unsavedQuestion->addButton ("(C)ancel", 0, juce::KeyPress ('c'), juce::KeyPress (juce::KeyPress::escapeKey));
    unsavedQuestion->enterModalState (
        true, juce::ModalCallbackFunction::create ([safe = juce::WeakReference<PianoRollModal> (this), answer] (int result) {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Deleted after this callback returns: the window is still finishing its modal state.
            juce::MessageManager::callAsync ([gone = std::shared_ptr<juce::AlertWindow> (std::move (self->unsavedQuestion))] {});
            // Focus returns to the piano roll only on cancel, as it is then the window the user
            // goes on with. answer comes last because it may lead to the piano roll being closed
            // and deleted.
            if (result == 0)
                self->focusBack()();
            answer (result == 1 ? Answer::save : result == 2 ? Answer::discard
                                                             : Answer::cancel);
        }),
        false);
    // The caller gets a plain pointer. The false above keeps the modal manager from deleting the
    // window, which unsavedQuestion owns.
    return unsavedQuestion.get();
}

void PianoRollModal::dismissQuestion()
{
    // Runs while the window still exists, since showUnsavedWorkQuestion gave out a pointer to it.
    dismissUnsavedWorkQuestion();
    unsavedQuestion.reset();
}

void PianoRollModal::finishClosing()
{
    // The worker has to be finished before onClose, where the object and the flag it reads are
    // deleted.
    cancelLoad = true;
    if (loaderThread != nullptr && loaderThread->joinable())
        loaderThread->join();
    loaderThread.reset();
    // The session's transpose and remap end with it: playback goes back to the file's own octave.
    if (playbackEngine != nullptr && playbackChanged)
    {
        playbackEngine->setPitchRemapping ({});
        // The library octave belongs to the file and stays: with +1 the engine is left at 12
        // semitones, whatever the session had added. An engine this window never changed is not
        // touched.
        playbackEngine->setTransposition (12 * transforms.libraryOctave);
    }
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    if (onClose)
        onClose(); // the opener deletes the piano roll here
}

void PianoRollModal::dragOut()
{
    // Asked before any file is written. There is no dialog here, so the reason appears as a toast.
    if (const auto why = refusalNow (false); why.isNotEmpty())
        return showToast (why + ": nothing was dragged");
    juce::File file;
    if (transforms.isModified())
    {
        // An edited file is exported as a temporary copy, so dragging neither saves the edits nor
        // clears the unsaved flag.
        file = juce::File (createRemappedMidiFile (true));
        if (file == juce::File() || ! file.existsAsFile())
            return;
        LogManager::debug ("[PIANO_ROLL] Dragging modified file");
    }
    else
    {
        file = juce::File (currentFilePath);
        if (currentFilePath.isEmpty() || ! file.existsAsFile())
            return;
        LogManager::debug ("[PIANO_ROLL] Dragging original file");
    }
    // The file is cut only when the loop is a real part of it; an empty loop or one over the whole
    // file drags everything.
    if (loopEndTick > loopStartTick && totalTicks > 0.0 && ! loopCoversFile())
    {
        std::optional<double> beats;
        // The length in quarter notes: 7680 ticks at 960 per quarter are 8. It stays unset when
        // the resolution is unknown.
        if (ticksPerQuarter > 0)
            beats = totalTicks / ticksPerQuarter;
        const auto cut = DragOperationHandler::filterMidiByLoopRegion (file, (float) (loopStartTick / totalTicks),
                                                                       (float) (loopEndTick / totalTicks), beats);
        // If no cut file comes back, the uncut one is dragged instead.
        if (cut.existsAsFile())
            file = cut;
    }
    // The false forbids the receiver to move the file. It matters because an unedited, uncut drag
    // hands out the very file being shown.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({file.getFullPathName()}, false, dragOutButton.get(), nullptr);
    if (playbackEngine != nullptr && configManager != nullptr && configManager->getConfiguration().stopPlaybackOnDrag)
    {
        playbackEngine->stop();
        LogManager::debug ("[PIANO_ROLL] Playback stopped after drag");
    }
}
