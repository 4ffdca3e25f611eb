#pragma once

#include "panels/RightPanelParts.h"
#include "pianoroll/PianoRollFile.h"
#include "pianoroll/PianoRollLoader.h"
#include "pianoroll/PianoRollTransforms.h"
#include "ui/UnsavedWork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;
class SqliteDatabase;
class PianoRollHelpModal;

/** The detail view of one file's notes over the whole of its host: pitch scrolling, a
    loop brace, octave transposition and pitch remapping by dragging notes, one step of
    undo, saving the modified file into the library and dragging it out. Notes load on
    a thread of its own; everything else runs on the message thread.

    Usage (an opener):
        auto roll = std::make_unique<PianoRollModal>();
        roll->database = db; roll->playbackEngine = engine; roll->drumNoteMap = engine->getDrumMapping();
        roll->onClose = [this] { park and delete later; };
        roll->show (host);
        roll->setFile (path, id, {}, {});
*/
class PianoRollModal : public PianoRollView,
                       public UnsavedWork,
                       private juce::ScrollBar::Listener,
                       private juce::Timer
{
public:
    PianoRollModal();
    ~PianoRollModal() override;

    // Services the opener sets; each may stay null.
    AudioOutputManager* audioOutputManager = nullptr;
    SqliteDatabase* database = nullptr;
    PlaybackEngine* playbackEngine = nullptr;
    ConfigurationManager* configManager = nullptr;
    std::function<bool()> isPluginAvailable;
    /** The playback drum mapping, drawn as it plays: on drum notes only, folded by pitch
        class where the map names no note of its own when drumNoteMapFolds. */
    std::map<int, std::vector<int>> drumNoteMap;
    bool drumNoteMapFolds = false;

    void setFile (const juce::String& path, int fileId, const juce::String& displayName,
                  const juce::String& libraryPath) override;
    void showsProcessedCopy (bool chordFit, bool keyShift, const juce::String& drumMapping) override;
    void setTempo (double bpm) override;
    void setLoopRegionNormalized (float start, float end) override;
    void setPlayhead (float position) override;
    void setPlaybackPosition (float position) { setPlayhead (position); }
    void setTimeSignature (int numerator, int denominator);
    /** Edits whose saved file would hold other notes than the file shown. */
    bool hasUnsavedChanges() const override;
    bool isAskingToSave() const override { return isAskingAboutUnsavedWork(); }
    void show (juce::Component& host) override;
    void close() override;
    void dismissQuestion() override;
    /** Names the file offline while it is not the row's own (its drive away or another at
        its place), with why nothing is saved there. */
    void refreshFileAway() override;

    // Every close (the "X", Escape, a click beside the notes) and a quit ask "Unsaved
    // Changes": (S)ave to a new file, (D)on't Save or (C)ancel.
    bool hasUnsavedWork() const override { return hasUnsavedChanges(); }
    Question describeUnsavedWork() const override;
    void saveUnsavedWork (std::function<void (bool saved)> done) override;
    void discardUnsavedWork() override;
    /** The edited file's bytes and where its Save would put it, as a log-out keeps them. */
    std::optional<Draft> makeDraft() const override;
    static constexpr const char* draftKind = "piano-roll";
    /** What opening a kept edit did: the file written, or why nothing was. */
    struct SavedDraft
    {
        juce::File file;
        juce::Result result = juce::Result::ok();
    };
    /** Writes a kept edit where its Save would have (beside the library's file, a free
        name). A draft that does not read, or whose place is not a MIDI file's name in the
        folder of the file the edit belongs to (there still), is refused unwritten. */
    static SavedDraft saveDraft (const juce::String& text);

    /** Writes the modified file (temporary or beside the source); empty when nothing was written. */
    juce::String createRemappedMidiFile (bool temporary);
    /** Writes the modified file, records it in the library and tells the user; true when
        written. Nothing is written while the library's file is not the row's own now. */
    bool saveRemappedMidiFile();
    void notifyLoopRegionChanged();

    /** The "-" and "+" buttons (-1, +1), the end of a note drag and Ctrl+Z. */
    void transposeStep (int direction);
    void applyRemapping (int from, int to);
    void undo();

    // Read by tests and the benchmark.
    const PianoRollTransforms& getTransforms() const noexcept { return transforms; }
    const std::vector<ThumbnailPixelNote>& getDisplayedNotes() const noexcept { return displayedNotes; }
    bool isLoading() const noexcept { return loading.load(); }
    bool areNotesReady() const noexcept { return notesReady; }
    const juce::String& getPlaceholderText() const noexcept { return placeholderText; }
    /** A change's flash or a toast still showing: a picture taken now is not the settled one. */
    bool isShowingAChange() const noexcept { return flashActive || toastVisible; }
    /** Where the playback cursor and its trail are drawn; empty when no cursor shows. */
    juce::Rectangle<int> playheadStrip() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    class DragButton;
    static constexpr double minimumLoopTicks = 240.0;
    static constexpr juce::uint32 boxColour = 0xff2c2c2c;
    static constexpr float peakFlash = 0.6f;

    struct Layout
    {
        juce::Rectangle<int> box, inner;
        int gutter = 0, noteX = 0, noteW = 0, noteTop = 0, innerBottom = 0;
        int low = 0, high = 0;
        float rowHeight = 1.0f;
        float pitchTop (int pitch) const { return (float) innerBottom - (float) (pitch - low + 1) * rowHeight; }
    };
    Layout layout() const;
    int computeGutterWidth() const;
    double lengthTicks() const { return totalTicks > 0.0 ? totalTicks : 1.0; }
    double tickAt (const Layout&, int x) const;
    double beatTicks() const { return 4.0 / std::max (timeSigDenominator, 1) * ticksPerQuarter; }
    bool loopCoversFile() const { return loopStartTick <= 0.0 && std::abs (loopEndTick - totalTicks) < 1.0; }
    int hitTestLoopMarkers (const Layout&, int x, int y) const;
    int findNoteAtPosition (const Layout&, int x, int y) const;

    void updateOctaveLabel();
    void startLoad();
    void applyLoad (PianoRollLoader::Result result);
    void reapplyAllTransformations();
    void centreOnNotes();
    void pushToPlayback();
    void showToast (const juce::String& text);
    /** The library's file of what is shown: a save goes beside it. */
    juce::String homePath() const { return libraryFilePath.isNotEmpty() ? libraryFilePath : currentFilePath; }
    /** Why a save (written beside the library's file, from the file shown) or a drag out
        (read from the file shown) may not be done now, in playback's words; empty when it may. */
    juce::String refusalNow (bool saving) const;
    void finishClosing();
    void closeWindowOfWork() override;
    juce::Component* showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer) override;
    void dragOut();
    std::function<void()> focusBack();

    /** The next paint draws the rows, grid, loop brace and notes afresh. */
    void redrawScene();
    void updateScene (const Layout&, float physicalScale);
    void paintScene (juce::Graphics&, const Layout&, float flash) const;
    void paintPitchRows (juce::Graphics&, const Layout&) const;
    void paintGrid (juce::Graphics&, const Layout&) const;
    void paintLoopBrace (juce::Graphics&, const Layout&) const;
    void paintNotes (juce::Graphics&, const Layout&, float flash) const;
    juce::Rectangle<int> cursorArea (const Layout&) const;
    void paintProgressOverlay (juce::Graphics&, const Layout&) const;

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void timerCallback() override;
    float flashAmount() const;

    juce::String currentFilePath;
    juce::String libraryFilePath; // the file the library knows; empty when it is currentFilePath
    int currentFileId = -1;
    juce::Image backgroundImage;
    // The note area drawn once (and at the flash's brightest): a playhead step only
    // repaints its strip over it, so a frame costs the same for any length of file.
    juce::Image sceneImage, flashedSceneImage;
    juce::Rectangle<int> sceneArea;
    float sceneScale = 1.0f;
    bool sceneValid = false, flashedSceneValid = false;
    std::atomic<bool> loading{false}, cancelLoad{false};
    std::unique_ptr<std::thread> loaderThread;
    float playbackProgress = 0.0f;
    int lastRenderWidth = 0, lastRenderHeight = 0;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    double tempoBpm = 120.0;
    int lowestPitch = 60, highestPitch = 72;
    double totalTicks = 0.0;
    int ticksPerQuarter = 960;
    std::vector<ThumbnailPixelNote> displayedNotes, loadedNotes;
    bool notesReady = false;
    juce::String placeholderText{"Loading..."}; // drawn while no notes or picture are there
    bool showDrumNames = false;
    PianoRollTransforms transforms;
    PianoRollFile::Applied shownCopy; // what the file shown holds already (a processed copy)
    bool fileClassedAsDrums = false;
    bool toastVisible = false;
    juce::String toastText;
    juce::int64 toastStartMs = 0;
    bool flashActive = false;
    juce::int64 flashStartMs = 0;
    mutable int cachedGutterWidth = -1;
    int referenceWidth = 0;
    double loopStartTick = 0.0, loopEndTick = 0.0;
    float pendingLoopStart = -1.0f, pendingLoopEnd = -1.0f;
    int topVisiblePitch = 0;
    bool autoCentrePending = false;
    bool playbackChanged = false; // the engine plays this session's transpose or remap

    int hoveredPitch = -1;
    std::vector<int> highlightedNoteIndices;
    bool noteDragActive = false;
    int dragSourcePitch = 0, dragTargetPitch = 0, draggedNoteIndex = -1;
    int loopDragMode = 0;
    double loopDragOffset = 0.0, loopDragAnchor = 0.0;
    std::pair<double, double> loopRegionBeforeDrag{0.0, 0.0};
    bool loopDraggedFlag = false;

    juce::String shownName; // the file's name as given, without the offline mark
    juce::Label fileNameLabel, octaveLabel, transposeLabel;
    juce::TextButton drumNamesButton, transposeDownButton, transposeUpButton, helpButton, closeButton;
    std::unique_ptr<juce::TextButton> dragOutButton; // a DragButton
    std::unique_ptr<PianoRollHelpModal> helpOverlay;
    juce::TooltipWindow tooltipWindow{this, 700};
    juce::ScrollBar pitchScrollBar{true};
    std::unique_ptr<juce::AlertWindow> unsavedQuestion, collisionQuestion;

    static std::map<int, std::pair<double, double>> sessionLoopRegions;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PianoRollModal)
    JUCE_DECLARE_NON_COPYABLE (PianoRollModal)
};
