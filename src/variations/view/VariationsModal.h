#pragma once

#include "VariationCard.h"
#include "VariationsOverlays.h"
#include "panels/RightPanelParts.h"
#include "playback/PlaybackEngine.h"
#include "stack/MidiStackPlacement.h"
#include "ui/BriefText.h"
#include "ui/TessaroMessageDialog.h"
#include "ui/UnsavedWork.h"
#include "variations/PlayheadGlide.h"
#include "variations/VariationRun.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>

class AlgorithmManager;
class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class GenerationsManager;
class SqliteDatabase;
class ThumbnailGenerator;
class VariationRunner;

/** The "Generate MIDI Variations" window's content for one source file: the methods to
    run, the run's progress, and one card per result to audition, keep, send to the
    stack, recycle as the new source or drag out. It draws and forwards; runs, names
    and kept sessions are the engine's (VariationRunner, GenerationsManager). */
class VariationsModal : public juce::Component,
                        public juce::DragAndDropContainer,
                        public UnsavedWork,
                        private PlaybackEngine::PlaybackListener,
                        private juce::Timer
{
public:
    /** What the opener hands in; every pointer may stay null. */
    struct Services
    {
        ThumbnailGenerator* thumbnails = nullptr;
        PlaybackEngine* engine = nullptr;
        AudioOutputManager* outputs = nullptr;
        AppIPCServer* ipcServer = nullptr;
        SqliteDatabase* database = nullptr;
        ConfigurationManager* config = nullptr;
        std::function<std::unique_ptr<PianoRollView>()> createPianoRoll;
    };

    explicit VariationsModal (const juce::String& sourceFilePath);
    /** Keeps under the given generations root (tests keep in their scratch folder). */
    VariationsModal (const juce::String& sourceFilePath, std::unique_ptr<GenerationsManager> manager,
                     std::shared_ptr<AlgorithmManager> algorithms);
    ~VariationsModal() override;

    void setServices (Services services);

    std::function<void (const juce::String& sessionFolder)> onFilesCopied;
    std::function<void (const juce::String& path)> onSourceLoopRegionChanged;
    std::function<void (const juce::String& path, int row, int column)> onPushToStack;
    std::function<MidiStackPlacement::Occupancy()> getStackOccupancy;
    /** After a key chose another output. */
    std::function<void()> onOutputModeChanged;
    /** The drum button: a right click asks for the drum mapping window; a click switched
        the application's drum mapping (already stored in the configuration). */
    std::function<void()> onOpenDrumMapping;
    std::function<void (bool enabled)> onDrumMappingToggled;
    std::function<void (const juce::String& path)> onOpenMultitrackSplitter;

    //==============================================================================
    // What the controls do (public for the opener's keys and the tests)

    void startGeneration();
    void cancelGeneration();
    bool isGenerating() const { return generating; }
    int countSelectedAlgorithms() const;
    VariationRun::Settings captureSettings() const;

    void handleSelectAllClicked();
    void toggleSelected (int index);
    void copyFileToSession (int index);
    void saveSelected();
    void saveAll();
    void sendToStack (int index);
    void recycle (int index);
    void handlePlayVariation (int index);
    void toggleOriginalPlayback();
    void handleStopPlayback();
    void toggleDrumMapping();
    /** The source with the engine's drum mapping written into its notes (first target of
        each mapped note); an invalid File without a mapping or when no note maps. */
    juce::File createDrumMappedTempFile (const juce::File& source) const;
    void openPianoRollModal (const juce::String& path, int index);
    void closePianoRollModal();
    void stepPianoRoll (int direction);
    void showHelp();
    void handleCloseClicked();

    //==============================================================================
    // Results not kept go with the window (a Markov run is not made again): every close
    // and a quit name them and offer to keep them ("Keep All", Discard, Cancel)

    bool hasUnsavedWork() const override;
    Question describeUnsavedWork() const override;
    /** Keeps every result not kept yet; false when one could not be (the window says so). */
    void saveUnsavedWork (std::function<void (bool saved)> done) override;
    void discardUnsavedWork() override { unkeptDiscarded = true; }
    /** "N variations of "<source>" are not kept: ..." */
    juce::String unkeptMessage() const;
    /** The results not kept, their bytes and names, as a log-out keeps them. */
    std::optional<Draft> makeDraft() const override;
    static constexpr const char* draftKind = "variations";
    /** Keeps a draft's results in a new session of the store as "Keep All" does; the
        session folder, empty when nothing could be kept. */
    static juce::String keepDraft (const juce::String& text, GenerationsManager& store);

    //==============================================================================
    // State (read by tests and the self-test)

    const std::vector<VariationInfo>& getVariations() const { return variations; }
    const juce::OwnedArray<VariationCard>& getCards() const { return variationCards; }
    juce::String getSourcePath() const { return sourcePath; }
    juce::String getSessionFolder() const { return sessionFolder; }
    int getPianoRollIndex() const { return pianoRollIndex; }
    GenerationProgressDialog* getProgressDialog() const { return progressDialog.get(); }
    bool isPlayingOriginal() const { return playingOriginal; }
    int getPlayingIndex() const { return playingVariationIndex; }
    bool isDrumMappingEnabled() const { return drumMappingEnabled; }
    juce::String getToastText() const { return toast.isVisible() ? toast.getText() : juce::String(); }
    int getFlashFrames() const { return flashFrames; }
    const ThumbnailGutter& getSourceGutter() const { return originalGutter; }
    ThumbnailCanvas& getSourceThumbnail() { return originalThumbnail; }
    juce::Component& getGenerateButton();
    juce::ToggleButton* methodToggle (int method) const;
    juce::ComboBox& getAmountCombo() { return amountCombo; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getSelectionText() const { return selectionCountLabel.getText(); }
    juce::String getFileInfoText() const { return fileInfoLabel.getText(); }
    juce::TextButton& getSelectAllButton() { return selectAllButton; }
    juce::TextButton& getSaveSelectedButton() { return saveSelectedButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void closeWindowOfWork() override;

    class GenerateButton;

    /** False, with why in playback's words and the ending, when the source file may not be
        read now: asked at each act on it, as its drive may have gone since the window opened. */
    bool sourceMayBeRead (const juce::String& ending);

    void setupComponents();
    void loadSourceFileInfo();
    void refreshOriginalThumbnail();
    void configureOriginalGutter();
    void updateSelectionCount();
    void updateCopyButtonText();
    void resultArrived (const VariationInfo& info, int completed, int total);
    void applyProgress (double fraction);
    void runEnded (VariationRun::Outcome outcome);
    void createVariationCards();
    void installCardCallbacks (VariationCard& card);
    void layoutGrid();
    juce::Image renderThumbnail (const juce::File& file, int width, int height) const;
    std::optional<std::pair<float, float>> loopRegionFor (const juce::String& path) const;
    void applyLoopRegionToPlayback();
    bool startAudition (const juce::String& path);
    bool startOnPlugins (const juce::String& path);
    bool pluginOutput() const;
    bool usesPluginRoute() const;
    void showProgress (float fraction);
    /** A position report of what plays, shown through the glide. */
    void followProgress (float fraction);
    void setSourceBorders (bool playing);
    void seekBy (double fractionOfLength);
    /** Seconds of what plays: the engine's loaded length, else the file's own. */
    double playingLength() const;
    void seekPlaying (int index, double position);
    void showToast (const juce::String& text);
    void dragSource();
    static juce::File cutToLoopRegion (const juce::File& file, std::optional<std::pair<float, float>> region);
    void pianoRollLoopChanged (int index, bool wholeFile, float start, float end);
    void setCardLoopRegion (int index, std::optional<std::pair<float, float>> region);
    /** A card's drag is cut to its loop region; Drag Selected hands out whole files. */
    void dragOut (const std::vector<int>& indices, bool cutToLoop);
    juce::String keptPathOf (int index);
    /** The result's copy in the session folder, made on the first call; empty on failure. */
    juce::String keepInSession (VariationInfo& variation);
    int smartRowForSource() const;
    bool isValidIndex (int index) const { return index >= 0 && index < (int) variations.size(); }

    void positionChanged (double position, double beats) override;
    void playbackStopped() override;
    void playbackFinished() override;
    void timerCallback() override;

    juce::String sourcePath, sourceBaseName;
    double sourceDuration = 0.0;
    int sourceTempo = 0;
    double sourceGridSteps = 0.0; // the sixteenths of the source's picture; 0 without one
    std::shared_ptr<AlgorithmManager> algorithmManager;
    std::unique_ptr<VariationRunner> runner;
    std::unique_ptr<GenerationsManager> generationsManager;
    Services services;

    bool generating = false;
    double progressFraction = 0.0;
    int completedCount = 0, expectedCount = 0;
    std::vector<VariationInfo> variations;
    juce::StringArray failureReasons; // why the last run made less than asked
    juce::OwnedArray<VariationCard> variationCards;
    std::map<juce::String, std::pair<float, float>> cardLoopRegions;
    juce::String sessionFolder;
    int playingVariationIndex = -1;
    bool playingOriginal = false, startingAudition = false;
    juce::String currentPlaybackFile;
    PlayheadGlide playheadGlide;
    int flashFrames = 0;
    BriefText toast;
    bool drumMappingEnabled = false;
    std::map<int, std::vector<int>> savedDrumMapping; // what the drum button switched off
    bool savedOctaveEquivalence = false;
    juce::File drumMappedTempFile;

    bool unkeptDiscarded = false;

    std::unique_ptr<PianoRollView> pianoRoll, closingPianoRoll;
    int pianoRollIndex = -2;
    std::function<void()> afterPianoRollCloses;

    std::unique_ptr<GenerationProgressDialog> progressDialog;
    std::unique_ptr<VariationsHelpModal> helpOverlay;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    juce::Label titleLabel, fileNameLabel, fileInfoLabel, methodsLabel, amountLabel, aiTempLabel, selectionCountLabel,
        resultsTitleLabel, statusLabel;
    juce::TextButton helpButton{"?"};
    ThumbnailCanvas originalThumbnail;
    ThumbnailGutter originalGutter{30};
    juce::ComboBox amountCombo{"Amount"}, ratioCombo{"ShrinkExpandRatio"};
    juce::ToggleButton shrinkExpandToggle{"Shrink/Expand"}, swingHumanizeToggle{"Swing & Humanize"},
        bassFromChordToggle{"Extract Bass from Chords"}, markovToggle{"Melody Variation (Markov)"},
        melodyYToggle{"Melody Variation (Y)"}, drumMutationToggle{"Drum Variation (subtractive)"},
        shuffleToggle{"Shuffle Chords, Melodies or Drums"}, aiMelodyToggle{"AI: Melody Variation (basic)"},
        aiChordsToggle{"AI: Melody Variation (from Chords)"}, aiTrioToggle{"AI: Generate Piano/Bass/Drums"},
        aiDrumsToggle{"AI: Generate Drums"};
    juce::Slider aiCreativitySlider;
    std::unique_ptr<GenerateButton> generateButton;
    juce::Component gridContainer;
    juce::Viewport resultsViewport;
    juce::TextButton selectAllButton{"Select All"}, saveSelectedButton{"Save Selected (0)"}, saveAllButton{"Save All"},
        dragSelectedButton{"Drag Selected (0)"}, closeButton{"Close"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariationsModal)
};
