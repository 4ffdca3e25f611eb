#pragma once

#include "ui/PresetGrid.h"
#include "ui/SegmentedControl.h"
#include "config/ConfigurationManager.h"
#include "library/lists/MidiFileInfo.h"
#include "link/ProgressCoordinator.h"
#include "panels/RightPanelParts.h"
#include "playback/AutoInstrumentAssigner.h"
#include "playback/FileLoopRegions.h"
#include "playback/LoopRegionStore.h"
#include "playback/ProcessedCopyWriter.h"
#include "platform/AppPaths.h"
#include "playback/TemporaryCopies.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailRequestManager.h"
#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "thumbnails/view/ThumbnailPresenter.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

class AudioOutputManager;
class PlaybackEngine;
class SafeLinkManager;
class SqliteDatabase;

/** The inspector on the right of the main window: the selected file's thumbnail with its
    gutter, its details and notes, the output choice with its per-mode controls, the tool
    buttons and the embedded stack drawer. It reports every request through its
    callbacks; the decisions that need no component live in the playback area's
    OutputSegments, FileLoopRegions, ProcessedCopyWriter, TemporaryCopies and
    AutoInstrumentAssigner. Message thread only. */
class RightPanel : public juce::Component,
                   public ThumbnailIntegrator::Listener,
                   public ProgressCoordinator::Listener,
                   public juce::ChangeListener,
                   public juce::TextEditor::Listener,
                   private juce::Timer
{
public:
    using GenerateButton = RightPanelParts::GenerateButton;
    using IconTextButton = RightPanelParts::IconTextButton;
    using FixedFontToggleLAF = RightPanelParts::FixedFontToggleLAF;
    using InstrumentComboLAF = RightPanelParts::InstrumentComboLAF;
    using ArrowButton = RightPanelParts::ArrowButton;
    using PathRevealButton = RightPanelParts::PathRevealButton;
    using HeartbeatPanicButton = RightPanelParts::HeartbeatPanicButton;
    using PlayStopButton = RightPanelParts::PlayStopButton;
    using RatingStars = RightPanelParts::RatingStars;
    using StoredLoopRegion = FileLoopRegions::Region;

    explicit RightPanel (ConfigurationManager* configManager);
    ~RightPanel() override;

    //==============================================================================
    // Services (not owned; each may stay null)
    void setAudioOutputManager (AudioOutputManager* manager);
    void setPlaybackEngine (PlaybackEngine* engine);
    void setAbletonLinkManager (SafeLinkManager* manager);
    void setDatabase (SqliteDatabase* database);
    void setThumbnailIntegrator (ThumbnailIntegrator* integrator);
    void setProgressCoordinator (ProgressCoordinator* coordinator);
    void setMidiStackComponent (MidiStackDrawer* drawer);

    /** Makes the piano roll when the zoom button asks for one (none until it exists). */
    std::function<std::unique_ptr<PianoRollView>()> createPianoRoll;
    /** True while a connector plug-in is connected. */
    std::function<bool()> isPluginAvailable;
    /** True when the System Synth can sound (FluidSynth and its SoundFont). */
    std::function<bool()> isSystemSynthPresent;
    /** The playback engine's transforms at the moment of the call; unset, the saved
        settings are read (they hold no drum map). */
    std::function<ProcessedCopyWriter::Settings()> getProcessingSettings;
    /** Sends one channel's program to the System Synth (channel 1-16, program 0-127). */
    std::function<void (int, int)> setSystemSynthChannelInstrument;

    //==============================================================================
    // Callbacks to the owner
    std::function<void (int, juce::String)> onPlayButtonClicked;
    std::function<void()> onStopRequested;
    std::function<void (double)> onThumbnailSeek;
    std::function<void()> onLoopRegionChanged;
    std::function<void (juce::String)> onGenerateVariationsRequested;
    std::function<void (juce::String)> onPianoRollFileSaved;
    std::function<void (juce::String)> onSplitMidiRequested;
    std::function<void (juce::String, int)> onRatingChanged;
    std::function<void (juce::String, juce::String)> onDescriptionChanged;
    std::function<void (int)> onAudioModeChanged;
    std::function<void (int)> onSynthPresetChanged;
    std::function<void (bool)> onAbletonLinkToggled;
    std::function<void (bool)> onDawSyncChanged;
    std::function<void (bool)> onAutoFollowDawTransportChanged;
    std::function<void()> onForceSyncRequested;
    std::function<void()> onDrumMappingEditorRequested;
    std::function<void (bool)> onDrumMappingToggled;
    std::function<void()> onKeyShiftRequested;
    std::function<void()> onVivarOraRequested;
    std::function<void()> onNextFileRequested;
    std::function<void()> onPreviousFileRequested;
    std::function<void (bool)> onCollapsedChanged;

    //==============================================================================
    // Selection and details
    void setSelectedFile (int fileId, const MidiFileInfo& info);
    /** Shows the chosen row offline, or no longer, as its file's place is now, and the open
        piano roll its file's. */
    void refreshSelectedFileOffline();
    void clearSelection();
    void updateFileDetails();
    void refreshKeyDisplay();
    void updateTempoDisplay();
    void saveDescription();
    /** Shows the notes the library now holds for the file, when it is the selected one:
        a note stored from another view reaches the notes box at once. */
    void showStoredNotes (const juce::String& path, const juce::String& notes);
    void revealSelectedFile();

    //==============================================================================
    // Layout
    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void toggleMidiStack();
    void updateLayout();
    /** How tall the normal form needs the panel to be to show every control above the
        drawer bar; the current height in the collapsed and drawer forms. */
    int getContentBottom() const;
    /** Called after every layout, so that a scroll view around the panel can follow. */
    std::function<void()> onLayoutChanged;
    /** The drawer takes the panel's lower part (open, opening or closing). */
    bool isInDrawerForm() const noexcept;
    /** The closed drawer's bar is due: a drawer is set and neither open nor sliding. */
    bool hasDrawerBar() const noexcept;
    /** A scroll view that keeps the bar at its own foot, outside the scrolling, takes
        the bar away from the panel: the panel then neither draws nor reserves it. */
    void setDrawerBarOutside (bool outside);
    /** The width the panel asks for: in the drawer form, room for the drawer to show
        its grid whole; otherwise 0 (no wish beyond the user's width). */
    int getWantedWidth() const;
    /** Draws the closed drawer's bar into the area (the panel's or its scroll view's). */
    void paintDrawerBar (juce::Graphics& g, juce::Rectangle<int> area) const;
    static void drawGradientSeparator (juce::Graphics& g, juce::Rectangle<int> area, int y);

    //==============================================================================
    // Output choice
    void updatePluginAvailability();
    void handleAudioModeChanged (int segment);
    void updateAudioModeSelection (int outputMode);
    /** A segment not offered was asked for (a click, a key): a bubble beside it says why. */
    void explainUnavailableOutput (int segment);
    /** The reason the bubble shows now; empty when none shows. */
    juce::String getShownOutputExplanation() const;
    void updatePresetGridFromConfig();
    void updateDawSyncTooltip();
    void updateAbletonLinkToggle (bool enabled);

    //==============================================================================
    // System Synth instruments
    void applyAutoInstrumentAssignment();
    void handleInstrumentChosen (int itemId);
    int getSystemSynthInstrumentComboPreferredWidth() const;

    //==============================================================================
    // Preview, drag and processed copies
    void handlePlayStopButtonClicked();
    /** The processed copy of a file, or an empty File when nothing applies. */
    juce::File createDrumMappedTempFile (const juce::File& source, TemporaryCopies::Kind kind,
                                         ProcessedCopyWriter::Counts* counts = nullptr);
    /** The file a drag from the gutter hands out (processed, on the drag channel, cut to
        the loop region as needed); the gutter's drag starts the external drag with it. */
    /** The file the gutter drag hands over: the source, or its processed, channel and
        loop copies as the settings ask. An empty File (and the user told) when a copy
        that was asked for could not be written: never the file without it. */
    juce::File prepareDragFile();
    int getPreviewChannel() const;

    //==============================================================================
    // Thumbnail, gutter and loop regions
    void configureGutterButtons();
    /** Shows a file playing or stopped, wherever it was started: flag, button and gutter. */
    void showPlaying (bool playing);
    void storeLoopRegionForFile (int fileId, double startSeconds, double endSeconds, bool clear, float startNormalized,
                                 float endNormalized);
    void handleCanvasLoopChanged (float start, float end);
    void handleCanvasLoopCleared();
    void applySelectedFileLoopRegionToThumbnail();
    void syncSelectedFileLoopRegionToPlaybackEngine (bool force);
    void syncSelectedFileLoopRegionToProgressCoordinator();
    void refreshSelectedFileLoopRegionFromStore();
    bool getSelectedFileLoopRegionNormalized (float& start, float& end) const;
    void updateThumbnailDisplay();
    /** Loads the zoom image and its hover and pressed tints into the zoom button. */
    void reloadZoomButtonImage();
    static juce::Image createTintedIcon (const juce::Image& image, juce::Colour colour);

    //==============================================================================
    // Tools and the piano roll
    void openPianoRollModal();
    /** Closes the piano roll; with unsaved edits it asks first and stays until answered.
        Returns true when no piano roll is left open. */
    bool closePianoRollModal();
    bool isPianoRollOpen() const noexcept { return pianoRollModal != nullptr; }
    PianoRollView* getPianoRoll() const noexcept { return pianoRollModal.get(); }
    void updateVivarOraButtonText (bool enabled);
    void updateKeyShiftButtonText (bool enabled);
    /** "Key Shift" over the target key and scale ("D Mel minor"), or OFF. */
    void updateKeyShiftButtonText (bool enabled, int targetRoot, const juce::String& scale);
    /** Shows the drum mapping flag the owner switched elsewhere, without reporting it. */
    void setDrumMappingToggleState (bool state);
    void refreshLegacyDrumIconButton();
    void setGlobalVivarOraBlockedByMidiStack (bool blocked);
    /** Chord fit on or off from the gutter, with the reference file the settings name. */
    void toggleChordFitFromGutter();

    //==============================================================================
    // Quick keyboard modes
    void startQuickRatingMode();
    void startQuickTagMode();

    //==============================================================================
    // Listener slots
    void thumbnailRendered (int fileId, double value) override;
    void thumbnailGenerationStarted (int fileId) override;
    void thumbnailGenerationCompleted (int fileId, bool success) override;
    void viewportChanged (int, int) override {}
    void progressUpdated (const ProgressCoordinator::ProgressData& data) override;
    void playbackStateChanged (PlaybackMode mode) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor& editor) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // State the owner and the tests read
    bool isPlaying = false;
    bool hasSelectedFile = false;
    int selectedFileId = -1;
    std::unique_ptr<MidiFileInfo> currentFileInfo;
    bool selectedFileOffline = false; // a row kept while its folder or drive is away
    int currentSystemSynthInstrument = -1;
    bool midiStackVisible = false;

    juce::Rectangle<int> getThumbnailArea() const noexcept { return thumbnailArea; }
    juce::Rectangle<int> getThumbnailImageArea() const noexcept { return thumbnailImageArea; }
    juce::Rectangle<int> getGutterArea() const noexcept { return gutterArea; }
    SegmentedControl& getAudioModeSelector() noexcept { return audioModeSelector; }
    ThumbnailGutter& getGutter() noexcept { return thumbnailGutter; }
    ThumbnailCanvas& getCanvas() noexcept { return thumbnailCanvas; }
    juce::ComboBox& getPreviewChannelCombo() noexcept { return previewChannelCombo; }
    juce::ComboBox& getInstrumentCombo() noexcept { return instrumentCombo; }
    juce::Label& getTempoValue() noexcept { return tempoValue; }
    juce::Label& getKeyShiftedValue() noexcept { return keyShiftedValue; }
    juce::Label& getFileSizeValue() noexcept { return fileSizeValue; }
    juce::Label& getDurationValue() noexcept { return durationValue; }
    GenerateButton& getGenerateButton() noexcept { return generateButton; }
    GenerateButton& getVivarOraButton() noexcept { return vivarOraButton; }
    GenerateButton& getKeyShiftButton() noexcept { return keyShiftButton; }
    PlayStopButton& getPlayStopButton() noexcept { return playStopButton; }
    juce::ToggleButton& getAbletonLinkToggle() noexcept { return abletonLinkToggle; }
    juce::ToggleButton& getDawSyncToggle() noexcept { return dawSyncToggle; }
    juce::ToggleButton& getDawTransportToggle() noexcept { return dawTransportToggle; }
    IconTextButton& getForceSyncButton() noexcept { return forceSyncButton; }
    PresetGrid& getPresetGrid() noexcept { return presetGrid; }
    juce::ToggleButton& getDrumMappingToggle() noexcept { return drumMappingToggle; }
    juce::ImageButton& getZoomButton() noexcept { return zoomButton; }
    juce::ImageButton& getLegacyDrumIconButton() noexcept { return legacyDrumIconButton; }
    GenerateButton& getDrumMapEditorButton() noexcept { return drumMapEditorButton; }
    RatingStars& getRatingStars() noexcept { return ratingStars; }
    juce::Label& getInstrumentLabel() noexcept { return instrumentLabel; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }
    FileLoopRegions& getLoopRegions() noexcept { return loopRegions; }
    TemporaryCopies& getTemporaryCopies() noexcept { return temporaryCopies; }
    AutoInstrumentAssigner& getInstrumentAssigner() noexcept { return instrumentAssigner; }
    float getMidiStackAnimProgress() const noexcept { return midiStackAnimProgress; }

    /** Folder of the temporary copies: the per-user private temporary folder unless a
        test sets one. Invalid when that folder is refused; then no copy is made. */
    juce::File temporaryFolder = AppPaths::getUserTempFolder();

    static juce::String formatFileSize (juce::int64 bytes);
    /** The name the piano roll offers for a drum-mapped file: stem, mapping, date. */
    static juce::String drumMappedDisplayName (const juce::String& fileName, const juce::String& mappingFile,
                                               juce::Time day);
    static juce::String formatDuration (double bars);

private:
    /** The selected file's own tempo at its start, read from the file once a selection
        (never the library's figure, which may come from its name); 0 when unreadable. */
    double selectedFileStartTempo();
    double selectedStartTempo = 0.0;
    juce::String selectedStartTempoPath;

    /** The System Synth chooser's item ids beside the programs' (program + 2). */
    static constexpr int autoItemId = 1, drumsItemId = 130;

    void setupComponents();
    void setupThumbnailAndDetails();
    void setupOutputChoice();
    void setupSyncControls();
    void setupPreviewControls();
    void setupTools();
    /** Drum and VivarOra state icons, the legacy drum button and the gutter buttons. */
    void setupStateIcons();
    void hideAllComponents();
    /** Shows and hides the audio area's controls for a segment, without laying out. */
    void applyModeVisibility (int segment);
    void layoutNormal (int x0, int w0, int cw, int a);
    void layoutDrawer (int x0, int w0, int cw, int ch, int a);
    int presetGridHeight (bool drawer) const;
    /** Instrument, sync and preview channel rows from y on; returns the y below them. */
    int placeOptionalRows (int x0, int w0, int y, bool drawer);
    void setToolButtonsCompact (int w0);
    void compactIfNarrow (GenerateButton& button);
    void setPreviewChannelRowVisibility();
    void startPanelTimer();
    void timerCallback() override;
    void refreshThumbnail();
    juce::String thumbnailVersion() const; // what the picture of the shown file is drawn from
    void repaintThumbnailArea();
    void postGutterRebuild();
    void toggleDrumMappingFromGutter();
    void handleDrumMappingToggleClicked();
    bool isChordFitActive() const;
    void sendProgram (int channel, int program);
    bool isLocalOutput() const;
    int currentOutputMode() const;
    bool isSystemSynthAvailable() const;
    bool pluginAvailable() const;
    ProcessedCopyWriter::Settings processingSettings() const;
    /** processingSettings with the file's octave, for the drag copy. */
    ProcessedCopyWriter::Settings dragSettings() const;
    juce::File remapToChannel (const juce::File& source, int channel, TemporaryCopies::Kind kind,
                               const juce::String& label);
    /** Tells the user that a preview or drag copy could not be written. */
    void reportCopyFailure (const juce::String& title, const juce::String& message);
    void closePianoRollNow();
    void retirePianoRoll();
    const ConfigurationManager::Configuration* config() const;
    void saveConfig (const std::function<void (ConfigurationManager::Configuration&)>& change);

    ConfigurationManager* configManager = nullptr;
    AudioOutputManager* audioOutputManager = nullptr;
    PlaybackEngine* playbackEngine = nullptr;
    SafeLinkManager* abletonLinkManager = nullptr;
    SqliteDatabase* database = nullptr;
    ThumbnailIntegrator* thumbnailIntegrator = nullptr;
    ProgressCoordinator* progressCoordinator = nullptr;
    MidiStackDrawer* midiStackComponent = nullptr;

    bool collapsed = false;
    bool drawerBarOutside = false;
    bool constructionComplete = false;
    juce::Rectangle<int> thumbnailArea, thumbnailImageArea, gutterArea, midiStackToggleArea;
    int thumbnailRepaintTicks = 0;
    bool midiStackAnimating = false;
    float midiStackAnimProgress = 0.0f;
    double midiStackAnimStartMs = 0.0;
    int separatorY1 = 0, separatorY2 = 0, separatorY3 = 0;
    bool thumbnailRepaintPending = false;
    juce::String lastQuantizationTooltip;
    ProgressCoordinator::ProgressData lastProgress;

    juce::Image drumWhiteIcon, drumOrangeIcon, drumGreyIcon, vivarOraIcon, vivarOraOrangeIcon, vivarOraGreyIcon;
    juce::Image drumWhiteOverIcon, drumWhiteDownIcon, drumGreyOverIcon, drumGreyDownIcon;
    juce::Image zoomImage, zoomOverImage, zoomDownImage;
    bool vivarOraBlockedByMidiStack = false;
    bool vivarOraShownOn = false;

    std::unique_ptr<PianoRollView> pianoRollModal;
    std::vector<std::unique_ptr<PianoRollView>> retiredPianoRolls;
    LoopRegionStore loopRegionStore;
    FileLoopRegions loopRegions{loopRegionStore};
    TemporaryCopies temporaryCopies;
    AutoInstrumentAssigner instrumentAssigner;
    FixedFontToggleLAF fixedFontToggleLAF;
    InstrumentComboLAF instrumentComboLAF;

    juce::Label thumbnailLabel, fileDetailsLabel, durationLabel, durationValue, tempoLabel, tempoValue, keyLabel,
        keyValue, keyShiftedValue, tracksLabel, tracksValue, ratingLabel, fileSizeLabel, fileSizeValue, notesLabel,
        pathValue, audioOutputLabel, instrumentLabel, previewChannelLabel;
    ThumbnailCanvas thumbnailCanvas;
    ThumbnailGutter thumbnailGutter{28};
    RatingStars ratingStars;
    juce::TextEditor notesEditor;
    PathRevealButton pathRevealButton;
    SegmentedControl audioModeSelector;
    std::unique_ptr<juce::BubbleMessageComponent> outputBubble;
    juce::String outputExplanation;
    PresetGrid presetGrid;
    juce::ComboBox instrumentCombo, previewChannelCombo;
    juce::ToggleButton abletonLinkToggle{"Ableton Link"}, dawSyncToggle{"Sync to DAW"},
        dawTransportToggle{"DAW controls Tessaro play/stop"}, drumMappingToggle{"Drum Mapping"};
    IconTextButton forceSyncButton{"Force Sync"};
    GenerateButton drumMapEditorButton{"Drum Map\nEditor"}, generateButton{"Generate\nVariations"},
        splitMidiButton{"Split\nMIDI"}, keyShiftButton{"Key Shift\nOFF"}, vivarOraButton{"Chord Fit\nOFF"};
    PlayStopButton playStopButton;
    HeartbeatPanicButton panicButton;
    ArrowButton arrowButton;
    juce::ImageButton zoomButton, legacyDrumIconButton;

    // Members below are destroyed first: the request manager's jobs may still call back.
    ThumbnailRequestManager thumbnailRequestManager;
    std::unique_ptr<ThumbnailPresenter> thumbnailPresenter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RightPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightPanel)
};
