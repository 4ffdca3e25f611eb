#pragma once

#include "chordfit/ChordFitSession.h"
#include "link/ProgressCoordinator.h"
#include "panels/RightPanelParts.h"
#include "playback/PlaybackEngine.h"
#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "ui/BriefText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class SqliteDatabase;
class ThumbnailGenerator;

/** The chord fit window ("Chord Fit", 620 x 640): the chord reference with its chords bar
    by bar, the selected file fitted onto them (the "mapped preview"), the mapping mode
    cards that switch chord fit for the whole application, and auditions of the
    reference, the preview or both together through the engine or the connector plug-ins.

    The reference plays with the engine's chord fit bypassed (it would be fitted to
    itself), and so does the combined file, whose melody is fitted already.

    Usage (main window):
        auto modal = std::make_unique<VivarOraModal> (services);
        modal->onClose = ...; modal->onNavigateNext = ...;
        modal->openWithStoredChoice (selectedPath);
    Message thread only.
*/
class VivarOraModal : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public PlaybackEngine::PlaybackListener,
                      public ProgressCoordinator::Listener,
                      private juce::Timer
{
public:
    struct Services
    {
        ConfigurationManager* config = nullptr;
        PlaybackEngine* engine = nullptr;
        ThumbnailGenerator* thumbnails = nullptr;
        SqliteDatabase* database = nullptr;
        AppIPCServer* ipcServer = nullptr;
        AudioOutputManager* output = nullptr;
        ProgressCoordinator* progress = nullptr;
    };

    explicit VivarOraModal (const Services& services);
    ~VivarOraModal() override;

    //==============================================================================
    // Set by the main window; each may be empty

    std::function<void()> onClose;
    std::function<void (bool)> onVivarOraEnabledChanged;
    std::function<void (const juce::String&)> onLoopRegionChanged;
    std::function<void()> onNavigateNext;
    std::function<void()> onNavigatePrevious;
    /** Builds the piano roll of the detail view; without it the zoom buttons do nothing. */
    std::function<std::unique_ptr<PianoRollView>()> createPianoRoll;

    //==============================================================================
    // Opening and state

    /** Reads the stored "vivarOra" group, selects the file to fit and loads the stored
        reference when it exists. */
    void openWithStoredChoice (const juce::String& selectedPath);

    void loadReferenceFile (const juce::String& path);
    void setSelectedMidiFile (const juce::String& path);
    void selectCard (int card);
    void toggleEnabled();

    juce::String getPreviewInfoText() const { return previewInfoLabel.getText(); }
    juce::String getReferenceInfoText() const { return referenceInfoLabel.getText(); }
    juce::StringArray getChordRowTexts() const;
    int getSelectedCard() const noexcept { return selectedCard; }
    juce::String getEnableButtonText() const { return enableButton.getButtonText(); }
    ThumbnailGutter& getReferenceGutter() noexcept { return referenceGutter; }
    ThumbnailGutter& getPreviewGutter() noexcept { return previewGutter; }
    ThumbnailCanvas& getPreviewThumbnail() noexcept { return previewThumbnail; }

    /** Warnings go here instead of an alert window when set (tests). */
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

    //==============================================================================
    // Playback

    void toggleReferencePlayback();
    void togglePreviewPlayback();
    void toggleBothPlayback();
    void stopAllPlayback();

    bool isReferencePlaying() const noexcept { return referencePlaying; }
    bool isPreviewPlaying() const noexcept { return previewPlaying; }
    bool isBothPlaying() const noexcept { return bothPlaying; }

    /** The stored loop region of a file (read from disk each time). */
    static std::optional<std::pair<float, float>> storedLoopRegion (const juce::String& path);

    /** The file a drag from the reference's or the preview's gutter hands out: the file
        itself, or its fitted copy, cut to its stored loop region. Invalid without a file. */
    juce::File fileToDragOut (bool reference);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    void playbackStarted() override;
    void playbackStopped() override;
    void positionChanged (double seconds, double beats) override;
    void playbackFinished() override;
    void progressUpdated (const ProgressCoordinator::ProgressData& data) override;
    void playbackStateChanged (PlaybackMode mode) override;

private:
    struct Card
    {
        juce::Component container;
        juce::ImageComponent image;
        juce::Label title, subtitle;
        int mode = -1; // -1: off
    };

    void timerCallback() override;
    void setupComponents();
    void loadImages();
    void browseForReferenceFile();
    void navigateAndReplay (bool up);
    void showFeedback (const juce::String& text);
    void showHelp();
    void showInstrumentMenu (bool reference);
    void updateInstrumentButtons();
    void updateEnableButtonText();
    int cardOfSession() const;
    void updateUseSelectedButton();
    void updateRecentFilesDisplay();
    void rebuildChordList();
    void regeneratePreviewWithMapping();
    void applyChoice (bool tellOwner);
    void warn (const juce::String& title, const juce::String& message);
    /** False, with why in playback's words and the ending, when the file (the reference or
        the selected one) may not be read now: asked at each act, as its drive may have gone. */
    bool mayBeRead (const juce::String& path, const juce::String& ending);

    // Playback helpers
    bool usesPluginRoute() const;
    void startSingle (bool reference);
    bool startOnPlugins (const juce::String& playPath, const juce::MidiFile& file, const juce::String& owner);
    std::optional<juce::String> buildContextFile (bool reference) const;
    juce::String buildMergedFile() const;
    void applyLoopRegionToCurrentPlayback (const juce::String& playPath, const juce::String& owner);
    void syncLoopRegionToPlugins (const juce::String& playPath, const juce::String& owner);
    void setSynthInstrument (int channel, int program);
    void resetPlayState();

    // Gutters, loop regions and the detail view
    void configureReferenceGutter();
    void configurePreviewGutter();
    void configureGutter (bool reference);
    void bindLoopEditing (bool reference);
    void handleStoredLoopRegionChanged (const juce::String& owner, bool reference);
    void dragOut (bool reference);
    void openPianoRollDetail (const juce::String& path, bool isPreview);
    void seekOwner (bool reference, float position);
    juce::String libraryKey (const juce::String& path) const;

    std::unique_ptr<ThumbnailGenerator> ownThumbnails; // when no generator is handed in
    Services services;
    ChordFitSession session;
    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);

    // Reference side
    juce::Label referenceLabel, referenceFileNameLabel, referenceInfoLabel, chordsLabel, recentLabel;
    ThumbnailCanvas referenceThumbnail;
    ThumbnailGutter referenceGutter{32};
    juce::TextButton useSelectedButton, referenceInstrumentButton;
    juce::Viewport chordsViewport;
    juce::Component chordsContainer;
    juce::OwnedArray<juce::Label> chordLabels;
    juce::Label recentFileLabels[5];
    juce::Rectangle<int> dropZoneBounds, chordListBounds;
    bool isFileDragOver = false;
    juce::StringArray ownDragCopies; // temporary copies this window handed out
    juce::String referenceKey;
    double referenceDurationSeconds = 0.0;
    int referenceInstrument = 0;

    // Preview side
    juce::Label previewLabel, previewFileNameLabel, previewInfoLabel, navigateLabel, modeLabel;
    ThumbnailCanvas previewThumbnail;
    ThumbnailGutter previewGutter{32};
    juce::TextButton previewInstrumentButton;
    juce::ImageButton navigateUpButton, navigateDownButton;
    juce::String selectedMidiFilePath;
    double previewDurationSeconds = 0.0;
    int previewInstrument = 0;

    // Mapping
    Card cards[4];
    int selectedCard = 0;
    juce::Image modeImages[4], zoomButtonImage, arrowUpImage, arrowDownImage;

    // Footer
    juce::TextButton playBothButton{"Play Both"}, enableButton{"Enable"}, closeButton{"Close"}, helpButton{"?"};
    juce::TooltipWindow tooltipWindow{this, 700};
    BriefText navigationFeedback;

    // Playback state
    bool referencePlaying = false, previewPlaying = false, bothPlaying = false;
    juce::String mergedFilePath;
    double progressTarget = 0.0, displayedProgress = 0.0;
    bool pluginPlaybackActive = false;
    juce::String pluginPlaybackPath, loopOwnerPath;
    bool loopOwnerIsMerged = false;

    // The piano-roll detail
    std::unique_ptr<PianoRollView> pianoRollDetail;
    juce::String pianoRollOwnerPath;
    juce::File pianoRollTempFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VivarOraModal)
};
